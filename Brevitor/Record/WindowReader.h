#pragma once

#include <QWidget>

#include <functional>

namespace Brevitor {

// An invisible widget that tells which window hosts it: on a later turn of the event loop
// (once the layout around it has normally put it into its window) it calls `onWindow` with its
// top-level window, when that window has a native handle. When it has no such window by then,
// `onWindow` is never called, and it does not try again.
class WindowReader : public QWidget {
public:
    explicit WindowReader(std::function<void(QWidget* window)> onWindow, QWidget* parent = nullptr);

private:
    std::function<void(QWidget* window)> onWindow_;
};

} // namespace Brevitor
