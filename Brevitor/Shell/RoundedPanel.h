#pragma once

#include <QColor>
#include <QPalette>
#include <QWidget>

#include <functional>

namespace Brevitor {

// A widget that draws only its ground, behind what it holds: its rectangle with corners rounded
// by `radius`, filled with the colour `fill` takes from its palette and, when `edge` is given,
// edged inside with a hairline in the colour `edge` takes. The colours follow the palette it is
// drawn in, light or dark.
class RoundedPanel final : public QWidget {
public:
    using Colour = std::function<QColor(const QPalette&)>;

    RoundedPanel(double radius, Colour fill, QWidget* parent);
    RoundedPanel(double radius, Colour fill, Colour edge, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double radius_;
    Colour fill_;
    Colour edge_;
};

} // namespace Brevitor
