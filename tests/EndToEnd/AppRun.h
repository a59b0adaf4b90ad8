#pragma once

// The harness of the road through the built application: a user's home of its own, the server
// stand-in in this process, Glanceway started as a child by fork and exec, the keys, typing and
// clicks of a user through xdotool, pictures of the whole X screen, and bounded waits on what
// the application shows and writes.

#include "BrevitorKit/Common/Image.h"
#include "BrevitorKit/History/RecoveredRecording.h"
#include "BrevitorKit/Platform/SQLite/SQLiteHistoryStore.h"
#include "support/ServerStandIn.h"
#include "support/TemporaryFolder.h"

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace Brevitor::EndToEnd {

using namespace std::chrono_literals;

// Why the road can't run here (no window manager's display, no sound server, no built
// application), or nothing when it can.
std::optional<std::string> missingServices();

// Waits until `condition` holds, looking every 50 ms; false when `bound` passed first.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds bound);

// A user's home of one run: HOME with XDG_CONFIG_HOME, XDG_DATA_HOME and XDG_CACHE_HOME inside
// it, and a private XDG_RUNTIME_DIR (0700). Removed with everything in it when it goes.
class AppHome {
public:
    AppHome();

    const std::filesystem::path& home() const { return home_; }
    std::filesystem::path configFolder() const { return home_ / ".config"; }
    std::filesystem::path dataFolder() const { return home_ / ".local" / "share"; }
    std::filesystem::path cacheFolder() const { return home_ / ".cache"; }
    std::filesystem::path runtimeFolder() const { return folder_ / "runtime"; }

    // Where Glanceway keeps its settings, history, pictures, journal and frames.
    std::filesystem::path settingsFile() const;
    std::filesystem::path historyFolder() const;
    std::filesystem::path storeFile() const { return historyFolder() / "History.store"; }
    std::filesystem::path picturesFolder() const { return historyFolder() / "Pictures"; }
    std::filesystem::path journalFile() const;
    std::filesystem::path framesFolder() const;

    // The settings file holds these keys (merged over what it holds), as if chosen earlier.
    void writeSettings(const std::string& jsonObject) const;
    // The settings file's text; empty when there is none.
    std::string settings() const;

    // The store, opened once Glanceway has quit. Throws what the store throws.
    std::unique_ptr<BrevitorKit::SQLiteHistoryStore> openStore() const;
    // The entries the store holds now, read over a read-only connection of its own while
    // Glanceway may still run; none when the file can't be read yet.
    std::optional<std::int64_t> storedEntryCount() const;
    // The recovery journal as it is on disk now, read without touching the file or its folder;
    // none when there is none or it does not read.
    std::optional<BrevitorKit::RecoveredRecording> readJournal() const;
    // The folders left in the private frames folder.
    std::vector<std::filesystem::path> frameFolders() const;

private:
    BrevitorKit::Testing::TemporaryFolder folder_;
    std::filesystem::path home_;
};

// The server stand-in with every path answered as a whole recording needs, the summary
// written from what the completion's document read on screen.
struct StandIn {
    static constexpr const char* accountKey = "end-to-end-key";

    StandIn();
    // The requests to that path, in order.
    std::vector<BrevitorKit::Testing::RecordedRequest> requestsTo(const std::string& path) const;
    // The summaries it wrote, in order.
    std::vector<std::string> summaries() const;

    BrevitorKit::Testing::ServerStandIn server;
    // How long each completion waits before its answer (so the finishing view can be seen).
    std::atomic<int> completionDelayMilliseconds {0};

private:
    mutable std::mutex mutex_;
    std::vector<std::string> summaries_;
};

// The summary of a recording document: an "In short:" line and one chapter at each of the
// first three slides it read on screen ("[0:07] On screen: Hiring Plan · …"), at the time they
// were read; the slide show's first three at 0:00, 0:05 and 0:10 when it read none.
std::string chaptersSummary(const std::string& document = {});
// The title of the summary's first chapter, which the entry takes as its own.
std::string firstChapterTitle(const std::string& summary = chaptersSummary());

// Glanceway started by fork and exec (never through a shell) in its own process group, with an
// environment built for it alone: the home's folders, this process's DISPLAY, sound server and
// session bus, BREVITOR_SERVER_URL at the stand-in, the account key when `key` is set, and no
// BREVITOR_TEST_HOST. Its output goes to a log file in the home. Killed when it goes, if still
// running.
class AppRun {
public:
    struct Options {
        bool licenseKey = true;
        // More "NAME=value" entries.
        std::vector<std::string> environment;
    };

    AppRun(const AppHome& home, const StandIn& standIn, Options options);
    AppRun(const AppHome& home, const StandIn& standIn);
    ~AppRun();
    AppRun(const AppRun&) = delete;
    AppRun& operator=(const AppRun&) = delete;

    pid_t pid() const { return pid_; }
    bool running();
    // Waits for it to end; its exit status (or -signal), none when `bound` passed first.
    std::optional<int> waitForExit(std::chrono::milliseconds bound = 10s);
    // Kills it at once, as a crash would, and reaps it.
    void kill();
    // Its peak resident memory so far (VmHWM) in KiB; none once it ended.
    std::optional<long> peakResidentKiB() const;
    // Processes of its process group still alive (its children, grandchildren).
    std::vector<pid_t> leftProcesses() const;
    // What it wrote to its output and error output.
    std::string log() const;
    std::chrono::steady_clock::time_point startedAt() const { return started_; }

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
    std::filesystem::path log_;
    std::chrono::steady_clock::time_point started_;
};

// The user at the keyboard and mouse of the X server that DISPLAY names, through xdotool.
namespace User {

// Visible windows whose name matches the regular expression (xdotool's), in stacking order.
std::vector<std::uint32_t> windowsNamed(const std::string& pattern);
// The first visible window so named for which `accept` holds (every one when not given);
// none when `bound` passed first.
std::optional<std::uint32_t> waitForWindow(const std::string& pattern, std::chrono::milliseconds bound = 15s,
    const std::function<bool(std::uint32_t)>& accept = {});
// Waits until no visible window so named is left.
bool waitForNoWindow(const std::string& pattern, std::chrono::milliseconds bound = 15s);

struct Geometry {
    int x = 0, y = 0, width = 0, height = 0;
};
std::optional<Geometry> geometry(std::uint32_t window);
std::string windowName(std::uint32_t window);
std::optional<std::uint32_t> activeWindow();

// Glanceway's windows: the main window and the pill share its name; the pill is the small one.
inline constexpr const char* glancewayName = "^Glanceway$";
bool isPill(std::uint32_t window);
bool isMainWindow(std::uint32_t window);
std::optional<std::uint32_t> waitForMainWindow(std::chrono::milliseconds bound = 15s);
std::optional<std::uint32_t> waitForPill(std::chrono::milliseconds bound = 15s);

// Brings the window forward with the keyboard's focus and waits until it has it.
bool activate(std::uint32_t window);
// Presses keys in xdotool's names ("Return", "ctrl+q", "shift+ctrl+y") on the focused window.
void key(const std::string& keys);
void type(const std::string& text);
// Clicks at (x, y) in the window's coordinates.
void click(std::uint32_t window, int x, int y);


// Where the word (letter case aside) shows in the window as it looks on screen, read by
// Tesseract: the middle of its first match, in the window's coordinates; none when it shows
// nowhere. `at` takes the match of that number, counting from 0, top to bottom.
std::optional<std::pair<int, int>> findWord(std::uint32_t window, const std::string& word, std::size_t at = 0);
// Everything Tesseract reads in the window as it looks on screen.
std::string textOf(std::uint32_t window);
// Waits until the window shows the word.
bool waitForWord(std::uint32_t window, const std::string& word, std::chrono::milliseconds bound = 15s);
// Clicks the word where it shows; false when it shows nowhere.
bool clickWord(std::uint32_t window, const std::string& word, std::size_t at = 0);

} // namespace User

// A picture of the whole X screen saved as build/screenshots/e2e-NN-<step>.png, NN counting the
// pictures of this program; for a person to look at, never compared.
std::filesystem::path screenshot(const std::string& step);

// A kept picture decoded as JPEG; none when the file is not one.
std::optional<BrevitorKit::Image> decodeJPEG(const std::filesystem::path& file);
// The text Tesseract reads in the picture, its lines joined by line feeds.
std::string readText(const BrevitorKit::Image& picture);

// Prints a figure of the run (a road's wall time, the application's peak memory).
void printFigure(const std::string& what, const std::string& value);

} // namespace Brevitor::EndToEnd
