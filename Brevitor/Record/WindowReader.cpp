#include "Brevitor/Record/WindowReader.h"

#include <QMetaObject>
#include <QWindow>

namespace Brevitor {

WindowReader::WindowReader(std::function<void(QWidget* window)> onWindow, QWidget* parent)
    : QWidget(parent)
    , onWindow_(std::move(onWindow))
{
    setFixedSize(0, 0);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    // Queued on this widget: the turn never comes once the reader is gone.
    QMetaObject::invokeMethod(
        this,
        [this] {
            QWidget* hosting = window();
            // A reader without a parent is its own window, which hosts nothing.
            if (hosting == this || !hosting->windowHandle()) return;
            if (onWindow_) onWindow_(hosting);
        },
        Qt::QueuedConnection);
}

} // namespace Brevitor
