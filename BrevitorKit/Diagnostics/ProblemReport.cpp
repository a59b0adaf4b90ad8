/*
 * Writes a problem report as a JSON request body and converts its kinds to and from raw texts
 * through one shared table. The plain fields go through the object writer; the payload is already
 * JSON, so it is spliced in as text afterwards.
 */
#include "BrevitorKit/Diagnostics/ProblemReport.h"

#include "BrevitorKit/Diagnostics/CompactJSON.h"
#include "BrevitorKit/Server/JSONObjectWriter.h"

#include <array>
#include <utility>

namespace BrevitorKit {

namespace {

constexpr std::array<std::pair<ProblemReport::Kind, std::string_view>, 3> rawValues = {{
    {ProblemReport::Kind::crash, "crash"},
    {ProblemReport::Kind::hang, "hang"},
    {ProblemReport::Kind::error, "error"},
}};

} // namespace

std::string_view rawValue(ProblemReport::Kind kind)
{
    for (const auto& [each, raw] : rawValues)
        if (each == kind) return raw;
    // Reached only by a kind without a table entry, such as one added to the enum alone.
    return "error";
}

std::optional<ProblemReport::Kind> problemReportKind(std::string_view raw)
{
    for (const auto& [kind, each] : rawValues)
        if (each == raw) return kind;
    return std::nullopt;
}

std::string ProblemReport::body(std::string_view appVersion, std::string_view osVersion) const
{
    try {
        JSONObjectWriter writer;
        writer.string("kind", rawValue(kind)).string("code", code);
        writer.string("app_version", appVersion).string("os_version", osVersion);
        if (summary) writer.string("summary", *summary);
        std::string text = writer.finish();
        if (payload) {
            // When the payload can't be rewritten, only that member is missing and the other
            // fields still go out.
            if (auto value = CompactJSON::rewrite(*payload, maxPayloadDepth)) {
                // "kind" has been written by now, so the object is never empty and the comma that
                // follows always has a member before it.
                text.pop_back(); // the writer's closing brace
                text += ",\"payload\":";
                text += *value;
                text += '}';
            }
        }
        return text;
    } catch (...) {
        return {};
    }
}

} // namespace BrevitorKit
