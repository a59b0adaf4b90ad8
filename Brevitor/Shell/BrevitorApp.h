#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

namespace Brevitor {

class AppDelegate;
class AppState;
class MainWindow;

// The application as the user meets it: at launch it opens the main window, with its menus,
// over the application state, and registers with the state how to open the window again should
// it be gone (a window that still exists is brought forward instead). The models live on
// whatever happens to the window.
class BrevitorApp : public QObject {
    Q_OBJECT

public:
    // Told of every main window made, so that its closing takes the application's quit path.
    using WindowWatcher = std::function<void(MainWindow& window)>;

    explicit BrevitorApp(AppState& state, WindowWatcher watch = {}, QObject* parent = nullptr);
    // Over the delegate's state; each window's closing, Ctrl+Q and "Quit Glanceway" take the
    // delegate's one quit path.
    explicit BrevitorApp(AppDelegate& delegate, QObject* parent = nullptr);
    ~BrevitorApp() override;
    BrevitorApp(const BrevitorApp&) = delete;
    BrevitorApp& operator=(const BrevitorApp&) = delete;

    // Opens the main window: the window scene's launch.
    void launch();
    // The main window, while there is one.
    MainWindow* window() const;

private:
    void openWindow();

    AppState& state_;
    WindowWatcher watch_;
    QPointer<MainWindow> window_;
};

} // namespace Brevitor
