/*
 * Holds what the whole application shares and connects its parts. The constructor builds the
 * record model, history, feedback, updates and problem reports, then joins them through callbacks,
 * so its numbered order matters: a step uses objects made in earlier ones. Finished recordings
 * flow from the record model through store() into the history. Recording changes swap the main
 * window for the floating pill and back, and the two global shortcuts arrive through the hot key
 * centre. Under the test host, the steps that would touch the user's real data or system services
 * are skipped or redirected.
 */
#include "Brevitor/Shell/AppState.h"

#include "Brevitor/Platform/Desktop/FolderReveal.h"
#include "Brevitor/Platform/HotKeys/XcbHotKeyGrabber.h"
#include "Brevitor/Platform/UserDefaults/UserDefaults.h"
#include "Brevitor/Record/PickerDialog.h"
#include "Brevitor/Record/PickerService.h"
#include "Brevitor/Record/RecordingPillController.h"
#include "Brevitor/Shell/Support.h"
#include "Brevitor/Shell/TestHost.h"
#include "BrevitorKit/Capture/PictureStore.h"
#include "BrevitorKit/Common/UUID.h"
#include "BrevitorKit/History/RecoveryJournal.h"
#include "BrevitorKit/Input/AudioExtractor.h"
#include "BrevitorKit/Platform/Diagnostics/DiagnosticsService.h"
#include "BrevitorKit/Platform/Logging/Logger.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QUrl>

namespace Brevitor {

using namespace BrevitorKit;

namespace {

const Logger& openLog()
{
    static const Logger logger("open");
    return logger;
}

// Stands in for key grabs where the display is not an X server's (the offscreen platform):
// every combination is refused.
class NoHotKeys final : public HotKeyGrabbing {
public:
    void installHandler(std::function<void(std::uint32_t)>) override { }
    std::optional<Reference> registerHotKey(std::uint32_t, std::uint32_t, std::uint32_t) override
    {
        return std::nullopt;
    }
    void unregisterHotKey(Reference) override { }
};

std::shared_ptr<HotKeyGrabbing> systemHotKeys()
{
    // Any platform name other than "xcb", Wayland's included, gets the grabber that refuses.
    if (QGuiApplication::platformName() == QLatin1String("xcb")) return std::make_shared<XcbHotKeyGrabber>();
    return std::make_shared<NoHotKeys>();
}

// The floating recording pill, as the state moves it: ordering it out only hides its panel.
class FloatingPill final : public AppState::Pill {
public:
    FloatingPill(RecordModel& record, std::function<void()> openWindow)
        : controller_(record, std::move(openWindow))
    {
    }
    void show() override { controller_.show(); }
    void orderOut() override
    {
        // There may be no panel yet, and then there is nothing to hide.
        if (auto* panel = controller_.panel()) panel->hide();
    }

private:
    RecordingPillController controller_;
};

// A paused recording still counts as under way: the shortcut stops it and its pill stays up.
bool recordingOrPaused(Phase phase) { return phase == Phase::recording || phase == Phase::paused; }

} // namespace

std::string_view rawValue(MainSection section)
{
    switch (section) {
    case MainSection::summarize: return "summarize";
    case MainSection::history: return "history";
    case MainSection::settings: return "settings";
    }
    // Reached only for a value outside the enumeration. The switch has no default, so a compiler
    // can warn when a new section lacks a case.
    return "summarize";
}

std::optional<MainSection> mainSection(std::string_view value)
{
    // The reverse of rawValue(), by exact match: "history" is found, "History" is not. A new
    // section must be listed in allMainSections to be recognised.
    for (const auto section : allMainSections)
        if (rawValue(section) == value) return section;
    return std::nullopt;
}

AppState::AppState(AppSettings& settings, std::shared_ptr<AccountKeyStore> keyStore,
    std::shared_ptr<HistoryStore> historyStore, std::filesystem::path historyFolder)
    : AppState(settings, std::move(keyStore), std::move(historyStore), std::move(historyFolder), Seams {})
{
}

AppState::AppState(AppSettings& settings, std::shared_ptr<AccountKeyStore> keyStore,
    std::shared_ptr<HistoryStore> historyStore, std::filesystem::path historyFolder, Seams seams, QObject* parent)
    : QObject(parent)
    , testHost_(seams.testHost.value_or(TestHost::isRunning()))
    , environment_(std::move(seams.environment))
    , settings_(settings)
    , keyStore_(std::move(keyStore))
    , hotKeys_(seams.hotKeys ? std::move(seams.hotKeys) : systemHotKeys())
{
    // 1. Both shortcuts count as registered until applied.
    hotKeyRegistered_ = true;
    // Assigned directly, without a signal. Since both start as true, applying the shortcuts below
    // changes them only when a registration fails.
    quitHotKeyRegistered_ = true;
    // 2. The recording controller over the user's defaults.
    record_ = std::make_unique<RecordModel>(settings_.defaults(), std::move(seams.record));
    // The dialog that picks a window or a screen is the picker the controller presents, from
    // before its first choice.
    picker_ = PickerService::install();
    // 3. No updater ever runs on this system; under the test host nothing is even kept.
    updates_ = std::make_unique<Updates>(settings_.defaults(), !testHost_);
    // 4. Feedback over the user's defaults; under the test host over a fresh file of its own.
    UserDefaults* feedbackDefaults = &settings_.defaults();
    if (testHost_) {
        const auto name
            = QStringLiteral("BrevitorTests-host-feedback-") + QString::fromStdString(UUID::random().uuidString());
        // The random name keeps test runs apart, and hostFeedbackFile_ deletes the file when it is
        // destroyed.
        hostFeedbackFile_.path = QDir(QDir::tempPath()).filePath(name);
        hostFeedbackDefaults_ = std::make_unique<UserDefaults>(hostFeedbackFile_.path);
        feedbackDefaults = hostFeedbackDefaults_.get();
    }
    feedback_ = std::make_unique<FeedbackModel>(*feedbackDefaults);
    // 5., 6. The remaining members keep their initial values; settings and key store are in place.
    requestQuit = [] {
        // Queued, so the caller finishes before the quit begins. This is only the initial action;
        // AppDelegate puts its own in place.
        QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
    };
    makePill = [](RecordModel& record, std::function<void()> openWindow) -> std::unique_ptr<Pill> {
        return std::make_unique<FloatingPill>(record, std::move(openWindow));
    };
    openFileInRecord = [this](const std::filesystem::path& file) { record_->open(file); };
    quickStart = [this] { record_->quickStart(); };
    // 7. The history.
    const auto standardFolder = standardHistoryFolder();
    // A store handed in is used as it is and counts as lasting. Otherwise openHistory() chooses
    // the store, and the folder it returns, not the one asked for, serves the pictures, the
    // journal and revealHistoryFolder().
    HistoryOpening opening
        = historyStore ? HistoryOpening {std::move(historyStore), historyFolder, false} : openHistory(historyFolder);
    // 8.
    history_ = std::make_unique<HistoryModel>(opening.store);
    historyFolder_ = opening.folder;
    historyInMemory_ = opening.inMemory;
    // 9. Kept pictures, except in the user's real folder under the test host.
    const bool spareRealFolder = testHost_ && historyFolder == standardFolder;
    // The comparison uses the folder asked for, so a test host given a folder of its own still
    // gets pictures and a recovery journal there.
    if (!spareRealFolder) {
        const PictureStore pictures(opening.folder / picturesFolderName);
        // The history and the record model get the same store, so both work on one pictures
        // folder.
        history_->pictureStore = pictures;
        record_->setPictureStore(pictures);
    }
    // 10.
    showsHistoryAlert_ = opening.inMemory;
    // 11.
    applyHotKey();
    applyQuitHotKey();
    // 12., 13.
    record_->onRecordingChanged = [state = QPointer<AppState>(this)](bool recording) {
        // The callbacks hold a QPointer, so one that arrives after the state is gone does nothing.
        if (state) state->recordingChanged(recording);
    };
    record_->onReady = [state = QPointer<AppState>(this)] {
        if (state) state->showReadyPill();
    };
    // 14. The problem reporter, and its subscription to the crash and hang monitor.
    problemReports_ = std::make_unique<ProblemReports>(settings_);
    if (!testHost_) {
        DiagnosticsService::shared().add(*problemReports_);
        // Remembered so that the destructor removes only a subscription that was made.
        subscribed_ = true;
    }
    // 15.
    record_->onProblem = [reports = problemReports_.get()](const std::string& code,
                             const std::optional<std::string>& detail) { reports->error(code, detail); };
    // 16.
    feedback_->technicalDetails = [record = record_.get()] { return record->technicalDetails(); };
    // 17. A finished entry: one more summary for the feedback prompt, then into the history.
    record_->onFinished = [this](const HistoryEntry& entry, SaveCompletion completion) {
        // An entry without a summary is still stored, but does not count towards the feedback
        // prompt.
        if (!entry.summary.empty()) feedback_->summaryFinished();
        store(entry, std::move(completion));
    };
    // 18.
    record_->saveBeforeQuit
        = [this](const HistoryEntry& entry, SaveCompletion completion) { store(entry, std::move(completion)); };
    // 19. The recovery journal, except in the user's real folder under the test host.
    if (!spareRealFolder) {
        const RecoveryJournal journal(opening.folder);
        record_->setRecovery(journal);
        // Recovery starts only now, when the history and both save callbacks are set, because an
        // entry recovered through them needs somewhere to go.
        recoverRecordings(journal);
    }
    // 20., 21.
    setServerFactories();
    // 22.
    record_->contactSupport = [] { Support::email(QStringLiteral("Glanceway")); };
    // 23. Becoming the active application takes a ready pill down.
    if (!testHost_) {
        activationObserver_
            = connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
                  // Safe to call during a recording too, since hideReadyPill() then leaves the
                  // pill alone.
                  if (state == Qt::ApplicationActive) hideReadyPill();
              });
    }
}

AppState::RemovedFile::~RemovedFile()
{
    if (!path.isEmpty()) QFile::remove(path);
}

AppState::~AppState()
{
    // The shared picker is cleared only while it is still this state's own; one installed since
    // then by another state is left in place.
    if (ContentSharingPicker::shared() == picker_) ContentSharingPicker::setShared(nullptr);
    // This must happen before the members are destroyed, or the monitor would keep a reference to
    // reports that no longer exist.
    if (subscribed_) DiagnosticsService::shared().remove(*problemReports_);
}

void AppState::store(const HistoryEntry& entry, SaveCompletion completion)
{
    // Turns the history's yes or no into an outcome: false is `refused`, true is `keptInMemory`
    // for a history held in memory and `stored` otherwise. The flag is captured by value rather
    // than through `this`, so the answer can arrive after the state has gone.
    history_->add(entry, [inMemory = historyInMemory_, completion = std::move(completion)](bool stored) {
        if (!completion) return;
        if (!stored)
            completion(SaveOutcome::refused);
        else
            completion(inMemory ? SaveOutcome::keptInMemory : SaveOutcome::stored);
    });
}

// --- Observed members ---------------------------------------------------------------------------

void AppState::setHotKeyRegistered(bool value)
{
    // The signal goes out only on a real change, so applying a shortcut again with the same result
    // stays silent.
    if (hotKeyRegistered_ == value) return;
    hotKeyRegistered_ = value;
    emit hotKeyRegisteredChanged();
}

void AppState::setQuitHotKeyRegistered(bool value)
{
    if (quitHotKeyRegistered_ == value) return;
    quitHotKeyRegistered_ = value;
    emit quitHotKeyRegisteredChanged();
}

void AppState::setSection(MainSection value)
{
    if (section_ == value) return;
    section_ = value;
    emit sectionChanged();
}

void AppState::setOpenRecordWindow(std::function<void()> action)
{
    // A null action becomes an empty one, so showRecordWindow() can call it unchecked. Functions
    // can't be compared, so the signal goes out on each call.
    openRecordWindow_ = action ? std::move(action) : [] {};
    emit openRecordWindowChanged();
}

void AppState::setShowsHistoryAlert(bool value)
{
    if (showsHistoryAlert_ == value) return;
    showsHistoryAlert_ = value;
    emit showsHistoryAlertChanged();
}

// --- Sections and the main window ---------------------------------------------------------------

void AppState::show(MainSection section)
{
    // The section is set first, so the window comes up already showing it.
    setSection(section);
    showRecordWindow();
}

void AppState::showRecordWindow()
{
    hideReadyPill();
    // An existing window, hidden or not, is brought back; the opening action is for when there is
    // none.
    if (recordWindow) {
        recordWindow->show();
        recordWindow->raise();
        recordWindow->activateWindow();
        return;
    }
    openRecordWindow_();
}

// --- The recording pill -------------------------------------------------------------------------

AppState::Pill* AppState::recordingPill()
{
    // Made on first need and then kept. Code that only takes the pill down tests recordingPill_
    // instead of calling this, so that no pill is built just to be hidden.
    if (!recordingPill_)
        recordingPill_ = makePill(*record_, [state = QPointer<AppState>(this)] {
            if (state) state->showRecordWindow();
        });
    return recordingPill_.get();
}

void AppState::recordingChanged(bool recording)
{
    if (recording) {
        if (recordWindow) recordWindow->hide();
        // makePill can be replaced and may return null, hence the check.
        if (auto* pill = recordingPill()) pill->show();
        return;
    }
    // Ordered out directly, because hideReadyPill() would refuse if the phase still read as
    // recording or paused.
    if (recordingPill_) recordingPill_->orderOut();
    show(MainSection::summarize);
}

void AppState::showReadyPill()
{
    const bool active = QGuiApplication::applicationState() == Qt::ApplicationActive;
    // The pill is left out only when the user already has the record window in front. If another
    // window of the application is active, it still appears.
    if (active && recordWindow && recordWindow->isActiveWindow()) return;
    if (auto* pill = recordingPill()) pill->show();
}

void AppState::hideReadyPill()
{
    // During a recording the same pill shows the recording itself, so bringing up the window must
    // not remove it.
    if (recordingOrPaused(record_->phase())) return;
    if (recordingPill_) recordingPill_->orderOut();
}

// --- Hot keys -----------------------------------------------------------------------------------

void AppState::applyHotKey()
{
    // Reads the current setting, so it has to be called again after the choice changes. The flag
    // then tells whether the new combination was accepted.
    setHotKeyRegistered(
        hotKeys_.registerShortcut(settings_.hotKey(), HotKeyCenter::Slot::record, [state = QPointer<AppState>(this)] {
            if (state) state->shortcutPressed();
        }));
}

void AppState::applyQuitHotKey()
{
    // requestQuit is looked up at the press, not captured here. The constructor registers this
    // shortcut before AppDelegate sets its own action, and that later action is the one that runs.
    setQuitHotKeyRegistered(
        hotKeys_.registerShortcut(settings_.quitHotKey(), HotKeyCenter::Slot::quit, [state = QPointer<AppState>(this)] {
            if (state && state->requestQuit) state->requestQuit();
        }));
}

void AppState::shortcutPressed()
{
    // With an accepted disclosure of 0 the press only brings up the window; from 1 on it starts or
    // stops a recording.
    if (settings_.acceptedDisclosure() < 1) {
        showRecordWindow();
        return;
    }
    if (recordingOrPaused(record_->phase())) {
        record_->stop();
        return;
    }
    // Only the section changes. The window is not brought up, unlike with show(), as the quick
    // start works from within any application.
    setSection(MainSection::summarize);
    quickStart();
}

// --- Files opened with the application ----------------------------------------------------------

void AppState::open(const std::vector<QUrl>& urls)
{
    // The first local media file wins and the rest are ignored. A web address, "notes.txt",
    // "a.mp4" and "b.mp4" together open "a.mp4".
    std::optional<std::filesystem::path> media;
    for (const auto& url : urls) {
        if (!url.isLocalFile()) continue;
        const std::filesystem::path file = url.toLocalFile().toStdString();
        if (AudioExtractor::isMedia(file)) {
            media = file;
            break;
        }
    }
    // With no media among them the request is dropped without bringing up the window.
    if (!media) return;
    // Only the file name is logged, marked private and without its folder. The count covers all
    // the items passed, not just the media.
    openLog().debug("Opening %{private}s (%ld item(s))", {media->filename().string(), static_cast<long>(urls.size())});
    show(MainSection::summarize);
    openFileInRecord(*media);
}

void AppState::revealHistoryFolder() { FolderReveal().reveal(revealTarget(historyFolder_)); }

} // namespace Brevitor
