#pragma once

#include "Brevitor/Controller/QuitPrompt.h"
#include "Brevitor/Platform/SingleInstance/ServiceProvider.h"
#include "BrevitorKit/Concurrency/BackgroundTask.h"
#include "BrevitorKit/Concurrency/Sleep.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

namespace Brevitor {

class AppSettings;
class AppState;
class UserDefaults;

// The application's delegate, on the GUI thread for the life of the process: it cleans up after
// an earlier run and takes calls on the bus once launching has finished, hands files opened with
// the application to the state, brings the window back on a second launch, and guards quitting.
//
// Every quit request takes one path, requestQuit(): the Quit command and Ctrl+Q, the quit hot
// key, closing the main window, and QCoreApplication::quit() from anywhere in the application.
// Linux has no menu-bar item to keep a windowless Glanceway within reach, so closing the main
// window is a quit request too; the window that gives way to the recording pill is hidden, not
// closed, and asks nothing.
class AppDelegate : public QObject {
    Q_OBJECT

public:
    // The application's answers to a quit request.
    enum class TerminateReply { cancel, now, later };

    // Where time, the frames folder and the end of the process come from; tests put their own in
    // place.
    struct Seams {
        // The 3-second wait beside the preparation.
        BrevitorKit::Sleep sleep = BrevitorKit::systemSleep;
        // The private frames folder; throws when it can't be had.
        std::function<std::filesystem::path()> framesFolder;
        // Ends the event loop: the application terminates.
        std::function<void()> terminate;
    };

    // How long a deferred quit waits for the model's preparation before it cancels it.
    static constexpr double quitPreparationLimit = 3;

    // The application's delegate: the settings over the standard user defaults, then the state
    // with the application's key store (BREVITOR_LICENSE_KEY, else the desktop's secret store),
    // no history store, and the standard history folder.
    AppDelegate();
    // A delegate over a state built elsewhere (the tests').
    AppDelegate(AppState& state, Seams seams, QObject* parent = nullptr);
    ~AppDelegate() override;
    AppDelegate(const AppDelegate&) = delete;
    AppDelegate& operator=(const AppDelegate&) = delete;

    AppState& state() const { return state_; }

    // The provider exported on the bus, once launching has finished; none when Glanceway runs
    // without a bus.
    ServiceProvider* services() const { return services_; }

    // Asks the user whether to quit; true means quit. The standard confirmation raises the main
    // window and runs the prompt's alert modally over it: true exactly for "Quit".
    std::function<bool(const QuitPrompt& prompt)> confirmQuit;

    // The main window, which becomes the state's record window: its close is a quit request, and
    // Ctrl+Q on it quits.
    void watchWindow(QWidget* window);
    QWidget* window() const { return window_; }

    // Deletes the frame folders an earlier run left behind, then takes calls on the bus through
    // `services` (calls that came while launching are answered now).
    void applicationDidFinishLaunching(ServiceProvider* services);
    // False: the application does not end with its last window; closing the main window is a
    // quit request instead.
    bool applicationShouldTerminateAfterLastWindowClosed() const { return false; }
    // Asked whether the application may end now: cancel when the user declines the prompt,
    // later while the model prepares (the application terminates once it has), now otherwise.
    TerminateReply applicationShouldTerminate();
    // A second launch without files: the visible main window is raised and activated; with no
    // window of ours visible, showRecordWindow(). Returns false.
    bool applicationShouldHandleReopen(bool hasVisibleWindows);
    // Files opened with the application, passed unchanged to the state.
    void application(const QList<QUrl>& urls);

    // The one path of every quit request. Requests while the prompt is up or a quit is deferred
    // are ignored.
    void requestQuit();
    // A second launch asked for the window.
    void reopen();

    // A quit deferred for the model's preparation is running.
    bool isQuitDeferred() const { return deferred_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // What the standard delegate owns, built before it.
    struct Owned {
        std::unique_ptr<UserDefaults> defaults;
        std::unique_ptr<AppSettings> settings;
        std::unique_ptr<AppState> state;
    };
    static Owned standardState();
    AppDelegate(Owned owned, Seams seams);

    bool standardConfirmation(const QuitPrompt& prompt);
    // One of the deferred quit's two halves has ended.
    void preparationEnded();
    void timerEnded();
    void terminateOnceBothEnded();

    Owned owned_;
    AppState& state_;
    Seams seams_;
    ServiceProvider* services_ = nullptr;
    QPointer<QWidget> window_;
    bool asking_ = false;
    bool deferred_ = false;
    bool prepared_ = false;
    bool timed_ = false;
    bool terminating_ = false;
    std::optional<BrevitorKit::BackgroundTask<void>> timer_;
};

} // namespace Brevitor
