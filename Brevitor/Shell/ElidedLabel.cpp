/*
 * Keeps the whole text apart from the shown one and works out the latter again in elide() whenever
 * the text, the width or the font changes.
 */
#include "Brevitor/Shell/ElidedLabel.h"

#include <QEvent>
#include <QFontMetrics>

#include <algorithm>

namespace Brevitor {

namespace {

// More than any line can show; eliding a longer text only costs time.
constexpr qsizetype elidedAtMost = 4000;

} // namespace

ElidedLabel::ElidedLabel(Qt::TextElideMode mode, QWidget* parent)
    : QLabel(parent)
    , mode_(mode)
{
    // Without this QLabel would guess the format and could render markup found in the text.
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
}

void ElidedLabel::setFullText(const QString& full)
{
    full_ = full;
    setAccessibleName(full_);
    elide();
}

void ElidedLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    elide();
}

void ElidedLabel::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange) elide();
}

void ElidedLabel::elide()
{
    const QString shown = QFontMetrics(font()).elidedText(full_.left(elidedAtMost), mode_, std::max(width(), 1));
    // setText() can set off a new layout and so another resize; the comparison stops an unchanged
    // result from going round again.
    if (shown != text()) setText(shown);
}

} // namespace Brevitor
