/*
 * Runs the built application as a separate process and drives it from outside, as a user would.
 * AppHome lays out a private home folder and reads back what the application stored there, StandIn
 * answers its server requests, and AppRun starts it with an environment made from both, then
 * watches, kills or reaps it. The User functions find windows and send input through xdotool, and
 * read the screen by grabbing pixels over xcb and passing them to Tesseract. As the application
 * works on its own schedule, results are mostly polled for with waitUntil.
 */
#include "AppRun.h"

#include "BrevitorKit/History/RecoveryJournal.h"
#include "BrevitorKit/Platform/TextRecognition/TesseractEngine.h"
#include "BrevitorKit/Platform/TextRecognition/TextRecognizer.h"
#include "support/ChildProcess.h"
#include "support/RoadAnswers.h"
#include "support/SlideShow.h"
#include "support/X11TestWindow.h"

#include <QImage>

#include <nlohmann/json.hpp>
#include <sqlite3.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>
#include <turbojpeg.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace Brevitor::EndToEnd {

namespace fs = std::filesystem;
using BrevitorKit::Testing::RecordedRequest;
using BrevitorKit::Testing::runProgram;
using BrevitorKit::Testing::SlideShow;

namespace {

// A variable that is set but empty counts as unset, so AppRun does not hand it on either.
std::optional<std::string> environmentValue(const char* name)
{
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') return std::nullopt;
    return std::string(value);
}

// A file that cannot be opened reads as an empty string; readJournal and leftProcesses rely on
// this for files that may vanish.
std::string readFile(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// What xdotool printed; none when it failed.
std::optional<std::string> xdotool(const std::vector<std::string>& arguments)
{
    std::vector<std::string> command = {"xdotool"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    std::string output;
    const int status = runProgram(command, [&](const char* bytes, std::size_t count) { output.append(bytes, count); });
    if (status != 0) return std::nullopt;
    return output;
}

// Expects one decimal id per line and skips blank lines; other text makes stoul throw.
std::vector<std::uint32_t> windowIds(const std::string& text)
{
    std::vector<std::uint32_t> ids;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty()) ids.push_back(std::uint32_t(std::stoul(line)));
    return ids;
}

// A picture of the window's area of the X screen (of the root window, so what lies over it
// shows too) as 32-bit pixels, 0x00RRGGBB, row by row.
struct ScreenPicture {
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;
};

// Without a window the whole screen is taken. A window is cut off at the right and bottom edges:
// 300 pixels wide at x = 1800 on a screen of 1920 gives a width of 120. Nothing is returned if no
// part is left or the server refuses a request.
std::optional<ScreenPicture> grab(std::optional<std::uint32_t> window)
{
    auto* connection = xcb_connect(nullptr, nullptr);
    // xcb_connect returns an object even when it fails, so the error is asked for separately and
    // the object must be released in that case too.
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return std::nullopt;
    }
    auto* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    int x = 0, y = 0, width = screen->width_in_pixels, height = screen->height_in_pixels;
    if (window) {
        auto* geometry = xcb_get_geometry_reply(connection, xcb_get_geometry(connection, *window), nullptr);
        // The geometry's own x and y are relative to the parent, which under a window manager is
        // often a frame. Translating the window's corner to the root gives its place on the
        // screen.
        auto* place = xcb_translate_coordinates_reply(
            connection, xcb_translate_coordinates(connection, *window, screen->root, 0, 0), nullptr);
        if (geometry && place) {
            x = std::max(0, int(place->dst_x));
            y = std::max(0, int(place->dst_y));
            width = std::min(int(geometry->width), screen->width_in_pixels - x);
            height = std::min(int(geometry->height), screen->height_in_pixels - y);
        }
        std::free(geometry);
        std::free(place);
        if (!geometry || !place || width <= 0 || height <= 0) {
            xcb_disconnect(connection);
            return std::nullopt;
        }
    }
    ScreenPicture picture {width, height, std::vector<std::uint32_t>(std::size_t(width) * std::size_t(height))};
    // In strips, so no reply passes the server's request limit.
    const int strip = std::max(1, int(4000000 / (std::size_t(width) * 4)));
    for (int top = 0; top < height; top += strip) {
        const int rows = std::min(strip, height - top);
        auto* reply = xcb_get_image_reply(connection,
            xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, std::int16_t(x), std::int16_t(y + top),
                std::uint16_t(width), std::uint16_t(rows), ~0u),
            nullptr);
        // A screen that uses fewer than 32 bits per pixel sends less data; stopping here keeps the
        // copy below from reading past the reply.
        if (!reply || xcb_get_image_data_length(reply) < width * rows * 4) {
            std::free(reply);
            xcb_disconnect(connection);
            return std::nullopt;
        }
        std::memcpy(picture.pixels.data() + std::size_t(top) * std::size_t(width), xcb_get_image_data(reply),
            std::size_t(width) * std::size_t(rows) * 4);
        std::free(reply);
    }
    xcb_disconnect(connection);
    // The top byte carries no colour and its content is not defined, so it is cleared to give the
    // form ScreenPicture promises.
    for (auto& pixel : picture.pixels)
        pixel &= 0xffffff;
    return picture;
}

// Shared by the whole process, so the numbers run on from one test to the next and the files sort
// in the order they were taken.
std::atomic<int> screenshotCount {0};

} // namespace

// Gives the first reason why these tests cannot run here, or nothing when they can.
std::optional<std::string> missingServices()
{
    if (!environmentValue("BREVITOR_WM_DISPLAY"))
        return "BREVITOR_WM_DISPLAY is not set: no display that a window manager manages (scripts/test starts one)";
    if (const auto missing = BrevitorKit::Testing::missingXServer()) return missing;
    if (const auto missing = BrevitorKit::Testing::missingSoundServer()) return missing;
    if (!fs::exists(BREVITOR_APPLICATION_PATH)) return std::string("the application is not built");
    if (runProgram({"xdotool", "version"}) != 0) return std::string("xdotool is not installed");
    return std::nullopt;
}

// The condition is tried before the clock is read, so it runs at least once even with a bound of
// zero, and once more after the last sleep. The wait can overrun the bound by one pause and the
// time the condition itself takes.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds bound)
{
    const auto end = std::chrono::steady_clock::now() + bound;
    for (;;) {
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(50ms);
    }
}

// home_ is built from folder_, so folder_ has to be declared first in the class: members are
// initialised in the order of their declaration.
AppHome::AppHome()
    : home_(folder_ / "home")
{
    for (const auto& folder : {configFolder(), dataFolder(), cacheFolder(), runtimeFolder()})
        fs::create_directories(folder);
    // The XDG rules ask for a runtime folder that only its owner can enter, whatever the umask
    // left.
    fs::permissions(runtimeFolder(), fs::perms::owner_all, fs::perm_options::replace);
}

// These paths must agree with where the application looks under the XDG folders that AppRun passes
// to it.
fs::path AppHome::settingsFile() const { return configFolder() / (std::string(BREVITOR_APP_ID) + ".json"); }
fs::path AppHome::historyFolder() const { return dataFolder() / BREVITOR_APP_ID; }
fs::path AppHome::journalFile() const { return historyFolder() / BrevitorKit::RecoveryJournal::fileName; }
fs::path AppHome::framesFolder() const { return cacheFolder() / BREVITOR_APP_ID / "frames"; }

// Merges at the top level: {"a":1,"b":2} updated with {"b":3} becomes {"a":1,"b":3}. A nested
// object is replaced whole, not merged.
void AppHome::writeSettings(const std::string& jsonObject) const
{
    nlohmann::json settings = nlohmann::json::object();
    if (fs::exists(settingsFile())) settings = nlohmann::json::parse(readFile(settingsFile()));
    settings.update(nlohmann::json::parse(jsonObject));
    // The stream is a temporary, so the file is written out and closed by the end of this
    // statement, before its permissions are set.
    std::ofstream(settingsFile()) << settings.dump(2);
    fs::permissions(settingsFile(), fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
}

std::string AppHome::settings() const { return readFile(settingsFile()); }

std::unique_ptr<BrevitorKit::SQLiteHistoryStore> AppHome::openStore() const
{
    return BrevitorKit::SQLiteHistoryStore::onDisk(storeFile());
}

// Counts over its own read-only connection, so asking neither creates a store nor changes one. The
// result is empty if the file is missing, cannot be opened or has no such table yet, which differs
// from a count of 0.
std::optional<std::int64_t> AppHome::storedEntryCount() const
{
    if (!fs::exists(storeFile())) return std::nullopt;
    sqlite3* database = nullptr;
    std::optional<std::int64_t> count;
    if (sqlite3_open_v2(storeFile().c_str(), &database, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        // The application may be writing at this moment; wait up to two seconds for its lock
        // instead of failing at once.
        sqlite3_busy_timeout(database, 2000);
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(database, "SELECT count(*) FROM HistoryRecord", -1, &statement, nullptr) == SQLITE_OK
            && sqlite3_step(statement) == SQLITE_ROW)
            count = sqlite3_column_int64(statement, 0);
        sqlite3_finalize(statement);
    }
    // SQLite usually hands out a connection even when opening fails, so it is closed on both
    // paths.
    sqlite3_close(database);
    return count;
}

// A missing, empty or half-written journal gives nothing instead of throwing, so a test can poll
// this while the application is running.
std::optional<BrevitorKit::RecoveredRecording> AppHome::readJournal() const
{
    try {
        const auto text = readFile(journalFile());
        if (text.empty()) return std::nullopt;
        return nlohmann::json::parse(text).get<BrevitorKit::RecoveredRecording>();
    } catch (...) {
        return std::nullopt;
    }
}

std::vector<fs::path> AppHome::frameFolders() const
{
    std::vector<fs::path> folders;
    std::error_code error;
    // The error code versions are used because the folder may not exist yet, or may change during
    // the walk; either ends the loop with what was found so far.
    for (fs::directory_iterator it(framesFolder(), error), end; !error && it != end; it.increment(error))
        folders.push_back(it->path());
    return folders;
}

StandIn::StandIn()
{
    server.start();
    Brevitor::Testing::answerRecordings(server);
    // The handler keeps a pointer to this object, so the object must stay where it is while the
    // server can still call it. The delay is read for each request, which lets a test change it
    // midway.
    server.respond("POST", "/v1/complete", [this](const RecordedRequest& request) {
        // With exceptions turned off, a body that is not JSON gives a discarded value; it is no
        // object, so the summary is made from an empty text.
        const auto body = nlohmann::json::parse(request.body, nullptr, false);
        const auto summary = chaptersSummary(body.is_object() && body.contains("text") && body["text"].is_string()
                ? body["text"].get<std::string>()
                : "");
        {
            // The lock covers only the list, which summaries() copies under the same mutex.
            std::lock_guard lock(mutex_);
            summaries_.push_back(summary);
        }
        return BrevitorKit::Testing::StandInReply::json(200, {{"text", summary}})
            .after(std::chrono::milliseconds(completionDelayMilliseconds.load()));
    });
}

std::vector<RecordedRequest> StandIn::requestsTo(const std::string& path) const
{
    std::vector<RecordedRequest> found;
    for (auto& request : server.requests())
        if (request.path == path) found.push_back(std::move(request));
    return found;
}

std::vector<std::string> StandIn::summaries() const
{
    std::lock_guard lock(mutex_);
    return summaries_;
}

// Builds a predictable summary from up to three different slide titles. From "[0:05] On screen:
// Roadmap · - hiring" it takes the time "[0:05]" and the title "Roadmap", and adds the paragraph
// "[0:05] Roadmap - what the slide said". firstChapterTitle reads this layout back, so the two
// must change together.
std::string chaptersSummary(const std::string& document)
{
    // "[m:ss] On screen: Title · - bullet · - bullet"
    std::vector<std::pair<std::string, std::string>> chapters;
    std::istringstream lines(document);
    const std::string marker = "] On screen: ";
    for (std::string line; std::getline(lines, line) && chapters.size() < 3;) {
        const auto at = line.find(marker);
        if (!line.starts_with("[") || at == std::string::npos) continue;
        auto title = line.substr(at + marker.size());
        title = title.substr(0, title.find(" \u00b7"));
        // A slide that shows up again keeps only its first time and does not use up one of the
        // three places.
        if (title.empty()
            || std::ranges::any_of(chapters, [&](const auto& chapter) { return chapter.second == title; }))
            continue;
        chapters.emplace_back(line.substr(0, at + 1), title);
    }
    // A document without usable titles gets the first three slides at [0:00], [0:05] and [0:10];
    // the extra zero pads the first two. The show must have at least three slides for this.
    if (chapters.empty())
        for (std::size_t i = 0; i < 3; ++i)
            chapters.emplace_back(
                "[0:" + std::string(i < 2 ? "0" : "") + std::to_string(i * 5) + "]", SlideShow::slides()[i].title);
    std::string summary = "In short: The quarterly review went over sales, the roadmap and hiring.";
    for (const auto& [time, title] : chapters)
        summary += "\n\n" + time + " " + title + " - what the slide said";
    return summary;
}

// Takes what lies between the time and the first " - " after it, and gives an empty string if the
// summary has no chapter.
std::string firstChapterTitle(const std::string& summary)
{
    const auto open = summary.find("\n\n[");
    if (open == std::string::npos) return {};
    const auto start = summary.find("] ", open) + 2;
    return summary.substr(start, summary.find(" - ", start) - start);
}

AppRun::AppRun(const AppHome& home, const StandIn& standIn)
    : AppRun(home, standIn, Options {})
{
}

AppRun::AppRun(const AppHome& home, const StandIn& standIn, Options options)
    : log_(home.home().parent_path() / ("glanceway-" + std::to_string(std::rand()) + ".log"))
{
    // The child gets this list and nothing else from the test's environment, so the home folder
    // and settings of whoever runs the tests stay out of it.
    std::vector<std::string> environment = {
        "HOME=" + home.home().string(),
        "XDG_CONFIG_HOME=" + home.configFolder().string(),
        "XDG_DATA_HOME=" + home.dataFolder().string(),
        "XDG_CACHE_HOME=" + home.cacheFolder().string(),
        "XDG_RUNTIME_DIR=" + home.runtimeFolder().string(),
        "BREVITOR_SERVER_URL=" + standIn.server.baseURL(),
    };
    // What reaches the test's display, sound server and session bus, and what finds programs.
    for (const char* name : {"DISPLAY", "PULSE_SERVER", "PULSE_COOKIE", "DBUS_SESSION_BUS_ADDRESS", "PATH", "LANG",
             "LC_ALL", "OMP_THREAD_LIMIT", "QT_SCALE_FACTOR"})
        if (const auto value = environmentValue(name)) environment.push_back(std::string(name) + "=" + *value);
    if (options.licenseKey) environment.push_back(std::string("BREVITOR_LICENSE_KEY=") + StandIn::accountKey);
    environment.insert(environment.end(), options.environment.begin(), options.environment.end());

    // envp points into the strings of environment, which must not change from here on. Both are
    // finished before the fork, because a child forked from a process with several threads should
    // do little more than system calls until it runs the new program.
    std::vector<char*> envp;
    for (auto& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string program = BREVITOR_APPLICATION_PATH;
    char* argv[] = {program.data(), nullptr};

    // Both files close themselves on exec, but the copies dup2 makes do not inherit that flag: the
    // application keeps its three standard streams and not these two descriptors.
    const int output = ::open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int input = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    started_ = std::chrono::steady_clock::now();
    pid_ = ::fork();
    if (pid_ == 0) {
        // Its own process group: whatever it starts can be found by the group afterwards.
        ::setpgid(0, 0);
        ::dup2(input, 0);
        if (output >= 0) {
            ::dup2(output, 1);
            ::dup2(output, 2);
        }
        ::execve(argv[0], argv, envp.data());
        ::_exit(127);
    }
    // Parent and child both set the group, so it exists whichever of them runs first; the second
    // call changes nothing.
    if (pid_ > 0) ::setpgid(pid_, pid_);
    ::close(output);
    ::close(input);
    if (pid_ < 0) throw std::runtime_error(std::string("could not start Glanceway: ") + std::strerror(errno));
}

AppRun::~AppRun()
{
    if (running()) kill();
}

// Also reaps the process: the first call after it has ended stores the status. From then on
// waitpid is not called again, since the system may give the number to another process.
bool AppRun::running()
{
    if (status_ || pid_ <= 0) return false;
    int status = 0;
    const pid_t ended = ::waitpid(pid_, &status, WNOHANG);
    if (ended == 0) return true;
    // An exit code is kept as it is and a signal as its negative number: exit(3) gives 3, SIGKILL
    // gives -9. A failed waitpid is recorded as -1.
    status_ = ended == pid_ ? (WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status)) : -1;
    return false;
}

// Running out of time gives nothing and leaves the process running.
std::optional<int> AppRun::waitForExit(std::chrono::milliseconds bound)
{
    if (!waitUntil([&] { return !running(); }, bound)) return std::nullopt;
    return status_;
}

// Asking running() first means that no signal goes to a process already reaped. SIGKILL cannot be
// caught, so the application gets no chance to tidy up, and the wait that follows is short.
void AppRun::kill()
{
    if (!running()) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    if (::waitpid(pid_, &status, 0) == pid_) status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

// VmHWM is the kernel's high-water mark of resident memory. The line reads like "VmHWM:   51200
// kB": 6 is the length of the label, and stol skips the blanks and stops at the unit. A process
// that has ended has no such line, so ask while it runs.
std::optional<long> AppRun::peakResidentKiB() const
{
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
    return std::nullopt;
}

// Looks through /proc for processes that share the application's group or have it as their parent;
// the application itself is not listed. A process that ends during the walk reads as an empty stat
// file and is passed over.
std::vector<pid_t> AppRun::leftProcesses() const
{
    std::vector<pid_t> left;
    std::error_code error;
    for (fs::directory_iterator it("/proc", error), end; !error && it != end; it.increment(error)) {
        const auto name = it->path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        const pid_t pid = pid_t(std::stol(name));
        if (pid == pid_ && status_) continue;
        // The fields after the command's closing parenthesis: state, parent, process group.
        const auto stat = readFile(it->path() / "stat");
        // The command may itself contain blanks and parentheses, as in "71 (a) b) S 70 70", so the
        // search for its end starts from the back.
        const auto close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream fields(stat.substr(close + 1));
        std::string state;
        long parent = 0, group = 0;
        fields >> state >> parent >> group;
        // A dead child of the test process is only waiting to be reaped here, not still running.
        if (state == "Z" && parent == ::getpid()) continue;
        if (pid != pid_ && (group == pid_ || parent == pid_)) left.push_back(pid);
    }
    return left;
}

std::string AppRun::log() const { return readFile(log_); }

namespace User {

// A search that fails and one that finds nothing both come back as an empty list.
std::vector<std::uint32_t> windowsNamed(const std::string& pattern)
{
    const auto found = xdotool({"search", "--onlyvisible", "--name", pattern});
    return found ? windowIds(*found) : std::vector<std::uint32_t> {};
}

// Searches again on each round, so a window that appears later is found too. Without an accept
// function the first match will do.
std::optional<std::uint32_t> waitForWindow(
    const std::string& pattern, std::chrono::milliseconds bound, const std::function<bool(std::uint32_t)>& accept)
{
    std::optional<std::uint32_t> found;
    waitUntil(
        [&] {
            for (const auto window : windowsNamed(pattern))
                if (!accept || accept(window)) {
                    found = window;
                    return true;
                }
            return false;
        },
        bound);
    return found;
}

bool waitForNoWindow(const std::string& pattern, std::chrono::milliseconds bound)
{
    return waitUntil([&] { return windowsNamed(pattern).empty(); }, bound);
}

// The shell form prints lines such as WIDTH=420; names not listed below are ignored and missing
// ones leave their field as it was.
std::optional<Geometry> geometry(std::uint32_t window)
{
    const auto shell = xdotool({"getwindowgeometry", "--shell", std::to_string(window)});
    if (!shell) return std::nullopt;
    Geometry found;
    std::istringstream lines(*shell);
    for (std::string line; std::getline(lines, line);) {
        const auto equals = line.find('=');
        if (equals == std::string::npos) continue;
        const auto name = line.substr(0, equals);
        const int value = std::atoi(line.c_str() + equals + 1);
        if (name == "X") found.x = value;
        if (name == "Y") found.y = value;
        if (name == "WIDTH") found.width = value;
        if (name == "HEIGHT") found.height = value;
    }
    return found;
}

std::string windowName(std::uint32_t window)
{
    auto name = xdotool({"getwindowname", std::to_string(window)}).value_or("");
    while (!name.empty() && name.back() == '\n')
        name.pop_back();
    return name;
}

std::optional<std::uint32_t> activeWindow()
{
    const auto found = xdotool({"getactivewindow"});
    if (!found) return std::nullopt;
    const auto ids = windowIds(*found);
    if (ids.empty()) return std::nullopt;
    return ids.front();
}

// The pill and the main window are looked up by the same name and told apart by height alone: 199
// is a pill, 200 a main window. A window that has gone is neither, as it has no geometry.
bool isPill(std::uint32_t window)
{
    const auto frame = geometry(window);
    return frame && frame->height < 200;
}

bool isMainWindow(std::uint32_t window)
{
    const auto frame = geometry(window);
    return frame && frame->height >= 200;
}

std::optional<std::uint32_t> waitForMainWindow(std::chrono::milliseconds bound)
{
    return waitForWindow(glancewayName, bound, isMainWindow);
}

std::optional<std::uint32_t> waitForPill(std::chrono::milliseconds bound)
{
    return waitForWindow(glancewayName, bound, isPill);
}

bool activate(std::uint32_t window)
{
    // The window manager may hand the focus on to a window that maps meanwhile: asked again
    // until it stays.
    return waitUntil(
        [&] {
            if (activeWindow() == window) return true;
            xdotool({"windowactivate", std::to_string(window)});
            // Each request gets half a second to take effect before it is repeated, within five
            // seconds in all.
            return waitUntil([&] { return activeWindow() == window; }, 500ms);
        },
        5s);
}

void key(const std::string& keys) { xdotool({"key", "--clearmodifiers", keys}); }

void type(const std::string& text) { xdotool({"type", "--delay", "40", text}); }

// The position is relative to the window's corner, as findWord returns it. The click goes to
// whatever lies under the pointer, so the window must not be covered there.
void click(std::uint32_t window, int x, int y)
{
    xdotool({"mousemove", "--window", std::to_string(window), std::to_string(x), std::to_string(y)});
    xdotool({"click", "1"});
}

namespace {

BrevitorKit::Image asImage(const ScreenPicture& picture)
{
    // 0x00RRGGBB in memory order is BGRX.
    return BrevitorKit::Image::copying(picture.width, picture.height, std::size_t(picture.width) * 4,
        reinterpret_cast<const std::uint8_t*>(picture.pixels.data()));
}

struct Word {
    std::string text;
    int x = 0, y = 0;
};

// The words read, top to bottom; the picture is read at twice its size, as small interface text
// reads better so.
std::vector<Word> wordsOf(std::uint32_t window)
{
    const auto picture = grab(window);
    if (!picture) return {};
    ScreenPicture doubled {picture->width * 2, picture->height * 2, {}};
    doubled.pixels.resize(std::size_t(doubled.width) * std::size_t(doubled.height));
    // Plain doubling: each pixel fills a block of two by two, so (5, 3) is copied from (2, 1).
    for (int y = 0; y < doubled.height; ++y)
        for (int x = 0; x < doubled.width; ++x)
            doubled.pixels[std::size_t(y) * std::size_t(doubled.width) + std::size_t(x)]
                = picture->pixels[std::size_t(y / 2) * std::size_t(picture->width) + std::size_t(x / 2)];
    auto& engine = BrevitorKit::TesseractEngine::forThisThread();
    BrevitorKit::TesseractEngine::recognize(engine, asImage(doubled), {});
    std::vector<Word> words;
    std::unique_ptr<tesseract::ResultIterator> it(engine.GetIterator());
    if (it) {
        do {
            std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_WORD));
            int left = 0, top = 0, right = 0, bottom = 0;
            // In a do-while loop, continue jumps to the condition, so a word without text or box
            // is skipped and the iterator still moves on.
            if (!text || !it->BoundingBox(tesseract::RIL_WORD, &left, &top, &right, &bottom)) continue;
            // Half the sum of the edges is the centre, and halving again undoes the doubling:
            // edges at 100 and 140 give 60 in the window.
            words.push_back({text.get(), (left + right) / 4, (top + bottom) / 4});
        } while (it->Next(tesseract::RIL_WORD));
    }
    // The engine belongs to the thread and is used again, so this picture and its results are
    // dropped.
    engine.Clear();
    return words;
}

std::string lowered(std::string text)
{
    // The cast is needed because tolower is undefined for negative values, which bytes outside
    // ASCII have where char is signed.
    for (auto& c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

} // namespace

// Compares without regard to case and returns the centre of the match, relative to the window. at
// counts matches from 0 in reading order, so 1 picks the second.
std::optional<std::pair<int, int>> findWord(std::uint32_t window, const std::string& word, std::size_t at)
{
    const auto wanted = lowered(word);
    std::size_t seen = 0;
    for (const auto& found : wordsOf(window)) {
        auto text = lowered(found.text);
        // Punctuation that sticks to a word.
        while (!text.empty() && std::ispunct(static_cast<unsigned char>(text.back())))
            text.pop_back();
        while (!text.empty() && std::ispunct(static_cast<unsigned char>(text.front())))
            text.erase(0, 1);
        // The count goes up only for words that match, since the right side is not evaluated
        // otherwise.
        if (text == wanted && seen++ == at) return std::pair {found.x, found.y};
    }
    return std::nullopt;
}

std::string textOf(std::uint32_t window)
{
    std::string text;
    for (const auto& word : wordsOf(window))
        text += word.text + " ";
    return text;
}

// Each round grabs and reads the window anew, so the wait can exceed the bound by the time of one
// reading.
bool waitForWord(std::uint32_t window, const std::string& word, std::chrono::milliseconds bound)
{
    return waitUntil([&] { return findWord(window, word).has_value(); }, bound);
}

// Reads the window once and does not wait, so the word has to be on the screen already.
bool clickWord(std::uint32_t window, const std::string& word, std::size_t at)
{
    const auto place = findWord(window, word, at);
    if (!place) return false;
    click(window, place->first, place->second);
    return true;
}

} // namespace User

// Takes the whole screen and names the file after a running number and the step, such as
// e2e-07-open.png. A failure is only reported on the error stream and the path is returned all the
// same, so a missing picture does not fail a test.
fs::path screenshot(const std::string& step)
{
    const fs::path folder = BREVITOR_SCREENSHOTS_DIR;
    fs::create_directories(folder);
    const int number = ++screenshotCount;
    const auto file
        = folder / ("e2e-" + std::string(number < 10 ? "0" : "") + std::to_string(number) + "-" + step + ".png");
    const auto picture = grab(std::nullopt);
    if (!picture) {
        std::cerr << "no picture of the screen for " << file << "\n";
        return file;
    }
    // QImage uses these pixels without copying them, so picture has to live until the image is
    // saved.
    const QImage image(reinterpret_cast<const uchar*>(picture->pixels.data()), picture->width, picture->height,
        picture->width * 4, QImage::Format_RGB32);
    if (!image.save(QString::fromStdString(file.string()), "PNG")) std::cerr << "could not save " << file << "\n";
    return file;
}

std::optional<BrevitorKit::Image> decodeJPEG(const fs::path& file)
{
    const auto bytes = readFile(file);
    tjhandle decoder = tjInitDecompress();
    int width = 0, height = 0, subsampling = 0, colours = 0;
    std::optional<BrevitorKit::Image> picture;
    auto* data = reinterpret_cast<unsigned char*>(const_cast<char*>(bytes.data()));
    // The bytes FF D8 open every JPEG file. Checking them and the size first turns an empty or
    // foreign file away before the decoder sees it.
    if (bytes.size() > 2 && static_cast<unsigned char>(bytes[0]) == 0xff && static_cast<unsigned char>(bytes[1]) == 0xd8
        && tjDecompressHeader3(decoder, data, bytes.size(), &width, &height, &subsampling, &colours) == 0 && width > 0
        && height > 0) {
        std::vector<std::uint8_t> pixels(std::size_t(width) * std::size_t(height) * 4);
        if (tjDecompress2(decoder, data, bytes.size(), pixels.data(), width, width * 4, height, TJPF_BGRA, 0) == 0)
            picture.emplace(width, height, std::size_t(width) * 4, std::move(pixels));
    }
    tjDestroy(decoder);
    return picture;
}

std::string readText(const BrevitorKit::Image& picture)
{
    std::string text;
    // Lines for which the recognizer offers no candidate are left out.
    for (const auto& line : BrevitorKit::TextRecognizer::recognize(picture))
        if (line.candidate) text += line.candidate->string + "\n";
    return text;
}

void printFigure(const std::string& what, const std::string& value)
{
    // endl flushes, so the figure is in the output even if the test process dies right after.
    std::cout << "[ figure   ] " << what << ": " << value << std::endl;
}

} // namespace Brevitor::EndToEnd
