#pragma once

#include <QWidget>

class QPropertyAnimation;

namespace Brevitor {

class ScaledFade;

// A row of a column that comes and goes: it grows from nothing to its full height, the gap
// above it included, while its content fades in, and shrinks and fades out the same way, so
// the rows after it move smoothly instead of jumping. The content keeps its full size and is
// uncovered rather than squeezed. It moves only while its column is on screen and Reduce
// Motion is off; otherwise it is there or gone at once. The column around it gives it no
// spacing of its own: the gap is the row's.
class RevealRow : public QWidget {
    Q_OBJECT
    Q_PROPERTY(qreal openness READ openness WRITE setOpenness)

public:
    RevealRow(QWidget* content, int gap, int durationMs, QWidget* parent = nullptr);

    QWidget* content() const { return content_; }
    // Whether the row is meant to show; once its motion has ended, exactly when it is visible.
    bool isShown() const { return shown_; }
    // `moving` false sets it at once, as for a change that is not animated.
    void setShown(bool shown, bool moving = true);

    // While it comes and goes, it is also drawn scaled about its centre, from `scale` when gone
    // to 1 when open; 1 (the default) draws it at its own size throughout.
    void setScaleFrom(qreal scale);

    // How far it is open, from 0 (gone) to 1 (its full height).
    qreal openness() const { return openness_; }
    void setOpenness(qreal openness);
    // The motion, for tests to step by hand.
    QPropertyAnimation* motion() const { return motion_; }
    bool isMoving() const;

    // How it is drawn while it moves, for tests: whether it fades, and at what opacity and scale.
    bool isFading() const;
    qreal fadeOpacity() const;
    qreal fadeScale() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int fullHeight(int width) const;
    void settle();
    qreal scaleAt(qreal openness) const;

    QWidget* content_;
    int gap_;
    bool shown_ = true;
    qreal openness_ = 1;
    qreal scaleFrom_ = 1;
    ScaledFade* fade_ = nullptr;
    QPropertyAnimation* motion_ = nullptr;
};

} // namespace Brevitor
