/*
 * Paints a named icon into a pixmap when built, and again through render() on a palette change or
 * a show.
 */
#include "Brevitor/Record/SymbolLabel.h"

#include "Brevitor/Shell/Looks.h"

#include <QEvent>

namespace Brevitor {

SymbolLabel::SymbolLabel(QString symbol, int side, Colour colour, QWidget* parent)
    : QLabel(parent)
    , symbol_(std::move(symbol))
    , side_(side)
    , colour_(std::move(colour))
{
    setFixedSize(side_, side_);
    setAccessibleName(QString());
    render();
}

void SymbolLabel::render()
{
    setPixmap(Looks::icon(symbol_, colour_(palette())).pixmap(QSize(side_, side_), devicePixelRatioF()));
}

void SymbolLabel::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) render();
}

void SymbolLabel::showEvent(QShowEvent* event)
{
    // By now the label may be on a screen with another pixel ratio than the constructor found.
    QLabel::showEvent(event);
    render();
}

} // namespace Brevitor
