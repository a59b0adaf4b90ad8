/*
 * Shows an icon and a text on a capsule sized to its contents. The constructor builds the row, and
 * applyLooks() derives font, icon size and icon colour from the widget's current font and palette;
 * changeEvent() runs it again when either changes.
 */
#include "Brevitor/Record/Chip.h"

#include "Brevitor/Shell/Brand.h"
#include "Brevitor/Shell/Looks.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

namespace Brevitor {

Chip::Chip(QString text, QString symbol, QWidget* parent)
    : QWidget(parent)
    , text_(std::move(text))
    , symbol_(std::move(symbol))
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 5, 10, 5);
    row->setSpacing(5);
    icon_ = new QLabel(this);
    row->addWidget(icon_, 0, Qt::AlignVCenter);
    label_ = new QLabel(text_, this);
    // Text that contains tags such as <b> is shown as typed instead of being read as rich text.
    label_->setTextFormat(Qt::PlainText);
    row->addWidget(label_, 0, Qt::AlignVCenter);
    setAccessibleName(text_);
    applyLooks();
}

void Chip::applyLooks()
{
    const QFont font = TextStyles::weighted(Looks::font(Looks::TextStyle::callout, this->font()), QFont::Medium);
    // The font is set on the label and not on the chip, so this raises no further FontChange here.
    label_->setFont(font);
    const int side = QFontMetrics(font).height();
    icon_->setPixmap(
        Looks::icon(symbol_, palette().color(QPalette::WindowText)).pixmap(QSize(side, side), devicePixelRatioF()));
    icon_->setFixedSize(side, side);
}

void Chip::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath capsule;
    // A radius of half the height makes the ends semicircles: 14 for a chip 28 high.
    capsule.addRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
    // A thin material: the text colour, faint, over whatever is behind.
    QColor fill = palette().color(QPalette::WindowText);
    fill.setAlphaF(Brand::isDark(palette()) ? 0.14f : 0.08f);
    painter.fillPath(capsule, fill);
}

void Chip::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // label_ is created after icon_, so testing it covers both.
    if ((event->type() == QEvent::FontChange || event->type() == QEvent::PaletteChange) && label_) applyLooks();
}

} // namespace Brevitor
