#pragma once

#include "Brevitor/Shell/Symbols.h"
#include "Brevitor/Shell/TextStyles.h"

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QPalette>
#include <QString>

#include <functional>

class QWidget;

// The looks every view shares, in one place: the text styles (TextStyles), the hierarchical
// colours taken from the palette a view is drawn in, and the symbols by the names the views use,
// shown with the desktop theme's icon when it has one and drawn (Symbols) when it has none.
// Sizes are device-independent pixels.
namespace Brevitor::Looks {

enum class TextStyle { title, title2, title3, headline, body, callout, caption };

// The style as a font relative to `base` (the application's font by default).
QFont font(TextStyle style, const QFont& base);
QFont font(TextStyle style);

// The hierarchical text and fill colours: secondary text legible as body text over the window;
// tertiary for marks beside text (bullets); quaternary for faint fills (placeholders); the
// separator for hairlines and borders. Each is an opaque colour between the palette's window and
// text colours, so each is right in a light and a dark palette alike.
QColor secondary(const QPalette& palette);
QColor tertiary(const QPalette& palette);
QColor quaternary(const QPalette& palette);
QColor separator(const QPalette& palette);

// The palette's text colour at `opacity`: the faint fills and tints laid over a window (a row's
// hover, a field's bed), so they darken a light window and lighten a dark one.
QColor primary(const QPalette& palette, double opacity);
// The red of a failure's text, legible as body text over the palette's window.
QColor failure(const QPalette& palette);

// Gives `widget`'s `role` the colour `colour` picks from the palette around it (its parent's, or
// the application's), now and again whenever that palette changes, so that a secondary text
// turns with the light and the dark palette.
void tint(QWidget* widget, QPalette::ColorRole role, std::function<QColor(const QPalette&)> colour);

// The freedesktop icon name the symbol stands for; empty when no theme icon fits it.
QString themeIconName(const QString& symbol);

// The symbol as an icon: the current theme's icon when the theme has one for it, else the drawn
// symbol in `colour` (fainter when disabled), sharp at every size and density. An unknown name
// with no theme icon gives an empty icon.
QIcon icon(const QString& symbol, const QColor& colour);
// The same in the palette's button text colour.
QIcon icon(const QString& symbol, const QPalette& palette);

} // namespace Brevitor::Looks
