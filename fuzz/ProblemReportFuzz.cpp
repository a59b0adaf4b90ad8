// The body of a problem report over any payload bytes and texts: it always parses, its texts come
// back as they went in when they are well-formed, and the payload is there, as the same value,
// exactly when it is JSON nested no deeper than the limit.
#include "FuzzInput.h"

#include "BrevitorKit/Diagnostics/ProblemReport.h"
#include "BrevitorKit/Platform/Text/UnicodeText.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>

using namespace BrevitorKit;
using nlohmann::json;

namespace {

// How deep the arrays and objects of a JSON text nest.
std::size_t depth(std::string_view text)
{
    std::size_t open = 0, deepest = 0;
    bool inString = false, escaped = false;
    for (const char c : text) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++open);
        } else if (c == ']' || c == '}') {
            --open;
        }
    }
    return deepest;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzInput input(data, size);
    const auto choice = input.byte();
    ProblemReport report;
    report.kind
        = std::array {ProblemReport::Kind::crash, ProblemReport::Kind::hang, ProblemReport::Kind::error}[choice % 3];
    report.code = input.text();
    if (choice & 4) report.summary = std::string(input.text());
    report.payload = std::string(input.rest());

    const auto body = json::parse(report.body("1.0 (1)", "Debian GNU/Linux 12"), nullptr, false);
    FUZZ_CHECK(body.is_object());
    FUZZ_CHECK(body["kind"] == rawValue(report.kind));
    if (UnicodeText::isValidUTF8(report.code)) FUZZ_CHECK(body["code"] == report.code);
    FUZZ_CHECK(body.contains("summary") == report.summary.has_value());
    if (report.summary && UnicodeText::isValidUTF8(*report.summary)) FUZZ_CHECK(body["summary"] == *report.summary);

    // The parser stops at a NUL byte; JSON text holds none.
    const bool isJSON = report.payload->find('\0') == std::string::npos && json::accept(*report.payload);
    const bool kept = isJSON && depth(*report.payload) <= ProblemReport::maxPayloadDepth;
    FUZZ_CHECK(body.contains("payload") == kept);
    if (kept) FUZZ_CHECK(body["payload"] == json::parse(*report.payload));
    return 0;
}
