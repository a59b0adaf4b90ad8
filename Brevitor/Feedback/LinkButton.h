#pragma once

#include <QPushButton>

namespace Brevitor {

// A button drawn as a link: its text in the palette's link colour (legible over the window),
// a pointing hand, and a ring while it has keyboard focus.
class LinkButton : public QPushButton {
public:
    explicit LinkButton(const QString& text, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace Brevitor
