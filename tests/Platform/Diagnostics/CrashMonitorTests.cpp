#include "BrevitorKit/Diagnostics/Diagnostics.h"
#include "BrevitorKit/Platform/Diagnostics/CrashMonitor.h"
#include "BrevitorKit/Platform/Diagnostics/DiagnosticRecords.h"
#include "support/ChildProcess.h"
#include "support/FileConditions.h"
#include "support/FileContents.h"
#include "support/TemporaryFolder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace BrevitorKit;
using namespace BrevitorKit::Testing;
namespace fs = std::filesystem;
using BrevitorKit::Testing::fileBytes;

namespace {

constexpr const char* marker = "marker-5e1f-private";

std::vector<std::string> childEnvironment()
{
    // The sanitizers keep their hands off the signals the monitor records.
    return {std::string("CRASH_CHILD_MARKER=") + marker,
        "ASAN_OPTIONS=handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:handle_abort=0:"
        "detect_leaks=0:allow_user_segv_handler=1",
        "UBSAN_OPTIONS=handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:handle_abort=0"};
}

struct Function {
    std::string module;
    std::uint64_t offset = 0;
};

std::optional<Function> parseFunction(const std::optional<std::string>& line)
{
    if (!line) return std::nullopt;
    std::istringstream stream(*line);
    Function function;
    std::string offset;
    if (!(stream >> function.module >> offset)) return std::nullopt;
    function.offset = std::stoull(offset, nullptr, 16);
    return function;
}

// Whether a top-frame line ("Module +0xff") is the function's module at an offset inside it.
bool namesFunction(const std::string& line, const Function& function)
{
    const auto cut = line.rfind(" +0x");
    if (cut == std::string::npos || line.substr(0, cut) != function.module) return false;
    const auto offset = std::stoull(line.substr(cut + 4), nullptr, 16);
    return offset >= function.offset && offset < function.offset + 0x1000;
}

std::vector<fs::path> filesIn(const fs::path& folder)
{
    std::vector<fs::path> files;
    if (!fs::exists(folder)) return files;
    for (const auto& entry : fs::directory_iterator(folder))
        files.push_back(entry.path());
    return files;
}

void expectPrivate(const std::string& text)
{
    EXPECT_EQ(text.find(marker), std::string::npos);
    const char* home = std::getenv("HOME");
    if (home != nullptr && std::string(home).size() > 1) {
        EXPECT_EQ(text.find(home), std::string::npos);
    }
}

void expectBaseNames(const nlohmann::json& value)
{
    if (value.is_object()) {
        for (const auto& [key, item] : value.items()) {
            if (key == "binaryName") {
                EXPECT_EQ(item.get<std::string>().find('/'), std::string::npos) << item;
            }
            expectBaseNames(item);
        }
    } else if (value.is_array()) {
        for (const auto& item : value)
            expectBaseNames(item);
    }
}

struct FailureCase {
    const char* name;
    ChildEnd end;
    // The crash expected, if any: its signal and the start of its reason.
    std::optional<int> signal;
    std::string reason;
    int hangs = 0;
    // The failing function is the top frame (a signal where it faults), else among the top eight.
    bool topFrame = true;
};

ChildEnd killedBy(int signal) { return {false, -1, signal}; }
constexpr ChildEnd exitedCleanly {true, 0, 0};

const FailureCase failureCases[] = {
    {"null-write", killedBy(SIGSEGV), SIGSEGV, "SIGSEGV (SEGV_MAPERR)"},
    {"protected-page", killedBy(SIGSEGV), SIGSEGV, "SIGSEGV (SEGV_ACCERR)"},
    {"bus-error", killedBy(SIGBUS), SIGBUS, "SIGBUS (BUS_ADRERR)"},
    {"divide-by-zero", killedBy(SIGFPE), SIGFPE, "SIGFPE (FPE_INTDIV)"},
    {"abort", killedBy(SIGABRT), SIGABRT, "SIGABRT (SI_TKILL)", 0, false},
    {"exception", killedBy(SIGABRT), SIGABRT, "uncaught exception ChildFailure", 0, false},
    {"stack-overflow", killedBy(SIGSEGV), SIGSEGV, "SIGSEGV ("},
    {"worker-crash", killedBy(SIGSEGV), SIGSEGV, "SIGSEGV (SEGV_MAPERR)"},
    {"two-crashes", killedBy(SIGSEGV), SIGSEGV, "SIGSEGV (SEGV_MAPERR)"},
    {"hang", exitedCleanly, std::nullopt, "", 1, false},
    {"clean", exitedCleanly, std::nullopt, "", 0},
};

class CrashMonitorFailure : public ::testing::TestWithParam<FailureCase> { };

TEST_P(CrashMonitorFailure, IsReadAtTheNextLaunchWithoutPrivateData)
{
    const FailureCase& failure = GetParam();
    TemporaryFolder temporary;
    const auto folder = temporary / "state" / "diagnostics";
    Child child(BREVITOR_CRASH_CHILD, {folder.string(), failure.name, marker}, childEnvironment());
    ASSERT_TRUE(child.started());
    const auto function = parseFunction(child.readLine());
    ASSERT_TRUE(function);
    EXPECT_EQ(child.wait(), failure.end);

    const auto files = filesIn(folder);
    if (!failure.signal && failure.hangs == 0) {
        EXPECT_TRUE(files.empty());
        EXPECT_TRUE(DiagnosticRecords::take(folder).empty());
        return;
    }
    ASSERT_EQ(files.size(), 1u);
    expectPrivate(fileBytes(files[0]));

    const auto payloads = DiagnosticRecords::take(folder);
    EXPECT_TRUE(filesIn(folder).empty());
    ASSERT_EQ(payloads.size(), 1u);
    const auto& payload = payloads[0];
    ASSERT_EQ(payload.crashDiagnostics.size(), failure.signal ? 1u : 0u);
    ASSERT_EQ(payload.hangDiagnostics.size(), std::size_t(failure.hangs));

    std::string tree;
    std::string json;
    if (failure.signal) {
        const auto& crash = payload.crashDiagnostics[0];
        EXPECT_EQ(crash.exceptionType, std::nullopt);
        EXPECT_EQ(crash.signal, failure.signal);
        ASSERT_TRUE(crash.terminationReason);
        EXPECT_THAT(*crash.terminationReason, ::testing::StartsWith(failure.reason));
        tree = crash.callStackTree;
        json = crash.json;
    } else {
        const auto& hang = payload.hangDiagnostics[0];
        EXPECT_GT(hang.hangDuration, 0.4);
        tree = hang.callStackTree;
        json = hang.json;
    }

    const auto frames = Diagnostics::topFrames(tree, 8);
    ASSERT_FALSE(frames.empty());
    if (failure.topFrame) {
        EXPECT_TRUE(namesFunction(frames[0], *function))
            << frames[0] << " for " << function->module << " " << function->offset;
    } else {
        EXPECT_THAT(frames, ::testing::Contains(::testing::Truly([&](const std::string& line) {
            return namesFunction(line, *function);
        }))) << function->module;
    }

    expectPrivate(json);
    const auto parsed = nlohmann::json::parse(json);
    expectBaseNames(parsed);
    EXPECT_EQ(parsed.at("appVersion"), "9.1 (91)");
    EXPECT_EQ(parsed.at("callStackTree"), nlohmann::json::parse(tree));
}

INSTANTIATE_TEST_SUITE_P(Cases, CrashMonitorFailure, ::testing::ValuesIn(failureCases), [](const auto& info) {
    std::string name = info.param.name;
    std::erase(name, '-');
    return name;
});

TEST(CrashMonitor, LiveRunsFileIsLeftAloneAndAKilledRunLeavesNoPayload)
{
    TemporaryFolder temporary;
    const auto folder = temporary / "state" / "diagnostics";
    Child child(BREVITOR_CRASH_CHILD, {folder.string(), "wait", marker}, childEnvironment());
    ASSERT_TRUE(child.started());
    ASSERT_TRUE(parseFunction(child.readLine()));
    ASSERT_EQ(child.readLine(), "ready");

    EXPECT_EQ(modeOf(folder), mode_t(0700));
    auto files = filesIn(folder);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(modeOf(files[0]), mode_t(0600));
    EXPECT_TRUE(DiagnosticRecords::take(folder).empty());
    EXPECT_EQ(filesIn(folder), files);

    child.kill(SIGKILL);
    EXPECT_EQ(child.wait(), killedBy(SIGKILL));
    EXPECT_EQ(filesIn(folder), files);
    EXPECT_TRUE(DiagnosticRecords::take(folder).empty());
    EXPECT_TRUE(filesIn(folder).empty());
}

TEST(CrashMonitor, RefusesAFolderThatIsALinkAFileOrAnothersAndRecordsNothing)
{
    TemporaryFolder temporary;
    fs::create_directory(temporary / "real");
    fs::create_directory_symlink(temporary / "real", temporary / "link");
    std::ofstream(temporary / "file") << "x";
    fs::create_directory(temporary / "theirs");
    const bool canChangeOwner = geteuid() == 0 && chown((temporary / "theirs").c_str(), 65534, 65534) == 0;

    EXPECT_FALSE(CrashMonitor::install(temporary / "link", "1"));
    EXPECT_FALSE(CrashMonitor::install(temporary / "file", "1"));
    if (canChangeOwner) {
        EXPECT_FALSE(CrashMonitor::install(temporary / "theirs", "1"));
    }
    EXPECT_TRUE(filesIn(temporary / "real").empty());
    EXPECT_TRUE(filesIn(temporary / "theirs").empty());
    EXPECT_EQ(CrashMonitor::recordFile(), nullptr);
}

TEST(CrashMonitor, StandardFolderIsUnderTheStateHome)
{
    const auto saved = [](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
    };
    const auto stateHome = saved("XDG_STATE_HOME");
    const auto home = saved("HOME");
    setenv("HOME", "/home/someone", 1);
    setenv("XDG_STATE_HOME", "/var/state", 1);
    EXPECT_EQ(CrashMonitor::standardFolder(), fs::path("/var/state") / BREVITOR_APP_ID / "diagnostics");
    setenv("XDG_STATE_HOME", "relative", 1);
    EXPECT_EQ(CrashMonitor::standardFolder(), fs::path("/home/someone/.local/state") / BREVITOR_APP_ID / "diagnostics");
    unsetenv("XDG_STATE_HOME");
    EXPECT_EQ(CrashMonitor::standardFolder(), fs::path("/home/someone/.local/state") / BREVITOR_APP_ID / "diagnostics");
    if (stateHome) setenv("XDG_STATE_HOME", stateHome->c_str(), 1);
    if (home) setenv("HOME", home->c_str(), 1);
}

} // namespace
