#pragma once

#include <QPushButton>

namespace Brevitor {

// A button drawn as a link: its text in the palette's link colour (legible over the window),
// after its symbol when it has one, a pointing hand, and a ring while it has keyboard focus.
// Disabled, it is drawn in the palette's disabled text colour.
class LinkButton : public QPushButton {
public:
    explicit LinkButton(const QString& text, QWidget* parent = nullptr);

    // A symbol of Symbols drawn before the text, as tall as the font's capitals; none when empty.
    void setSymbol(const QString& name);
    const QString& symbol() const { return symbol_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int symbolSide() const;

    QString symbol_;
};

} // namespace Brevitor
