#pragma once

#include <QTimer>
#include <QWidget>

namespace Brevitor {

// A small spinning indicator: twelve spokes, turning while it is shown, centred in its fixed
// size and drawn in the palette's enabled button text colour, so that it stays legible inside
// a disabled button.
class BusyIndicator : public QWidget {
public:
    BusyIndicator(QSize size, QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QTimer timer_;
    int step_ = 0;
};

} // namespace Brevitor
