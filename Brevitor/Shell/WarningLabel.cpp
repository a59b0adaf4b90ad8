/*
 * Builds a symbol beside a wrapping label and derives the looks of both from the widget's own font
 * and palette. The constructor creates the children and calls applyLooks() once; changeEvent()
 * calls it again when the font or palette changes. The text label itself holds the message, so
 * there is no second copy to keep in step.
 */
#include "Brevitor/Shell/WarningLabel.h"

#include "Brevitor/Shell/Brand.h"
#include "Brevitor/Shell/Symbols.h"
#include "Brevitor/Shell/TextStyles.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace Brevitor {

WarningLabel::WarningLabel(QWidget* parent)
    : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    symbol_ = new Symbols::SymbolView(
        QStringLiteral("exclamationmark.circle"), 14, [](const QPalette& palette) { return Brand::warning(palette); },
        this);
    symbolColumn_ = new QVBoxLayout;
    symbolColumn_->setSpacing(0);
    symbolColumn_->addWidget(symbol_);
    // The stretch takes the spare height, keeping the symbol at the top when the message wraps.
    symbolColumn_->addStretch(1);
    row->addLayout(symbolColumn_);
    text_ = new QLabel(this);
    text_->setTextFormat(Qt::PlainText);
    text_->setWordWrap(true);
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row->addWidget(text_, 1);
    applyLooks();
}

void WarningLabel::setMessage(const QString& message)
{
    if (message == text_->text()) return;
    text_->setText(message);
    text_->setAccessibleName(message);
    setAccessibleName(message);
}

QString WarningLabel::message() const { return text_->text(); }

void WarningLabel::applyLooks()
{
    const QFont callout = TextStyles::callout(font());
    text_->setFont(callout);
    const QFontMetrics metrics(callout);
    // The symbol is as tall as the capitals and sits on the first line's middle.
    const int side = metrics.ascent();
    symbol_->setSide(side);
    // A line height of 19 and an ascent of 15 give a top margin of 2.
    symbolColumn_->setContentsMargins(0, (metrics.height() - side) / 2, 0, 0);
    QPalette own = text_->palette();
    own.setColor(QPalette::WindowText, Brand::warning(palette()));
    text_->setPalette(own);
    symbol_->update();
}

void WarningLabel::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // A change event can arrive before the constructor has made the label. text_ is the last child
    // made, so once it is set, symbol_ and symbolColumn_ are too.
    if (!text_) return;
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange) applyLooks();
}

} // namespace Brevitor
