#pragma once

#include <QFont>

// The text styles the views share, as fonts relative to a base font (the application's, or a
// widget's own, so that they follow the system font when it changes). Sizes keep the steps
// between the styles that a desktop reader expects: the title and title 2 clearly larger, title 3
// a little larger than body text, the headline body-sized and semibold, body text the base font
// itself, the callout and the caption a little smaller.
namespace Brevitor::TextStyles {

QFont title(const QFont& base);
QFont title2(const QFont& base);
QFont title3(const QFont& base);
QFont headline(const QFont& base);
QFont body(const QFont& base);
QFont callout(const QFont& base);
QFont caption(const QFont& base);

// The same font with another weight ("title 3, semibold").
QFont weighted(QFont font, QFont::Weight weight);

// A font of the same size whose digits all have one width, so that a count that changes does
// not make its text jitter: the font itself when its digits already do, else the system's
// fixed-width font.
QFont monospacedDigits(const QFont& font);

} // namespace Brevitor::TextStyles
