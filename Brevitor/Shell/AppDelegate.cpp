/*
 * Starts the application's state, answers launches and opened files, and leads quit requests
 * through requestQuit(). applicationShouldTerminate() first asks the user if the record model has
 * a prompt, then either lets the process end or defers it while the model prepares. A deferred
 * quit has two halves, the preparation and a timer. Each reports its end on its own, and
 * terminateOnceBothEnded() ends the event loop when both have. The flags are meant for the GUI
 * thread, so the timer posts its end there.
 */
#include "Brevitor/Shell/AppDelegate.h"

#include "Brevitor/Controller/RecordModel.h"
#include "Brevitor/Platform/MainThread/MainThread.h"
#include "Brevitor/Platform/SecretService/SecretServiceKeys.h"
#include "Brevitor/Platform/UserDefaults/UserDefaults.h"
#include "Brevitor/Settings/AppSettings.h"
#include "Brevitor/Shell/AppState.h"
#include "BrevitorKit/Capture/FrameFolders.h"
#include "BrevitorKit/Concurrency/Cancellation.h"
#include "BrevitorKit/Server/AccountKeyStore.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QKeySequence>
#include <QMessageBox>

#include <utility>
#include <vector>

namespace Brevitor {

AppDelegate::Owned AppDelegate::standardState()
{
    // Each object holds a reference to the one built before it, so the order matters. Owned
    // destroys its members in reverse: state, settings, then defaults.
    Owned owned;
    owned.defaults = std::make_unique<UserDefaults>(UserDefaults::standardFilePath());
    owned.settings = std::make_unique<AppSettings>(*owned.defaults);
    auto keyStore = std::make_shared<BrevitorKit::AccountKeyStore>(
        BrevitorKit::processEnvironment, [] { return SecretServiceKeys().lookup(); });
    owned.state = std::make_unique<AppState>(*owned.settings, keyStore, nullptr, AppState::standardHistoryFolder());
    return owned;
}

AppDelegate::AppDelegate()
    : AppDelegate(standardState(), Seams {})
{
}

AppDelegate::AppDelegate(Owned owned, Seams seams)
    : AppDelegate(*owned.state, std::move(seams))
{
    // Only the pointers move; the state stays where it is, so the reference bound above remains
    // valid.
    owned_ = std::move(owned);
}

AppDelegate::AppDelegate(AppState& state, Seams seams, QObject* parent)
    : QObject(parent)
    , state_(state)
    , seams_(std::move(seams))
{
    if (!seams_.framesFolder) seams_.framesFolder = [] { return BrevitorKit::FrameFolders::privateFolder(); };
    // exit() ends the loop directly. quit() would deliver a Quit event, which eventFilter()
    // swallows and turns into another quit request.
    if (!seams_.terminate) seams_.terminate = [] { QCoreApplication::exit(0); };
    confirmQuit = [this](const QuitPrompt& prompt) { return standardConfirmation(prompt); };
    // The quit hot key takes the one path.
    state_.requestQuit = [this] { requestQuit(); };
    QApplication::setQuitOnLastWindowClosed(applicationShouldTerminateAfterLastWindowClosed());
    // QCoreApplication::quit() from anywhere takes the one path too.
    qApp->installEventFilter(this);
}

AppDelegate::~AppDelegate()
{
    if (qApp) qApp->removeEventFilter(this);
    // A state built elsewhere can outlive the delegate, and its callback holds `this`. An empty
    // action replaces it, so a late press of the quit hot key does nothing.
    state_.requestQuit = [] {};
}

void AppDelegate::watchWindow(QWidget* window)
{
    if (window_) window_->removeEventFilter(this);
    window_ = window;
    state_.recordWindow = window;
    if (!window) return;
    window->installEventFilter(this);
    auto* quit = new QAction(QStringLiteral("Quit Glanceway"), window);
    quit->setObjectName(QStringLiteral("quit"));
    quit->setShortcut(QKeySequence::Quit);
    quit->setShortcutContext(Qt::WindowShortcut);
    connect(quit, &QAction::triggered, this, &AppDelegate::requestQuit);
    window->addAction(quit);
}

bool AppDelegate::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Quit && watched == qApp) {
        requestQuit();
        return true;
    }
    if (event->type() == QEvent::Close && watched == window_) {
        // Returning true only stops the event's delivery. The window would still close, because a
        // close event starts out accepted; ignoring it is what keeps the window open.
        event->ignore();
        requestQuit();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void AppDelegate::applicationDidFinishLaunching(ServiceProvider* services)
{
    // Only the user's own frames folder: the shared temporary folder may hold another user's
    // folders of the same name, or links.
    try {
        BrevitorKit::FrameFolders::removeLeftovers(seams_.framesFolder());
    } catch (...) {
        // The next launch tries again.
    }
    services_ = services;
    if (!services_) return;
    services_->setActions({[this](const QList<QUrl>& urls) { application(urls); }, [this] { reopen(); }});
}

AppDelegate::TerminateReply AppDelegate::applicationShouldTerminate()
{
    auto& record = state_.record();
    if (const auto prompt = record.quitPrompt()) {
        // The alert runs its own event loop, in which further quit requests can arrive;
        // requestQuit() drops them while this flag is set.
        asking_ = true;
        const bool quits = confirmQuit(*prompt);
        asking_ = false;
        if (!quits) return TerminateReply::cancel;
    }
    if (record.hasWorkAtQuit()) {
        // The preparation and the timer run side by side; the first to end stops the other.
        deferred_ = true;
        // Both flags are cleared before either half starts, since the preparation could report its
        // end from within prepareToQuit().
        prepared_ = false;
        timed_ = false;
        timer_.emplace("quit-timer", [this, sleep = seams_.sleep](std::stop_token token) {
            try {
                sleep(quitPreparationLimit, token);
            } catch (const BrevitorKit::Cancelled&) {
            }
            // Posted after a full sleep and after a cancelled one alike, because the quit needs
            // the timer's end in both cases.
            MainThread::post(this, [this] { timerEnded(); });
        });
        record.prepareToQuit([guard = QPointer<AppDelegate>(this)] {
            if (guard) guard->preparationEnded();
        });
        return TerminateReply::later;
    }
    return TerminateReply::now;
}

void AppDelegate::requestQuit()
{
    if (asking_ || deferred_) return;
    // After `cancel` nothing is left set, so the next request asks again. After `later`,
    // terminateOnceBothEnded() does the terminating.
    if (applicationShouldTerminate() == TerminateReply::now) seams_.terminate();
}

void AppDelegate::preparationEnded()
{
    if (!deferred_ || prepared_) return;
    prepared_ = true;
    // If the preparation takes 1 second, the sleep is cut short here and its posted timerEnded()
    // completes the quit, without the other 2 seconds.
    if (!timed_ && timer_) timer_->cancel();
    terminateOnceBothEnded();
}

void AppDelegate::timerEnded()
{
    if (!deferred_ || timed_) return;
    // Set before the preparation is cancelled: if that calls preparationEnded() at once, it finds
    // the timer ended and terminates. The call below then stops at terminating_.
    timed_ = true;
    // The preparation may return within its cancellation.
    if (!prepared_) state_.record().cancelQuitPreparation();
    terminateOnceBothEnded();
}

void AppDelegate::terminateOnceBothEnded()
{
    if (!prepared_ || !timed_ || terminating_) return;
    terminating_ = true;
    seams_.terminate();
}

bool AppDelegate::applicationShouldHandleReopen(bool hasVisibleWindows)
{
    if (!hasVisibleWindows) {
        state_.showRecordWindow();
    } else if (window_ && window_->isVisible()) {
        window_->raise();
        window_->activateWindow();
    }
    return false;
}

void AppDelegate::reopen()
{
    bool visible = false;
    // Other visible top-level windows count too. When only those are visible,
    // applicationShouldHandleReopen() changes nothing.
    for (const auto* widget : QApplication::topLevelWidgets())
        visible = visible || (widget->isVisible() && widget->isWindow());
    applicationShouldHandleReopen(visible);
}

void AppDelegate::application(const QList<QUrl>& urls) { state_.open(std::vector<QUrl>(urls.begin(), urls.end())); }

bool AppDelegate::standardConfirmation(const QuitPrompt& prompt)
{
    // With the main window hidden the alert gets no parent and stands alone.
    QWidget* over = window_ && window_->isVisible() ? window_.data() : nullptr;
    if (over) {
        over->raise();
        over->activateWindow();
    }
    const auto alert = prompt.makeAlert(over);
    alert->exec();
    return QuitPrompt::choseQuit(*alert);
}

} // namespace Brevitor
