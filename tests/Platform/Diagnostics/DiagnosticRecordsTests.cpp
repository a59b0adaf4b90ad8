#include "BrevitorKit/Diagnostics/Diagnostics.h"
#include "BrevitorKit/Platform/Diagnostics/DiagnosticRecords.h"
#include "BrevitorKit/Platform/Diagnostics/RecordFile.h"
#include "support/FileContents.h"
#include "support/TemporaryFolder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

using namespace BrevitorKit;
using namespace BrevitorKit::Testing;
using namespace BrevitorKit::DiagnosticRecord;
namespace fs = std::filesystem;
using BrevitorKit::Testing::fileBytes;

namespace {

void writeRecord(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

Slot slotWithFrames(Kind kind, std::initializer_list<const char*> modules)
{
    Slot slot {};
    slot.kind = std::uint32_t(kind);
    std::uint64_t offset = 0x1000;
    for (const char* module : modules) {
        Frame& frame = slot.frames[slot.frameCount++];
        frame.address = 0x7f0000000000 + offset;
        frame.offset = offset;
        copyName(frame.module, nameSize, module);
        offset += 0x100;
    }
    return slot;
}

// The bytes of a run's file that recorded a SIGSEGV and a hang of 3.5 s.
std::string recordedRun()
{
    TemporaryFolder folder;
    auto file = RecordFile::create(folder.path(), "1.4 (27)");
    Slot crash = slotWithFrames(Kind::signal, {"Glanceway", "libc.so.6", ""});
    crash.signal = SIGSEGV;
    crash.code = SEGV_MAPERR;
    crash.faultAddress = 0x10;
    file->writeCrash(crash);
    Slot hang = slotWithFrames(Kind::hang, {"libQt6Core.so.6"});
    hang.duration = 3.5;
    hang.ended = 1;
    file->writeHang(file->claimHang(), hang);
    return fileBytes(file->path());
}

Layout& layoutOf(std::string& bytes) { return *reinterpret_cast<Layout*>(bytes.data()); }

void reseal(std::string& bytes)
{
    Layout& layout = layoutOf(bytes);
    layout.header.checksum = checksum(layout.header);
    layout.crash.checksum = checksum(layout.crash);
    for (auto& hang : layout.hangs)
        hang.checksum = checksum(hang);
}

TEST(DiagnosticRecords, DecodesACrashAndAHangIntoTheTreeTopFramesReads)
{
    const auto payload = DiagnosticRecords::decode(recordedRun());
    ASSERT_TRUE(payload);
    ASSERT_EQ(payload->crashDiagnostics.size(), 1u);
    ASSERT_EQ(payload->hangDiagnostics.size(), 1u);

    const auto& crash = payload->crashDiagnostics[0];
    EXPECT_EQ(crash.exceptionType, std::nullopt);
    EXPECT_EQ(crash.signal, SIGSEGV);
    EXPECT_EQ(crash.terminationReason, "SIGSEGV (SEGV_MAPERR)");
    EXPECT_EQ(Diagnostics::topFrames(crash.callStackTree, 8),
        (std::vector<std::string> {"Glanceway +0x1000", "libc.so.6 +0x1100", "? +0x1200"}));
    const auto json = nlohmann::json::parse(crash.json);
    EXPECT_EQ(json.at("signalName"), "SIGSEGV");
    EXPECT_EQ(json.at("codeName"), "SEGV_MAPERR");
    EXPECT_EQ(json.at("code"), SEGV_MAPERR);
    EXPECT_EQ(json.at("faultAddress"), "0x10");
    EXPECT_EQ(json.at("appVersion"), "1.4 (27)");
    EXPECT_TRUE(json.at("time").is_number_integer());
    EXPECT_EQ(json.at("callStackTree"), nlohmann::json::parse(crash.callStackTree));
    const auto& stack = json.at("callStackTree").at("callStacks").at(0);
    EXPECT_EQ(stack.at("threadAttributed"), true);

    const auto& hang = payload->hangDiagnostics[0];
    EXPECT_DOUBLE_EQ(hang.hangDuration, 3.5);
    EXPECT_EQ(Diagnostics::topFrames(hang.callStackTree, 8), (std::vector<std::string> {"libQt6Core.so.6 +0x1000"}));
    EXPECT_EQ(nlohmann::json::parse(hang.json).at("hangDuration"), 3.5);
}

TEST(DiagnosticRecords, NamesSignalsAndTheirCodes)
{
    EXPECT_EQ(DiagnosticRecords::signalReason(SIGBUS, BUS_ADRERR), "SIGBUS (BUS_ADRERR)");
    EXPECT_EQ(DiagnosticRecords::signalReason(SIGFPE, FPE_INTDIV), "SIGFPE (FPE_INTDIV)");
    EXPECT_EQ(DiagnosticRecords::signalReason(SIGABRT, SI_TKILL), "SIGABRT (SI_TKILL)");
    EXPECT_EQ(DiagnosticRecords::signalReason(SIGSEGV, 99), "SIGSEGV (code 99)");
}

TEST(DiagnosticRecords, ATerminateRecordGivesItsReasonAndNeverAMessage)
{
    for (const char* type : {"std::runtime_error", ""}) {
        TemporaryFolder folder;
        auto file = RecordFile::create(folder.path(), "1");
        Slot slot = slotWithFrames(Kind::terminate, {"Glanceway"});
        slot.signal = SIGABRT;
        copyName(slot.typeName, typeSize, type);
        file->writeCrash(slot);
        const auto payload = DiagnosticRecords::decode(fileBytes(file->path()));
        ASSERT_TRUE(payload);
        EXPECT_EQ(payload->crashDiagnostics.at(0).terminationReason,
            *type != '\0' ? "uncaught exception std::runtime_error" : "terminate without an exception");
    }
}

// Each fault of a file's bytes, on a file that is otherwise sound.
struct BadBytes {
    const char* name;
    std::function<void(std::string&)> spoil;
    bool resealed = true;
};

TEST(DiagnosticRecords, RefusesEveryUnsoundFile)
{
    const std::string good = recordedRun();
    const BadBytes cases[] = {
        {"truncated", [](std::string& bytes) { bytes.resize(bytes.size() - 1); }, false},
        {"header only", [](std::string& bytes) { bytes.resize(sizeof(Header)); }, false},
        {"oversized", [](std::string& bytes) { bytes.push_back('\0'); }, false},
        {"empty", [](std::string& bytes) { bytes.clear(); }, false},
        {"magic", [](std::string& bytes) { bytes[0] = 'X'; }},
        {"version", [](std::string& bytes) { layoutOf(bytes).header.version = 2; }},
        {"size field", [](std::string& bytes) { layoutOf(bytes).header.size += 8; }},
        {"header checksum", [](std::string& bytes) { layoutOf(bytes).header.pid += 1; }, false},
        {"crash checksum", [](std::string& bytes) { layoutOf(bytes).crash.frames[0].offset += 1; }, false},
        {"hang checksum", [](std::string& bytes) { layoutOf(bytes).hangs[0].duration = 1; }, false},
        {"crash count", [](std::string& bytes) { layoutOf(bytes).header.crashCount = 2; }},
        {"hang count", [](std::string& bytes) { layoutOf(bytes).header.hangCount = hangSlots + 1; }},
        {"hang count over an empty slot", [](std::string& bytes) { layoutOf(bytes).header.hangCount = 2; }},
        {"frame count", [](std::string& bytes) { layoutOf(bytes).crash.frameCount = maxFrames + 1; }},
        {"unterminated module",
            [](std::string& bytes) { std::memset(layoutOf(bytes).crash.frames[0].module, 'a', nameSize); }},
        {"module with a folder",
            [](std::string& bytes) { copyName(layoutOf(bytes).crash.frames[0].module, nameSize, "/home/me/lib.so"); }},
        {"ill-formed module",
            [](std::string& bytes) { copyName(layoutOf(bytes).crash.frames[1].module, nameSize, "lib\xff.so"); }},
        {"control character in a module",
            [](std::string& bytes) { copyName(layoutOf(bytes).hangs[0].frames[0].module, nameSize, "lib\n.so"); }},
        {"unterminated version",
            [](std::string& bytes) { std::memset(layoutOf(bytes).header.appVersion, '1', versionSize); }},
        {"unterminated type",
            [](std::string& bytes) {
                auto& crash = layoutOf(bytes).crash;
                crash.kind = std::uint32_t(Kind::terminate);
                crash.signal = SIGABRT;
                std::memset(crash.typeName, 'T', typeSize);
            }},
        {"signal record with a type",
            [](std::string& bytes) { copyName(layoutOf(bytes).crash.typeName, typeSize, "std::bad_alloc"); }},
        {"signal not watched", [](std::string& bytes) { layoutOf(bytes).crash.signal = SIGKILL; }},
        {"crash slot holding a hang",
            [](std::string& bytes) { layoutOf(bytes).crash.kind = std::uint32_t(Kind::hang); }},
        {"hang slot holding a crash",
            [](std::string& bytes) { layoutOf(bytes).hangs[0].kind = std::uint32_t(Kind::signal); }},
        {"negative duration", [](std::string& bytes) { layoutOf(bytes).hangs[0].duration = -1; }},
        {"endless duration", [](std::string& bytes) { layoutOf(bytes).hangs[0].duration = 1.0 / 0.0; }},
    };
    ASSERT_TRUE(DiagnosticRecords::decode(good));
    for (const auto& bad : cases) {
        std::string bytes = good;
        bad.spoil(bytes);
        if (bad.resealed && bytes.size() == sizeof(Layout)) reseal(bytes);
        EXPECT_EQ(DiagnosticRecords::decode(bytes), std::nullopt) << bad.name;
    }
}

class DiagnosticRecordsFolder : public ::testing::Test {
protected:
    fs::path folder() const { return temporary / "diagnostics"; }
    void SetUp() override { fs::create_directory(folder()); }

    TemporaryFolder temporary;
    const std::string run = recordedRun();
};

TEST_F(DiagnosticRecordsFolder, TakesEachEndedRunOnceAndRemovesItsFile)
{
    writeRecord(folder() / "run-10-0.record", run);
    std::string empty = run;
    layoutOf(empty).header.crashCount = 0;
    layoutOf(empty).header.hangCount = 0;
    writeRecord(folder() / "run-11-0.record", empty);
    writeRecord(folder() / "run-12-0.record", "not a record");
    writeRecord(folder() / "notes.txt", run);

    const auto payloads = DiagnosticRecords::take(folder());
    ASSERT_EQ(payloads.size(), 1u);
    EXPECT_EQ(payloads[0], *DiagnosticRecords::decode(run));
    EXPECT_EQ(
        std::vector<fs::path>(fs::directory_iterator(folder()), {}), std::vector<fs::path> {folder() / "notes.txt"});
    EXPECT_TRUE(DiagnosticRecords::take(folder()).empty());
}

TEST_F(DiagnosticRecordsFolder, ReadsOnlyTheNewestAndRemovesTheOlder)
{
    const std::size_t count = DiagnosticRecords::readLimit + 2;
    for (std::size_t index = 0; index < count; ++index) {
        std::string bytes = run;
        copyName(layoutOf(bytes).header.appVersion, versionSize, std::to_string(index).c_str());
        reseal(bytes);
        const auto path = folder() / ("run-" + std::to_string(100 - index) + "-0.record");
        writeRecord(path, bytes);
        const timeval times[2] = {{1700000000 + long(index), 0}, {1700000000 + long(index), 0}};
        ASSERT_EQ(utimes(path.c_str(), times), 0);
    }
    const auto payloads = DiagnosticRecords::take(folder());
    ASSERT_EQ(payloads.size(), DiagnosticRecords::readLimit);
    for (std::size_t index = 0; index < payloads.size(); ++index)
        EXPECT_EQ(nlohmann::json::parse(payloads[index].crashDiagnostics.at(0).json).at("appVersion"),
            std::to_string(index + 2));
    EXPECT_TRUE(fs::is_empty(folder()));
}

TEST_F(DiagnosticRecordsFolder, FollowsNoLinkAndReadsNothingButFiles)
{
    const auto outside = temporary / "outside.record";
    writeRecord(outside, run);
    fs::create_symlink(outside, folder() / "run-1-0.record");
    fs::create_directory(folder() / "run-2-0.record");
    ASSERT_EQ(mkfifo((folder() / "run-3-0.record").c_str(), 0600), 0);

    EXPECT_TRUE(DiagnosticRecords::take(folder()).empty());
    EXPECT_EQ(fileBytes(outside), run);
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder() / "run-1-0.record")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder() / "run-3-0.record")));
}

TEST_F(DiagnosticRecordsFolder, ReadsNothingFromAFolderThatIsALinkOrAnothers)
{
    writeRecord(folder() / "run-1-0.record", run);
    fs::create_directory_symlink(folder(), temporary / "link");
    EXPECT_TRUE(DiagnosticRecords::take(temporary / "link").empty());
    EXPECT_TRUE(DiagnosticRecords::take(temporary / "missing").empty());
    if (geteuid() == 0 && chown(folder().c_str(), 65534, 65534) == 0) {
        EXPECT_TRUE(DiagnosticRecords::take(folder()).empty());
    }
    EXPECT_TRUE(fs::exists(folder() / "run-1-0.record"));
}

} // namespace
