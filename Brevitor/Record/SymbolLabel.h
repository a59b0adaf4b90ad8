#pragma once

#include <QLabel>

#include <functional>

namespace Brevitor {

// A symbol beside a text, `side` pixels square, drawn again in the colour `colour` picks from the
// palette whenever the palette or the screen's density changes.
class SymbolLabel : public QLabel {
    Q_OBJECT

public:
    using Colour = std::function<QColor(const QPalette&)>;

    SymbolLabel(QString symbol, int side, Colour colour, QWidget* parent = nullptr);

    const QString& symbol() const { return symbol_; }

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void render();

    QString symbol_;
    int side_;
    Colour colour_;
};

} // namespace Brevitor
