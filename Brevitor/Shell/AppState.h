#pragma once

#include "Brevitor/Controller/RecordModel.h"
#include "Brevitor/Controller/SaveOutcome.h"
#include "Brevitor/Diagnostics/ProblemReports.h"
#include "Brevitor/Feedback/FeedbackModel.h"
#include "Brevitor/History/HistoryModel.h"
#include "Brevitor/Platform/HotKeys/HotKeyGrabbing.h"
#include "Brevitor/Settings/AppSettings.h"
#include "Brevitor/Shell/HotKeyCenter.h"
#include "Brevitor/Updates/Updates.h"
#include "BrevitorKit/History/HistoryStore.h"
#include "BrevitorKit/Server/AccountKeyStore.h"
#include "BrevitorKit/Server/EnvironmentLookup.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace Brevitor {

class PickerService;
class UserDefaults;

// The sections of the main window, in the sidebar's order.
enum class MainSection { summarize, history, settings };

inline constexpr std::array<MainSection, 3> allMainSections {
    MainSection::summarize, MainSection::history, MainSection::settings};

// The case's name: "summarize", "history", "settings".
std::string_view rawValue(MainSection section);
std::optional<MainSection> mainSection(std::string_view rawValue);

// The root model of the application: it owns the recording controller, the history, feedback,
// updates, the problem reporter and the global hot keys, opens the history, and wires the
// models to each other and to the Glanceway server through callbacks and factories it sets
// once, as it is built. Lives on the GUI thread for the life of the process. The observed
// members signal only on a real change; openRecordWindow on every assignment.
//
// Spread over files by subject: AppState.cpp (building, sections, windows, the pill, hot keys,
// opening files), AppStateHistory.cpp (the history folder and its opening, revealing it),
// AppStateRecovery.cpp (recordings an interruption left behind) and AppStateServer.cpp (the
// server-client factories).
class AppState : public QObject {
    Q_OBJECT

public:
    // The result of opening the history.
    struct HistoryOpening {
        std::shared_ptr<BrevitorKit::HistoryStore> store;
        std::filesystem::path folder;
        // Opening the store on disk failed: this one lives in memory.
        bool inMemory = false;
    };

    // The floating recording pill as the state moves it: put up, and taken down (ordered out,
    // not destroyed).
    class Pill {
    public:
        virtual ~Pill() = default;
        virtual void show() = 0;
        virtual void orderOut() = 0;
    };
    // Builds the pill over the controller; its open-window action brings the main window back.
    using PillFactory = std::function<std::unique_ptr<Pill>(RecordModel& record, std::function<void()> openWindow)>;

    // What the state takes from its surroundings; tests put their own in place.
    struct Seams {
        // None: the X server's key grabs.
        std::shared_ptr<HotKeyGrabbing> hotKeys;
        RecordModel::Seams record;
        // Whether the application hosts the application's tests.
        std::optional<bool> testHost;
        // Where the server address is read.
        BrevitorKit::EnvironmentLookup environment = BrevitorKit::processEnvironment;
    };

    // The file of the history store and the folder of kept pictures, in the history folder.
    static constexpr const char* storeFileName = "History.store";
    static constexpr const char* picturesFolderName = "Pictures";

    // Builds the state in its fixed order of steps; never fails and never waits. With no
    // store given, the history is opened in `historyFolder`.
    AppState(AppSettings& settings, std::shared_ptr<BrevitorKit::AccountKeyStore> keyStore,
        std::shared_ptr<BrevitorKit::HistoryStore> historyStore, std::filesystem::path historyFolder);
    AppState(AppSettings& settings, std::shared_ptr<BrevitorKit::AccountKeyStore> keyStore,
        std::shared_ptr<BrevitorKit::HistoryStore> historyStore, std::filesystem::path historyFolder, Seams seams,
        QObject* parent = nullptr);
    ~AppState() override;
    AppState(const AppState&) = delete;
    AppState& operator=(const AppState&) = delete;

    // --- Members, in declaration order ---------------------------------------------------------

    AppSettings& settings() const { return settings_; }
    const std::shared_ptr<BrevitorKit::AccountKeyStore>& keyStore() const { return keyStore_; }
    HistoryModel& history() const { return *history_; }
    bool hotKeyRegistered() const { return hotKeyRegistered_; }
    bool quitHotKeyRegistered() const { return quitHotKeyRegistered_; }
    RecordModel& record() const { return *record_; }
    Updates& updates() const { return *updates_; }
    FeedbackModel& feedback() const { return *feedback_; }
    MainSection section() const { return section_; }
    void setSection(MainSection value);
    // Opens the main window when there is none; the scenes put their own in place.
    const std::function<void()>& openRecordWindow() const { return openRecordWindow_; }
    void setOpenRecordWindow(std::function<void()> action);
    // The main window, set by the window itself; empty once it is closed.
    QPointer<QWidget> recordWindow;
    const std::filesystem::path& historyFolder() const { return historyFolder_; }
    bool showsHistoryAlert() const { return showsHistoryAlert_; }
    void setShowsHistoryAlert(bool value);
    HotKeyCenter& hotKeys() { return hotKeys_; }
    ProblemReports* problemReports() const { return problemReports_.get(); }
    // The shared picker the recording controller presents.
    PickerService& picker() const { return *picker_; }
    // Whether the problem reporter listens to the crash and hang monitor, and the state to the
    // application becoming active: never under the test host.
    bool subscribedToDiagnostics() const { return subscribed_; }
    bool observesActivation() const { return static_cast<bool>(activationObserver_); }

    // How the quit hot key asks the application to terminate; a plain quit of the application
    // until the delegate gives its own quit path.
    std::function<void()> requestQuit;
    // Builds the recording pill on first use: by default the floating pill over the controller.
    PillFactory makePill;
    // Open a media file in the recording controller, and quick-start it; tests replace them.
    std::function<void(const std::filesystem::path& file)> openFileInRecord;
    std::function<void()> quickStart;

    // --- Where the history lives ----------------------------------------------------------------

    // $XDG_DATA_HOME (~/.local/share when it is unset or not absolute) / the application id.
    static std::filesystem::path standardHistoryFolder(
        const BrevitorKit::EnvironmentLookup& environment = BrevitorKit::processEnvironment);
    // Makes the folder (with its parents; itself 0700) and opens the store in it. A folder that
    // can't be made, is a link, is not a directory or is not the user's, or a store that does
    // not open: an empty store in memory. Never fails; nothing is logged.
    static HistoryOpening openHistory(const std::filesystem::path& folder);
    // The item a file manager selects for the folder: its store file, else the folder, else
    // its nearest existing ancestor ("/" at the latest).
    static std::filesystem::path revealTarget(
        const std::filesystem::path& folder, const std::function<bool(const std::filesystem::path&)>& exists = {});

    // --- Requests -------------------------------------------------------------------------------

    void show(MainSection section);
    void showRecordWindow();
    // The record hot key and the menu-bar item's record commands.
    void shortcutPressed();
    // Files opened with the application: the first media file among them is summarised.
    void open(const std::vector<QUrl>& urls);
    void revealHistoryFolder();
    void applyHotKey();
    void applyQuitHotKey();

    // --- Recordings an interruption left behind ---------------------------------------------------

    // "recording-recovered-<date>.json": a journal kept aside for a later launch.
    static constexpr std::string_view asideJournalPrefix = "recording-recovered-";
    static constexpr std::string_view asideJournalSuffix = ".json";
    // The journals kept aside in the folder, oldest first.
    static std::vector<std::filesystem::path> asideJournals(const std::filesystem::path& folder);

signals:
    void hotKeyRegisteredChanged();
    void quitHotKeyRegisteredChanged();
    void sectionChanged();
    void openRecordWindowChanged();
    void showsHistoryAlertChanged();

private:
    void setHotKeyRegistered(bool value);
    void setQuitHotKeyRegistered(bool value);
    void recordingChanged(bool recording);
    void showReadyPill();
    void hideReadyPill();
    // Built on first use; none while the factory gives none.
    Pill* recordingPill();

    // The entry handed to the history, answered as the controller's completion wants.
    void store(const BrevitorKit::HistoryEntry& entry, SaveCompletion completion);
    void setServerFactories();
    // Moves the launch's journal aside, then hands every kept recording to the history.
    void recoverRecordings(const BrevitorKit::RecoveryJournal& journal);

    const bool testHost_;
    const BrevitorKit::EnvironmentLookup environment_;
    // Under the test host, the feedback's fresh file goes with the state (after its defaults).
    struct RemovedFile {
        QString path;
        ~RemovedFile();
    };
    RemovedFile hostFeedbackFile_;
    std::unique_ptr<UserDefaults> hostFeedbackDefaults_;

    AppSettings& settings_;
    std::shared_ptr<BrevitorKit::AccountKeyStore> keyStore_;
    std::unique_ptr<HistoryModel> history_;
    bool hotKeyRegistered_ = true;
    bool quitHotKeyRegistered_ = true;
    std::unique_ptr<RecordModel> record_;
    std::unique_ptr<Updates> updates_;
    std::unique_ptr<FeedbackModel> feedback_;
    std::shared_ptr<PickerService> picker_;
    MainSection section_ = MainSection::summarize;
    std::function<void()> openRecordWindow_ = [] {};
    std::unique_ptr<Pill> recordingPill_;
    std::filesystem::path historyFolder_;
    bool historyInMemory_ = false;
    bool showsHistoryAlert_ = false;
    QMetaObject::Connection activationObserver_;
    HotKeyCenter hotKeys_;
    std::unique_ptr<ProblemReports> problemReports_;
    bool subscribed_ = false;
};

} // namespace Brevitor
