#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace BrevitorKit {

// One problem report for the Glanceway server: a crash, a hang or an error the application
// noticed, with a short code, readable lines and the platform's diagnostic as JSON.
struct ProblemReport {
    enum class Kind { crash, hang, error };

    // The deepest nesting of a payload that the body carries; a deeper one is left out, as the
    // server would not read it.
    static constexpr std::size_t maxPayloadDepth = 512;

    Kind kind = Kind::error;
    // "EXC_BAD_ACCESS SIGSEGV", "hang 3s", "summary_failed"
    std::string code;
    // Termination reason, top stack frames or error detail, one a line.
    std::optional<std::string> summary;
    // The platform's JSON form of the diagnostic.
    std::optional<std::string> payload;

    // The request body, compact JSON: "kind", "code", "app_version", "os_version", "summary"
    // when there is one (also an empty one), and "payload" embedded as a value when it is JSON
    // nested at most maxPayloadDepth deep. Ill-formed UTF-8 in the texts is written as U+FFFD.
    // Never fails: should writing run out of memory, the body is empty.
    std::string body(std::string_view appVersion, std::string_view osVersion) const;

    bool operator==(const ProblemReport&) const = default;
};

// "crash", "hang" or "error".
std::string_view rawValue(ProblemReport::Kind kind);
// The kind of that exact raw text; none for any other text.
std::optional<ProblemReport::Kind> problemReportKind(std::string_view rawValue);

} // namespace BrevitorKit
