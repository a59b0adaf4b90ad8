/*
 * Shows a rating as five buttons and turns presses and pointer movement into requests and
 * highlights. A press only emits the picked signal; the stars keep their look until the owner
 * calls setRating. Rating and hover live in the picker, and a change to either runs sync, which
 * repaints the whole row, because each star decides from litCount whether it is lit.
 */
#include "Brevitor/Feedback/StarPicker.h"

#include "Brevitor/Feedback/FeedbackLooks.h"
#include "Brevitor/Shell/Symbols.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>

namespace Brevitor {

class StarPicker::Star : public QAbstractButton {
public:
    Star(StarPicker* picker, int n)
        : QAbstractButton(picker)
        , picker_(picker)
        , n_(n)
    {
        setCheckable(true);
        setFocusPolicy(Qt::TabFocus);
        setCursor(Qt::PointingHandCursor);
        // One extra pixel on each side of the star, taken off again in paintEvent.
        setFixedSize(picker->starSize() + 2, picker->starSize() + 2);
        setAccessibleName(n == 1 ? QStringLiteral("1 star") : QStringLiteral("%1 stars").arg(n));
        connect(this, &QAbstractButton::clicked, picker, [picker, n] { emit picker->picked(n); });
    }

protected:
    // The checked state mirrors the rating alone: a press asks for it, it never toggles.
    void nextCheckState() override { }

    void enterEvent(QEnterEvent* event) override
    {
        QAbstractButton::enterEvent(event);
        picker_->setHovered(n_);
    }

    void leaveEvent(QEvent* event) override
    {
        QAbstractButton::leaveEvent(event);
        // If the next star's enter event has already set the hover, this late leave must not clear
        // it.
        if (picker_->hovered() == n_) picker_->setHovered(0);
    }

    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // Hover can only add stars: with rating 2 and the pointer on star 4 four are lit, with
        // rating 4 and the pointer on star 2 still four.
        const bool lit = n_ <= picker_->litCount();
        const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
        if (lit) {
            // Yellow alone fades into a light window; a darker rim keeps the star's shape.
            Symbols::draw(painter, QStringLiteral("star.fill"), box, FeedbackLooks::starRim(palette()));
            Symbols::draw(
                painter, QStringLiteral("star.fill"), box.adjusted(1, 1, -1, -1), FeedbackLooks::star(palette()));
        } else {
            Symbols::draw(painter, QStringLiteral("star"), box, FeedbackLooks::secondary(palette()));
        }
        if (hasFocus()) {
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(QPen(palette().color(QPalette::Highlight), 1.5));
            painter.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 3, 3);
        }
    }

private:
    StarPicker* picker_;
    int n_;
};

StarPicker::StarPicker(int size, QWidget* parent)
    : QWidget(parent)
    , size_(size)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    for (int n = 1; n <= 5; ++n) {
        stars_[std::size_t(n - 1)] = new Star(this, n);
        row->addWidget(stars_[std::size_t(n - 1)], 0, Qt::AlignVCenter);
    }
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void StarPicker::setRating(int rating)
{
    if (rating == rating_) return;
    rating_ = rating;
    sync();
}

void StarPicker::setHovered(int hovered)
{
    if (hovered == hovered_) return;
    hovered_ = hovered;
    sync();
}

void StarPicker::sync()
{
    for (int n = 1; n <= 5; ++n) {
        // Only the star equal to the rating is checked, although the ones before it are lit too;
        // rating 0 checks none. The explicit update is needed because a hover change alters no
        // checked state.
        star(n)->setChecked(n == rating_);
        star(n)->update();
    }
}

} // namespace Brevitor
