/*
 * Fixes the default numbers of the frame settings, the rule for text screens, the reading of the
 * BREVITOR_FRAMES override and the stored texts of a decision's use. The environment is passed in
 * as a lookup function, so the tests don't depend on the variables of the machine. For an
 * override, tried gives settings only when the value is valid for that quality, and forQuality
 * gives the same settings or else the defaults.
 */
#include "BrevitorKit/Capture/FrameDecision.h"
#include "BrevitorKit/Capture/FrameFunnelSettings.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace BrevitorKit;

namespace {

// Answers for this one variable only. An absent value means the variable is unset, which is a
// different case from an empty string.
EnvironmentLookup frames(std::optional<std::string> value)
{
    return [value](const std::string& name) -> std::optional<std::string> {
        if (name == "BREVITOR_FRAMES") return value;
        return std::nullopt;
    };
}

} // namespace

TEST(FrameFunnelSettings, DefaultsAndTheEightArgumentInitializer)
{
    const FrameFunnelSettings defaults;
    EXPECT_EQ(defaults.changeThreshold, 0.5);
    EXPECT_EQ(defaults.minSecondsBetweenKept, 1);
    EXPECT_EQ(defaults.maxDescribedPerMinute, 12);
    EXPECT_EQ(defaults.sendDimension, 512);
    EXPECT_EQ(defaults.textLines, 3);
    EXPECT_EQ(defaults.textLinesCoverage, 0.06);
    EXPECT_EQ(defaults.textCoverage, 0.15);
    EXPECT_EQ(defaults.textConfidence, 0.9);
    EXPECT_EQ(defaults.newTextShare, 0.3);
    EXPECT_EQ(defaults.textCheckInterval, 2);
    EXPECT_EQ(defaults.emptyTextCheckInterval, 6);
    EXPECT_EQ(defaults.textCheckLines, 4);
    EXPECT_EQ(defaults.grownTextKept, 0.6);
    EXPECT_EQ(defaults.region, ChangedRegion::Settings());

    // The arguments follow the order of the first eight fields. What is not passed, such as
    // newTextShare and region, keeps its default.
    const FrameFunnelSettings made(0.4, 2, 6, 768, 4, 0.1, 0.2, 0.8);
    auto expected = defaults;
    expected.changeThreshold = 0.4;
    expected.minSecondsBetweenKept = 2;
    expected.maxDescribedPerMinute = 6;
    expected.sendDimension = 768;
    expected.textLines = 4;
    expected.textLinesCoverage = 0.1;
    expected.textCoverage = 0.2;
    expected.textConfidence = 0.8;
    EXPECT_EQ(made, expected);
    // Equality must take the region into account: the two values now differ in nothing else.
    expected.region.reset();
    EXPECT_NE(made, expected);

    // Without an override, the quality makes no difference to the settings.
    for (const auto quality : allCaptureQualities)
        EXPECT_EQ(FrameFunnelSettings::forQuality(quality, frames(std::nullopt)), defaults);
}

// Confidence must reach 0.9 in every case. Then either coverage reaches 0.15, or at least 3 lines
// come with a coverage of 0.06. Each limit itself still counts as reached.
TEST(FrameFunnelSettings, TheTextScreenRule)
{
    const FrameFunnelSettings s;
    // Most cases sit on a limit or just below it, so changing a comparison from "at least" to
    // "more than" makes one of them fail.
    struct Case {
        std::int64_t lines;
        double coverage, confidence;
        bool text;
    };
    const std::vector<Case> cases = {
        {0, 0.15, 0.9, true},    // coverage alone, at its limit
        {0, 0.149, 1.0, false},
        {3, 0.06, 0.9, true},    // enough lines with enough coverage
        {2, 0.06, 1.0, false},
        {3, 0.059, 1.0, false},
        {10, 0.5, 0.899, false}, // confidence decides first
    };
    for (const auto& c : cases)
        EXPECT_EQ(s.isText(c.lines, c.coverage, c.confidence), c.text) << c.lines << " " << c.coverage << " " << c.confidence;
}

TEST(FrameFunnelSettings, TheEnvironmentOverride)
{
    // Each pair is the described pictures per minute and then the send dimension. No pair means
    // that the override is ignored for that quality.
    struct Case {
        std::optional<std::string> value;
        std::optional<std::pair<std::int64_t, std::int64_t>> standard, sound;
    };
    using P = std::pair<std::int64_t, std::int64_t>;
    // Items are parted at commas, then key and value at "=", then the numbers at "x". Pieces that
    // don't read as numbers are dropped, and exactly two numbers must remain. So
    // "6x768;sound=3x512" gives 6, an unreadable piece and 512, which makes 6 and 512, while
    // "0x6x768" gives three numbers and is ignored. The limits of 1 and 256 are applied after
    // that.
    const std::vector<Case> cases = {
        {std::nullopt, std::nullopt, std::nullopt},
        {"standard=6x768", P{6, 768}, std::nullopt},
        {"standard=6x768,sound=3x512", P{6, 768}, P{3, 512}},
        {"  standard  =  6 x 768 ", P{6, 768}, std::nullopt},
        {"\tsound\t=\t3\tx\t512\t", std::nullopt, P{3, 512}},
        {"standard=+6x+768", P{6, 768}, std::nullopt},
        {",,standard=6x768,,", P{6, 768}, std::nullopt},          // empty items are dropped
        {"standard=6xx768", P{6, 768}, std::nullopt},             // empty pieces are dropped
        {"standard=6x768,standard=8x1024", P{6, 768}, std::nullopt}, // the first item wins
        {"standard=6x200,standard=8x1024", std::nullopt, std::nullopt}, // ... even when it is invalid
        {"=standard=6x768", P{6, 768}, std::nullopt},             // an empty part counts for no split
        {"standard\u00A0=6x768\u3000", P{6, 768}, std::nullopt},  // the platform's spaces are trimmed
        {"standard=1x256", P{1, 256}, std::nullopt},              // both at their limits
        {"standard=9223372036854775807x9223372036854775807", P{INT64_MAX, INT64_MAX}, std::nullopt},
        // Ignored:
        {"standard=0x768", std::nullopt, std::nullopt},   // A < 1
        {"standard=-6x768", std::nullopt, std::nullopt},
        {"standard=6x200", std::nullopt, std::nullopt},   // B < 256
        {"standard=6x255", std::nullopt, std::nullopt},
        {"standard=6X768", std::nullopt, std::nullopt},   // upper-case X
        {"standard=6x768x2", std::nullopt, std::nullopt}, // three numbers
        {"standard=", std::nullopt, std::nullopt},        // only one part
        {"standard", std::nullopt, std::nullopt},
        {"=6x768", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
        {",,,", std::nullopt, std::nullopt},
        {"standard==6x768", std::nullopt, std::nullopt},  // "=6" does not read
        {"Standard=6x768", std::nullopt, std::nullopt},   // keys are exact
        {"standard=6x99999999999999999999", std::nullopt, std::nullopt}, // beyond 64 bits: dropped
        {"standard=6x9223372036854775808", std::nullopt, std::nullopt},
        {"standard=6x-9223372036854775808", std::nullopt, std::nullopt}, // reads, but below 256
        {"standard=+x768", std::nullopt, std::nullopt},   // a lone sign
        {"standard=6x-", std::nullopt, std::nullopt},
        {"standard=6x+-768", std::nullopt, std::nullopt},
        {"standard=6x7 68", std::nullopt, std::nullopt},  // inner space
        {"standard=6x768\n", std::nullopt, std::nullopt}, // a line break is not trimmed
        {"standard=٦x٧٦٨", std::nullopt, std::nullopt},   // digits of another script
        {"standard=６x７６８", std::nullopt, std::nullopt},
        {"standard=6.0x768", std::nullopt, std::nullopt},
        {"standard=0x6x768", std::nullopt, std::nullopt},
        {"standard=6x768;sound=3x512", P{6, 512}, std::nullopt}, // "768;sound=3" does not read
        {std::string("standard=6x768\0", 15), std::nullopt, std::nullopt},
        {"standard=\xff\xfex768", std::nullopt, std::nullopt}, // ill-formed bytes
        {"\xffstandard=6x768", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        // The quotes make blanks and empty values visible in a failure message, and tell an empty
        // value from an absent one.
        const auto label = c.value ? "\"" + *c.value + "\"" : std::string("absent");
        for (const auto quality : allCaptureQualities) {
            const auto& expected = quality == CaptureQuality::standard ? c.standard : c.sound;
            const auto tried = FrameFunnelSettings::tried(quality, frames(c.value));
            // This must stop the test on failure, because the value is dereferenced below.
            ASSERT_EQ(tried.has_value(), expected.has_value()) << label << " for " << rawValue(quality);
            auto wanted = FrameFunnelSettings();
            // Starts from the defaults, so the comparison also shows that an override changes no
            // field but the two it names.
            if (expected) {
                wanted.maxDescribedPerMinute = expected->first;
                wanted.sendDimension = expected->second;
                EXPECT_EQ(*tried, wanted) << label;
            }
            EXPECT_EQ(FrameFunnelSettings::forQuality(quality, frames(c.value)), wanted) << label;
        }
    }
}

TEST(FrameDecision, UsesAreStoredByTheirRawText)
{
    using Use = FrameDecision::Use;
    // Each text goes four ways: use to text, text to use, use to JSON and JSON to use. Stored
    // decisions depend on these exact words.
    for (const auto& [use, raw] : std::vector<std::pair<Use, std::string>>{
             {Use::skipped, "skipped"}, {Use::textOnly, "textOnly"}, {Use::describe, "describe"}, {Use::capped, "capped"}}) {
        EXPECT_EQ(rawValue(use), raw);
        EXPECT_EQ(frameDecisionUse(raw), use);
        EXPECT_EQ(nlohmann::json(use), raw);
        EXPECT_EQ(nlohmann::json(raw).get<Use>(), use);
    }
    // Matching is exact, with no trimming and no change of case. The plain function answers with
    // nothing, while reading from JSON throws.
    for (const std::string other : {"", "Skipped", "describe ", "text_only", "capped\n", "\xff"}) {
        EXPECT_EQ(frameDecisionUse(other), std::nullopt) << other;
        EXPECT_THROW(nlohmann::json(other).get<Use>(), nlohmann::json::exception);
    }
    EXPECT_THROW(nlohmann::json(3).get<Use>(), nlohmann::json::exception);

    // A new decision starts out as not kept. Each of the three other uses counts as kept, even
    // capped, which stands for a picture beyond the limit.
    FrameDecision decision;
    EXPECT_FALSE(decision.isKept());
    for (const auto use : {Use::textOnly, Use::describe, Use::capped}) {
        decision.use = use;
        EXPECT_TRUE(decision.isKept());
    }
}
