/*
 * Asks for a rating inline and fades itself in and out. A pressed star goes to FeedbackModel::open
 * and "Not now" to FeedbackModel::notNow; the card changes no visibility on its own account in
 * answer to either. The fades share one opacity effect and one animation, so a new fade picks up
 * at the opacity the last one had reached, and the animation's finished signal settles whether the
 * card ends hidden or drawn without the effect.
 */
#include "Brevitor/Feedback/FeedbackCard.h"

#include "Brevitor/Feedback/FeedbackLooks.h"
#include "Brevitor/Feedback/FeedbackModel.h"
#include "Brevitor/Feedback/FeedbackTexts.h"
#include "Brevitor/Feedback/StarPicker.h"
#include "Brevitor/Shell/LinkButton.h"
#include "Brevitor/Shell/TextStyles.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>

namespace Brevitor {

FeedbackCard::FeedbackCard(FeedbackModel& feedback, QWidget* parent)
    : QWidget(parent)
    , feedback_(feedback)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(10);

    question_ = new QLabel(FeedbackTexts::question, this);
    question_->setTextFormat(Qt::PlainText);
    question_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    row->addWidget(question_, 0, Qt::AlignVCenter);

    // Its rating always reads 0: a press opens the sheet with that rating.
    stars_ = new StarPicker(16, this);
    connect(stars_, &StarPicker::picked, this, [this](int rating) { feedback_.open(rating); });
    row->addWidget(stars_, 0, Qt::AlignVCenter);

    row->addSpacing(8 - row->spacing());
    row->addStretch(1);

    notNow_ = new LinkButton(QStringLiteral("Not now"), this);
    notNow_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(notNow_, &QPushButton::clicked, this, [this] { feedback_.notNow(); });
    row->addWidget(notNow_, 0, Qt::AlignVCenter);

    fade_ = new QGraphicsOpacityEffect(this);
    fade_->setOpacity(1);
    fade_->setEnabled(false);
    setGraphicsEffect(fade_);
    fading_ = new QPropertyAnimation(fade_, "opacity", this);
    fading_->setDuration(fadeMilliseconds);
    connect(fading_, &QPropertyAnimation::finished, this, [this] {
        // Finished comes when a fade runs to its end, not when fadeTo stops it midway, so a fade
        // out that fadeIn interrupts never hides the card.
        if (fade_->opacity() <= 0) hide();
        // At full opacity the effect only costs: the card draws itself as it is.
        if (fade_->opacity() >= 1) fade_->setEnabled(false);
    });
    applyLooks();
}

void FeedbackCard::fadeIn()
{
    if (isHidden()) {
        // fadeTo takes its start value from the effect, so 0 has to be set first; otherwise a card
        // hidden from the start, whose effect holds 1, would appear at once.
        fade_->setOpacity(0);
        show();
    }
    fadeTo(1);
}

void FeedbackCard::fadeOut()
{
    if (isHidden()) return;
    fadeTo(0);
}

void FeedbackCard::fadeTo(qreal opacity)
{
    fading_->stop();
    fade_->setEnabled(true);
    fading_->setStartValue(fade_->opacity());
    fading_->setEndValue(opacity);
    fading_->start();
}

qreal FeedbackCard::opacity() const { return fade_->isEnabled() ? fade_->opacity() : 1; }

void FeedbackCard::applyLooks()
{
    // Both fonts derive from the card's own font, not from the children's, so repeated calls don't
    // add up.
    question_->setFont(TextStyles::callout(font()));
    notNow_->setFont(TextStyles::callout(font()));
}

void FeedbackCard::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange && question_) applyLooks();
}

void FeedbackCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 10, 10);
    painter.fillPath(shape, FeedbackLooks::cardFill(palette()));
}

} // namespace Brevitor
