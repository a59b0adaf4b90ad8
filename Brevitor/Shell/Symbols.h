#pragma once

#include <QColor>
#include <QPixmap>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

class QPainter;

// The symbols the views draw themselves, by the names the views use ("star", "star.fill",
// "exclamationmark.circle", "doc.on.doc", "info.circle", ...). They are drawn as paths, so they
// stay sharp at any screen density. Looks::icon prefers the desktop theme's icon and falls back
// to these drawings.
namespace Brevitor::Symbols {

// Whether `name` is a symbol drawn here.
bool isKnown(const QString& name);
// Every symbol drawn here.
QStringList names();

// Draws the symbol centred in the largest square inside `box`, in `colour`. An unknown name
// draws nothing.
void draw(QPainter& painter, const QString& name, const QRectF& box, const QColor& colour);

// The symbol on a transparent square of `side` device-independent pixels, at `scale` device
// pixels to one.
QPixmap pixmap(const QString& name, int side, const QColor& colour, qreal scale = 1);

// A widget that shows one symbol, `side` pixels square, in the colour `colour` gives for its
// palette at the time it paints, so a palette change recolours it.
class SymbolView : public QWidget {
public:
    using Colour = std::function<QColor(const QPalette&)>;

    SymbolView(QString name, int side, Colour colour, QWidget* parent = nullptr);

    const QString& name() const { return name_; }
    void setSide(int side);
    QSize sizeHint() const override { return {side_, side_}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString name_;
    int side_;
    Colour colour_;
};

} // namespace Brevitor::Symbols
