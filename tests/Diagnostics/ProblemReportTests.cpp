/*
 * Checks the JSON body that ProblemReport builds from a kind, a code, an optional summary and an
 * optional payload. bodyOf builds it with fixed version strings and parses it back, so a body that
 * is not JSON throws and fails the test. The cases cover which members appear, which payloads are
 * embedded as values, how deep those may nest, and what becomes of ill-formed text.
 */
#include "BrevitorKit/Diagnostics/ProblemReport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <set>
#include <string>
#include <vector>

using namespace BrevitorKit;
using nlohmann::json;
using ReportKind = ProblemReport::Kind;

namespace {

// Comparing the whole set of names catches a surplus member as well as a missing one.
std::set<std::string> keys(const json& object)
{
    std::set<std::string> names;
    for (const auto& [key, value] : object.items())
        names.insert(key);
    return names;
}

json bodyOf(const ProblemReport& report) { return json::parse(report.body("1.4 (212)", "Debian GNU/Linux 12")); }

TEST(ProblemReport, KindsAreTheirRawValues)
{
    for (const auto kind : {ReportKind::crash, ReportKind::hang, ReportKind::error})
        EXPECT_EQ(problemReportKind(rawValue(kind)), kind);
    EXPECT_EQ(rawValue(ReportKind::hang), "hang");
    // Matching is exact: a capital, a plural or a trailing space makes the text unknown.
    for (const char* other : {"", "Crash", "errors", "hang "})
        EXPECT_EQ(problemReportKind(other), std::nullopt) << other;
}

TEST(ProblemReport, BodyCarriesTheSummaryExactlyWhenThereIsOne)
{
    const auto withSummary = bodyOf({ReportKind::error, "summary_failed", "NSCocoaErrorDomain 4", std::nullopt});
    EXPECT_EQ(withSummary,
        (json {{"kind", "error"}, {"code", "summary_failed"}, {"app_version", "1.4 (212)"},
            {"os_version", "Debian GNU/Linux 12"}, {"summary", "NSCocoaErrorDomain 4"}}));

    // An empty summary is still a summary and stays in the body; only nullopt drops the member.
    const auto empty = bodyOf({ReportKind::hang, "hang 3s", "", std::nullopt});
    EXPECT_EQ(keys(empty), (std::set<std::string> {"kind", "code", "app_version", "os_version", "summary"}));
    EXPECT_EQ(empty["summary"], "");
    EXPECT_EQ(empty["kind"], "hang");

    const auto none = bodyOf({ReportKind::crash, "SIGSEGV", std::nullopt, std::nullopt});
    EXPECT_EQ(keys(none), (std::set<std::string> {"kind", "code", "app_version", "os_version"}));
}

TEST(ProblemReport, PayloadIsEmbeddedAsAValueOnlyWhenItIsJSON)
{
    const std::string tree = R"({ "callStacks" : [ { "threadAttributed" : true } ],
        "big" : 123456789012345678901234567890, "exact" : 1.50e+3, "text" : "caf\u00e9\n" })";
    const ProblemReport report {ReportKind::crash, "SIGABRT", "abort() called", tree};
    const auto text = report.body("1", "2");
    const auto body = json::parse(text);
    // This comparison alone would miss a lost digit, since nlohmann reads an integer this large as
    // a double on both sides; hence the search in the raw text.
    EXPECT_EQ(body["payload"], json::parse(tree));
    // Compact, and numbers go as they were written: a big integer loses no digit.
    EXPECT_NE(text.find(R"("payload":{"callStacks":[{"threadAttributed":true}],"big":123456789012345678901234567890,)"
                        R"("exact":1.50e+3,"text":"café\n"})"),
        std::string::npos)
        << text;
    EXPECT_EQ(bodyOf({ReportKind::hang, "hang 1s", "", "[]"})["payload"], json::array());
    EXPECT_EQ(bodyOf({ReportKind::hang, "hang 1s", "", " 7 "})["payload"], 7);

    // The last entry is three bytes long, an empty object and a zero byte: a parser that stopped
    // at the zero would accept it.
    const std::vector<std::string> notJSON
        = {"", "{", "{} {}", "[1,]", "{\"a\":\"\xFF\"}", "\"\\ud800\"", "nul", "01", std::string("{}\0{", 3)};
    for (const auto& payload : notJSON) {
        const auto body = bodyOf({ReportKind::crash, "SIGSEGV", std::nullopt, payload});
        EXPECT_FALSE(body.contains("payload")) << payload;
        EXPECT_EQ(body["code"], "SIGSEGV");
    }
}

TEST(ProblemReport, DeepPayloadsAreLeftOutWithoutRecursion)
{
    // A depth of 2 gives [[]], so the depth counts the brackets open at once.
    const auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    EXPECT_TRUE(
        bodyOf({ReportKind::crash, "c", std::nullopt, nested(ProblemReport::maxPayloadDepth)}).contains("payload"));
    EXPECT_FALSE(
        bodyOf({ReportKind::crash, "c", std::nullopt, nested(ProblemReport::maxPayloadDepth + 1)}).contains("payload"));

    // At this depth a parser with one call per level would run out of stack. The two unclosed
    // texts must be turned down as calmly as the balanced ones.
    const std::size_t million = 1'000'000;
    for (const auto& payload : {nested(million), std::string(million, '['), std::string(million, '{'), [&] {
                                    std::string objects;
                                    for (std::size_t i = 0; i < million; ++i)
                                        objects += "{\"a\":";
                                    return objects + "1" + std::string(million, '}');
                                }()}) {
        const auto body = bodyOf({ReportKind::crash, "c", "s", payload});
        EXPECT_FALSE(body.contains("payload"));
        EXPECT_EQ(body["summary"], "s");
    }
}

TEST(ProblemReport, IllFormedTextsAreReplacedAndTheBodyStillParses)
{
    const ProblemReport report {ReportKind::crash, "SIG\xC3", "reason \xC3\x28 \xED\xA0\x80 end", R"({"a":1})"};
    const auto body = bodyOf(report);
    EXPECT_EQ(body["code"], "SIG\uFFFD");
    // C3 announces a second byte, but 28 is a plain parenthesis, so only C3 is replaced. ED A0 80
    // would encode a surrogate, which UTF-8 forbids, and its three bytes become three replacement
    // characters.
    EXPECT_EQ(body["summary"], "reason \uFFFD( \uFFFD\uFFFD\uFFFD end");
    EXPECT_EQ(body["payload"], (json {{"a", 1}}));
    EXPECT_EQ(json::parse(report.body("\xFF", "\x80"))["app_version"], "\uFFFD");
}

} // namespace
