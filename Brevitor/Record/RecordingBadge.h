#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QVariantAnimation;

namespace Brevitor {

// The recording badge: a red dot that pulses beside the recorded time, or a still grey dot
// beside "Paused", on a capsule. It does not tick by itself: its owner gives it the elapsed
// time (twice a second). The dot stands still while paused and while Reduce Motion is on. To
// accessibility tools the badge is one element named by its text.
class RecordingBadge : public QWidget {
    Q_OBJECT

public:
    RecordingBadge(bool paused, double elapsed, QWidget* parent = nullptr);

    bool paused() const { return paused_; }
    double elapsed() const { return elapsed_; }
    void setPaused(bool paused);
    void setElapsed(double elapsed);

    // "Paused", or the elapsed time as the transcript writes times.
    QString text() const;
    // Whether the dot pulses now, and its opacity now.
    bool isPulsing() const;
    qreal dotOpacity() const { return dotOpacity_; }
    QLabel* timeLabel() const { return time_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    class Dot;

    bool isStill() const;
    void follow();
    void applyLooks();

    bool paused_;
    double elapsed_;
    // Set when the dot is first shown, and never set back.
    bool pulse_ = false;
    qreal dotOpacity_ = 1;
    Dot* dot_ = nullptr;
    QLabel* time_ = nullptr;
    QVariantAnimation* pulsing_ = nullptr;
};

} // namespace Brevitor
