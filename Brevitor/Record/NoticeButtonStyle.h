#pragma once

#include <QPushButton>

class QPainter;

namespace Brevitor {

// The capsule buttons of the notice card: the label in the callout font at semibold weight,
// 12 points from the sides and 6 from the top and bottom. A primary button is filled white with
// its label in the card's orange; the other is clear with a white label and a thin white rim.
// Pressed, the whole is drawn at 0.75 opacity. With keyboard focus a ring shows inside the
// capsule's edge.
struct NoticeButtonStyle {
    bool primary = false;

    static constexpr int paddingX = 12;
    static constexpr int paddingY = 6;
    static constexpr qreal pressedOpacity = 0.75;

    QFont font(const QFont& base) const;
    QSize sizeFor(const QFont& base, const QString& label) const;
    void paint(QPainter& painter, const QRect& bounds, const QFont& base, const QString& label, bool pressed,
        bool focused) const;
};

// A push button drawn in the notice button style. Its text is its accessible name.
class NoticeButton : public QPushButton {
public:
    NoticeButton(const QString& text, bool primary, QWidget* parent = nullptr);

    const NoticeButtonStyle& style() const { return style_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    NoticeButtonStyle style_;
};

} // namespace Brevitor
