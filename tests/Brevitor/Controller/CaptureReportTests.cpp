/*
 * CaptureStats gathers figures during a capture and writes them as a text report, which these
 * tests split into lines and compare by index. The figures go in through its recording calls and
 * setters, while the clock, heat, system files, locale and time zone come from a Sources value.
 * Computer fills that value from a temporary folder and a manual clock instead of the real
 * machine. After the table of ordinary cases come the computer and date lines, then extreme input,
 * and last a process locale that writes decimal commas.
 */
#include "Brevitor/Controller/CaptureStats.h"

#include "support/FileContents.h"
#include "support/GermanLocale.h"
#include "support/ManualClock.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace Brevitor;
using namespace BrevitorKit;
using BrevitorKit::Testing::GermanLocale;
using BrevitorKit::Testing::ManualClock;
using BrevitorKit::Testing::TemporaryFolder;
using BrevitorKit::Testing::writeFile;

namespace {

// Keeps empty lines, so a text with n line feeds gives n + 1 entries and a final line feed would
// add an empty one. The expected 14 entries therefore also mean that the report does not end in a
// line break.
std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (;;) {
        const auto end = text.find('\n', start);
        // Without another line feed, end is npos and the length is larger than what is left, so
        // substr takes the rest of the text.
        lines.push_back(text.substr(start, end - start));
        if (end == std::string::npos) return lines;
        start = end + 1;
    }
}

// A computer of known make and system: 2026-01-01 15:04 UTC, reported in English.
struct Computer {
    Computer()
    {
        // The line break, spaces and tab at the end must not show up in the report.
        writeFile(root / "sys/class/dmi/id/product_name", "ThinkPad X1 Carbon Gen 11\n  \t");
        writeFile(root / "os/etc/os-release", "NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n");
        // 15 hours and 4 minutes are 54240 seconds after the clock's default start.
        clock->setNow(Date(ManualClock::defaultStart.timeIntervalSinceReferenceDate + 15 * 3600 + 4 * 60));
    }

    // The clock is shared with the result, while the two paths lead into this computer's folder.
    // Keep the Computer alive for as long as reports are written from them.
    CaptureStats::Sources sources() const
    {
        CaptureStats::Sources sources;
        sources.thermalState = [] { return ThermalState::nominal; };
        sources.clock = clock;
        sources.sysfsClassRoot = root / "sys/class";
        sources.osReleaseRoot = root / "os";
        sources.locale = "en_US";
        sources.timeZone = "UTC";
        return sources;
    }

    TemporaryFolder root;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
};

Transcript threeWords()
{
    Transcript transcript;
    // The two spaces are deliberate: counting the gaps would make four words of the two segments,
    // counting the words themselves makes three.
    transcript.segments = {{0, 1, "one  two", std::nullopt}, {5, 6, "three", std::nullopt}};
    return transcript;
}

TEST(CaptureReport, WritesEachCaseAsItsLines)
{
    struct Case {
        const char* name;
        std::function<void(CaptureStats&)> setUp;
        CaptureQuality quality = CaptureQuality::standard;
        bool microphone = false;
        double seconds = 0;
        std::optional<Transcript> transcript;
        // Only the lines named here are compared, so a case can leave out those it has no bearing
        // on.
        std::map<int, std::string> expected; // by line, from 0
    };
    const auto none = [](CaptureStats&) {};
    // The first `black` of the `count` frames are black. The inner function copies both numbers
    // because it runs after this call has returned.
    const auto frames = [](int count, int black) {
        return [=](CaptureStats& stats) {
            for (int i = 0; i < count; ++i)
                stats.frame(i < black);
        };
    };
    // The rate uses the exact seconds, though the recorded time is cut to whole ones: 30 frames in
    // 90.9 s give 30 * 60 / 90.9 = 19.8, where 90 s would give 20.0. Less than a second counts as
    // one for the rate, so 0.5 s gives 1800.0 and not 3600.0. One black frame in 200 is 0.5%,
    // rounded up to 1%. With no frames at all, the share is a dash instead of a division by zero.
    const Case cases[] = {
        {"the empty report", none, CaptureQuality::standard, false, 0, std::nullopt,
            {{0, "## Capture report (P5.1)"}, {3, "- Source: Meeting; frames at "},
                {4, "- Quality: Standard \u00B7 microphone off"}, {5, "- Recorded: 0 s (pauses excluded)"},
                {6, "- Frames: 0 (0.0 a minute) \u00B7 black: 0 (\u2013)"}, {7, "- Video area: not used"},
                {8, "- Sound: 0 s \u00B7 silent: 0 s (\u2013)"},
                {9, "- CPU (this app, % of one core): average 0%, peak 0%"}, {10, "- Memory: peak 0 MB"},
                {11, "- Heat: worst normal"}, {12, "- Transcript: 0 phrases, 0 words"},
                {13,
                    "- Seen: 0 moments kept (0.0 a minute): 0 to describe, 0 text only; 0 frames dropped while busy or "
                    "hot"}}},
        {"30 frames in 90 s", frames(30, 0), CaptureQuality::standard, false, 90.9, std::nullopt,
            {{5, "- Recorded: 90 s (pauses excluded)"}, {6, "- Frames: 30 (19.8 a minute) \u00B7 black: 0 (0%)"}}},
        {"30 frames in 0.5 s", frames(30, 0), CaptureQuality::standard, false, 0.5, std::nullopt,
            {{5, "- Recorded: 0 s (pauses excluded)"}, {6, "- Frames: 30 (1800.0 a minute) \u00B7 black: 0 (0%)"}}},
        {"33 %", frames(30, 10), CaptureQuality::standard, false, 90, std::nullopt,
            {{6, "- Frames: 30 (20.0 a minute) \u00B7 black: 10 (33%)"}}},
        {"1 %, half up", frames(200, 1), CaptureQuality::standard, false, 60, std::nullopt,
            {{6, "- Frames: 200 (200.0 a minute) \u00B7 black: 1 (1%)"}}},
        {"the half-by-half area still open",
            [](CaptureStats& stats) {
                // Half by half is 25% of the picture. The area is never closed, so it counts up to
                // the end of the recording: 100 of 100 seconds.
                stats.videoArea(Rect {0.25, 0.25, 0.5, 0.5}, 0);
            },
            CaptureQuality::standard, false, 100, std::nullopt,
            {{7, "- Video area: 25% of the picture for 100% of the time \u00B7 1 changes"}}},
        {"an area found, then lost",
            [](CaptureStats& stats) {
                stats.videoArea(Rect {0, 0, 0.5, 0.4}, 10);
                // Losing the area closes it at 40 s, which makes 30 of 100 seconds at 0.5 * 0.4 =
                // 20%, and it counts as a second change.
                stats.videoArea(std::nullopt, 40);
            },
            CaptureQuality::standard, false, 100, std::nullopt,
            {{7, "- Video area: 20% of the picture for 30% of the time \u00B7 2 changes"}}},
        {"sound only",
            [](CaptureStats& stats) {
                stats.sound(10, true);
                stats.sound(30, false);
                // Set although the microphone is off, to show that the report then leaves these
                // seconds out. The next case has the same figures with it on.
                stats.setMicrophoneSeconds(12.4);
            },
            CaptureQuality::soundOnly, false, 40, std::nullopt,
            {{4, "- Quality: Sound only \u00B7 microphone off"}, {8, "- Sound: 40 s \u00B7 silent: 10 s (25%)"}}},
        {"sound only with the microphone",
            [](CaptureStats& stats) {
                stats.sound(10, true);
                stats.sound(30, false);
                stats.setMicrophoneSeconds(12.4);
            },
            CaptureQuality::soundOnly, true, 40, std::nullopt,
            {{4, "- Quality: Sound only \u00B7 microphone on"},
                {8, "- Sound: 40 s \u00B7 silent: 10 s (25%) \u00B7 microphone: 12 s"}}},
        {"unknown heat", [](CaptureStats& stats) { stats.setWorstHeat(ThermalState(7)); }, CaptureQuality::standard,
            false, 0, std::nullopt, {{11, "- Heat: worst unknown"}}},
        {"serious heat and the ticker's figures",
            [](CaptureStats& stats) {
                stats.setWorstHeat(ThermalState::serious);
                // Exact halves go to the even number here: 12.5 becomes 12 and 99.5 becomes 100.
                // The percentage of black frames is rounded differently, with halves going up.
                stats.setAverageCPU(12.5);
                stats.setPeakCPU(99.5);
                stats.setPeakMemoryMB(412.49);
            },
            CaptureQuality::standard, false, 0, std::nullopt,
            {{9, "- CPU (this app, % of one core): average 12%, peak 100%"}, {10, "- Memory: peak 412 MB"},
                {11, "- Heat: worst serious"}}},
        {"three words",
            [](CaptureStats& stats) {
                // Phrases are counted by these calls and words are taken from the transcript, so
                // the two numbers are independent.
                stats.addPhrase();
                stats.addPhrase();
            },
            CaptureQuality::standard, false, 0, threeWords(), {{12, "- Transcript: 2 phrases, 3 words"}}},
        {"what the timeline kept",
            [](CaptureStats& stats) {
                // Nine moments in 180 s are 3.0 a minute.
                stats.setSeenKept(9);
                stats.setSeenDescribed(4);
                stats.setSeenTextOnly(5);
                stats.setSeenDropped(2);
                stats.setFrameSize("1024\u00D7576 px");
            },
            CaptureQuality::standard, false, 180, std::nullopt,
            {{3, "- Source: Meeting; frames at 1024\u00D7576 px"},
                {13,
                    "- Seen: 9 moments kept (3.0 a minute): 4 to describe, 5 text only; 2 frames dropped while busy or "
                    "hot"}}},
    };
    const Computer computer;
    for (const auto& test : cases) {
        // New for each case, so that no counts carry over; only the computer is shared.
        CaptureStats stats(computer.sources());
        test.setUp(stats);
        const auto report
            = lines(stats.report("Meeting", test.quality, test.microphone, test.seconds, test.transcript));
        // Must stop the test on a wrong count, because the loop below indexes the lines unchecked.
        ASSERT_EQ(report.size(), 14u) << test.name;
        for (const auto& [line, text] : test.expected)
            EXPECT_EQ(report[line], text) << test.name;
    }
}

TEST(CaptureReport, DescribesTheComputerAndTheDate)
{
    Computer computer;
    CaptureStats stats(computer.sources());
    const auto report = lines(stats.report("Meeting", CaptureQuality::standard, false, 0, std::nullopt));
    // Only the start and the end are compared, since locale data may put a narrow no-break space
    // before PM.
    EXPECT_TRUE(report[1].starts_with("- Date: Jan 1, 2026, 3:04")) << report[1];
    EXPECT_TRUE(report[1].ends_with("PM")) << report[1];
    const std::string start = "- Computer: ThinkPad X1 Carbon Gen 11, Debian GNU/Linux 12, ";
    ASSERT_TRUE(report[2].starts_with(start)) << report[2];
    const auto memory = report[2].substr(start.size());
    ASSERT_TRUE(memory.ends_with(" GB")) << memory;
    // The amount of memory depends on the machine running the test, so only its form is checked:
    // digits up to the three characters of " GB".
    EXPECT_EQ(memory.find_first_not_of("0123456789"), memory.size() - 3) << memory;

    auto sources = computer.sources();
    sources.locale = "de_DE";
    // Berlin is an hour ahead of UTC in January, so 15:04 becomes 16:04.
    sources.timeZone = "Europe/Berlin";
    EXPECT_EQ(lines(CaptureStats(sources).report("", CaptureQuality::standard, false, 0, std::nullopt))[1],
        "- Date: 01.01.2026, 16:04");

    // No DMI name (unreadable or empty) and no os-release.
    for (const bool empty : {false, true}) {
        TemporaryFolder bare;
        if (empty) writeFile(bare / "dmi/id/product_name", "\n");
        // This root takes the place of sys/class, so the name file lies directly under dmi/id. A
        // missing file and one holding only a line break must both give an empty name, and without
        // os-release the system is called Linux.
        sources.sysfsClassRoot = bare.path();
        sources.osReleaseRoot = bare.path();
        EXPECT_EQ(CaptureStats::machineModel(bare.path()), "");
        const auto line = lines(CaptureStats(sources).report("", CaptureQuality::standard, false, 0, std::nullopt))[2];
        EXPECT_TRUE(line.starts_with("- Computer: , Linux, ")) << line;
    }
}

TEST(CaptureReport, NeverFailsOnBadInput)
{
    const Computer computer;
    CaptureStats stats(computer.sources());
    for (int i = 0; i < 30; ++i)
        stats.frame(false);
    // Seconds that are not finite, are negative or do not fit a 64-bit integer count as 0;
    // 9223372036854775808 is 2^63, the first value too large. The rate then falls back to one
    // second: 30 * 60 = 1800.0.
    for (const double seconds : {std::nan(""), std::numeric_limits<double>::infinity(),
             -std::numeric_limits<double>::infinity(), -5.0, 9223372036854775808.0, 1e300}) {
        const auto report = lines(stats.report("Meeting", CaptureQuality::standard, false, seconds, std::nullopt));
        EXPECT_EQ(report[5], "- Recorded: 0 s (pauses excluded)") << seconds;
        EXPECT_EQ(report[6], "- Frames: 30 (1800.0 a minute) \u00B7 black: 0 (0%)") << seconds;
    }

    // Counts at their limits, figures out of all proportion, an area that goes on for ever.
    constexpr auto largest = std::numeric_limits<std::int64_t>::max();
    // From here the counters are set directly, since such values cannot be reached by calls. For
    // most of them only the number of lines is checked: the report has to come back whole.
    stats.setFrames(largest);
    stats.setBlackFrames(largest);
    stats.setPeakCPU(std::numeric_limits<double>::infinity());
    stats.setAverageCPU(std::nan(""));
    stats.setPeakMemoryMB(1e300);
    stats.setSoundSeconds(-1);
    stats.setSilentSoundSeconds(1e300);
    stats.setVideoAreaChanges(largest);
    stats.setVideoAreaSeconds(1e308);
    stats.setVideoAreaShareSeconds(-1e308);
    // Width times height is beyond the range of a double, and the area was opened long before the
    // recording began.
    stats.setOpenVideoArea(CaptureStats::OpenVideoArea {Rect {0, 0, 1e300, 1e300}, -1e308});
    // Ill-formed UTF-8 in the source's name and a transcript of megabytes.
    Transcript large;
    std::string words;
    for (int i = 0; i < 400000; ++i)
        words += "word ";
    // Two million bytes in one segment; the space at the end adds no word.
    large.segments = {{0, 1, words, std::nullopt}};
    // The byte C3 needs a continuation byte, but 28 is a plain "(", so C3 is replaced and the
    // bracket is kept. FF is never valid in UTF-8. The 1e18 seconds still fit a 64-bit integer and
    // are written out in full.
    const auto report = lines(stats.report("Tab \xC3\x28 \xFF", CaptureQuality::standard, true, 1e18, large));
    ASSERT_EQ(report.size(), 14u);
    EXPECT_EQ(report[3], "- Source: Tab \uFFFD( \uFFFD; frames at ");
    EXPECT_EQ(report[5], "- Recorded: 1000000000000000000 s (pauses excluded)");
    EXPECT_TRUE(report[6].starts_with("- Frames: 9223372036854775807 (")) << report[6];
    EXPECT_TRUE(report[6].ends_with("black: 9223372036854775807 (100%)")) << report[6];
    // The processor figures are printed as they are, without being replaced by 0 as the recorded
    // seconds were.
    EXPECT_EQ(report[9], "- CPU (this app, % of one core): average nan%, peak inf%");
    EXPECT_EQ(report[12], "- Transcript: 0 phrases, 400000 words");
}

TEST(CaptureReport, WritesNumbersInTheCLocaleWhateverTheUsersLocale)
{
    // A German locale of this process's own, where printf writes a decimal comma.
    std::vector<std::string> report;
    {
        GermanLocale german(LC_ALL);
        // Not every system can make this locale, and without it the test would prove nothing.
        if (!german.isSet()) GTEST_SKIP() << "localedef cannot make a German locale here";
        char decimal[16];
        std::snprintf(decimal, sizeof decimal, "%.1f", 0.5);
        // Makes sure the comma is really in force; otherwise the comparison below would pass
        // without testing anything.
        EXPECT_STREQ(decimal, "0,5");

        const Computer computer;
        CaptureStats stats(computer.sources());
        for (int i = 0; i < 30; ++i)
            stats.frame(false);
        report = lines(stats.report("Meeting", CaptureQuality::standard, false, 90.9, std::nullopt));
    }
    // Compared outside the block, once the locale object is gone. The rate must have a point,
    // 19.8, although it was written while printf used a comma.
    EXPECT_EQ(report[6], "- Frames: 30 (19.8 a minute) \u00B7 black: 0 (0%)");
}

} // namespace
