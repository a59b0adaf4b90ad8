/*
 * Makes the main window on demand and brings it forward, holding it by a QPointer, so that a
 * window destroyed elsewhere is made anew at the next request. launch() gives the state a callback
 * into openWindow() and then opens the first window.
 */
#include "Brevitor/Shell/BrevitorApp.h"

#include "Brevitor/Shell/AppDelegate.h"
#include "Brevitor/Shell/AppState.h"
#include "Brevitor/Shell/MainWindow.h"

#include <QAction>

namespace Brevitor {

BrevitorApp::BrevitorApp(AppState& state, WindowWatcher watch, QObject* parent)
    : QObject(parent)
    , state_(state)
    , watch_(std::move(watch))
{
}

BrevitorApp::BrevitorApp(AppDelegate& delegate, QObject* parent)
    : BrevitorApp(
        delegate.state(),
        [&delegate](MainWindow& window) {
            // The delegate is captured by reference, so it must outlive this object.
            delegate.watchWindow(&window);
            // The delegate's quit command stands in the menu, so Ctrl+Q has one action.
            if (auto* quit = window.findChild<QAction*>(QStringLiteral("quit"), Qt::FindDirectChildrenOnly))
                window.useQuitAction(quit);
        },
        parent)
{
}

BrevitorApp::~BrevitorApp()
{
    // The callback is withdrawn before the window goes, so the state cannot ask for a new one
    // meanwhile.
    state_.setOpenRecordWindow({});
    delete window_.data();
}

MainWindow* BrevitorApp::window() const { return window_; }

void BrevitorApp::launch()
{
    state_.setOpenRecordWindow([app = QPointer<BrevitorApp>(this)] {
        if (app) app->openWindow();
    });
    openWindow();
}

void BrevitorApp::openWindow()
{
    if (!window_) {
        window_ = new MainWindow(state_);
        // Runs once for each window made, before it is first shown.
        if (watch_) watch_(*window_);
    }
    window_->show();
    window_->raise();
    window_->activateWindow();
}

} // namespace Brevitor
