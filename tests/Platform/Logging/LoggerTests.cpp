/*
 * Follows a log line from format string to sink. Logger::message turns a format and its values
 * into text and is tested on its own; then Logger objects send lines to a CapturedLog, which must
 * exist before the first line. Last, one line goes to the journal sink directly and another
 * through the default sink.
 */
#include "BrevitorKit/Platform/Logging/JournalLogSink.h"
#include "BrevitorKit/Platform/Logging/Logger.h"

#include "support/CapturedLog.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using namespace BrevitorKit;
using BrevitorKit::Testing::CapturedLog;

TEST(Logger, ValuesArePrivateUnlessMarkedPublic)
{
    struct Case {
        const char* format;
        std::vector<LogValue> values;
        const char* message;
    };
    // Without a mark only text is hidden: %s turns into the placeholder, while %ld and %d show -3
    // and 0. A number is hidden when marked, as in %{private}ld. In "50% of" printf would see a
    // conversion, the space flag with `o`; here it stays text.
    const std::vector<Case> cases = {
        {"Phase %{public}s → %{public}s", {"choosing", "ready"}, "Phase choosing → ready"},
        {"Notice: %{public}s(%{private}s)", {"otherTab", "My bank — Statement"}, "Notice: otherTab(<private>)"},
        {"Reading %s", {"/home/someone/secret.mp4"}, "Reading <private>"},
        {"Stopping after %{public}ld s: %{public}s", {754, "asked to"}, "Stopping after 754 s: asked to"},
        {"Couldn't start recording: %{public}s %ld", {"BrevitorKit.CaptureError", -3},
            "Couldn't start recording: BrevitorKit.CaptureError -3"},
        {"%{private}ld pieces", {4}, "<private> pieces"},
        {"100%% done, %d left", {0}, "100% done, 0 left"},
        // A stray percent sign stands for itself; a missing value reads as empty, extra ones go.
        {"50% of %{public}s and %{public}s", {"one"}, "50% of one and "},
        {"no conversion", {"left over"}, "no conversion"},
    };
    for (const auto& test : cases)
        EXPECT_EQ(Logger::message(test.format, test.values), test.message) << test.format;
}

TEST(Logger, ValuesWithNULOrIllFormedUTF8AreMadeSafe)
{
    // The length of 3 carries the NUL into the value. C3 opens a two-byte sequence but 28 is no
    // continuation byte, so C3 alone is replaced and the `(` survives; FF is replaced too.
    const std::vector<LogValue> values = {std::string_view("a\0b", 3), std::string("\xC3\x28 \xFF")};
    EXPECT_EQ(Logger::message("%{public}s|%{public}s", values), "a\uFFFDb|\uFFFD( \uFFFD");
}

TEST(Logger, LinesReachTheSinkWithTheirSubsystemCategoryAndLevel)
{
    CapturedLog log;
    const Logger record("record");
    record.notice("Phase %{public}s → %{public}s", {"ready", "recording"});
    Logger("recovery").error("Couldn't keep %s", {"journal.json"});
    record.debug("quiet");

    // The build's application id names the subsystem.
    const std::string subsystem = Logger::subsystem();
    EXPECT_NE(subsystem.find('.'), std::string::npos) << subsystem;
    const auto records = log.records();
    // An ASSERT, since the lines below index the records; the debug line counts as the third.
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0], (LogRecord {LogLevel::notice, subsystem, "record", "Phase ready → recording"}));
    EXPECT_EQ(records[1], (LogRecord {LogLevel::error, subsystem, "recovery", "Couldn't keep <private>"}));
    EXPECT_EQ(records[2].level, LogLevel::debug);
}

TEST(Logger, LinesFromManyThreadsAllArrive)
{
    CapturedLog log;
    {
        std::vector<std::jthread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([t] {
                const Logger logger("record");
                // Four threads with 100 lines each make the 400 below; the jthreads join at the
                // end of the block, before the count.
                for (int i = 0; i < 100; ++i)
                    logger.notice("%{public}ld", {t * 100 + i});
            });
    }
    EXPECT_EQ(log.messages("record").size(), 400u);
}

TEST(Logger, TheJournalNeverFailsWhereNoJournalRuns)
{
    // Where journald runs this reaches it; in a container without it the line is lost quietly.
    JournalLogSink journal;
    EXPECT_NO_THROW(journal.write({LogLevel::notice, Logger::subsystem(), "record", "Logger test: one line"}));
    EXPECT_NO_THROW(Logger("record").notice("Logger test: %{public}s", {"through the default sink"}));
}
