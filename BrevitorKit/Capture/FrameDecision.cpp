/*
 * Turns a frame's use into its stored text and back by scanning one shared table, so both
 * directions, and the JSON functions built on them, agree on the spelling.
 */
#include "BrevitorKit/Capture/FrameDecision.h"

#include <nlohmann/json.hpp>

#include <array>
#include <utility>

namespace BrevitorKit {

namespace {

constexpr std::array<std::pair<FrameDecision::Use, std::string_view>, 4> names = {{
    {FrameDecision::Use::skipped, "skipped"},
    {FrameDecision::Use::textOnly, "textOnly"},
    {FrameDecision::Use::describe, "describe"},
    {FrameDecision::Use::capped, "capped"},
}};

} // namespace

std::string_view rawValue(FrameDecision::Use use)
{
    for (const auto& [candidate, name] : names)
        if (candidate == use) return name;
    // Reached only by a value cast from outside the enumerators, since the table lists all four.
    return "skipped";
}

std::optional<FrameDecision::Use> frameDecisionUse(std::string_view rawValue)
{
    for (const auto& [use, name] : names)
        if (name == rawValue) return use;
    return std::nullopt;
}

void to_json(nlohmann::json& json, FrameDecision::Use use)
{
    json = std::string(rawValue(use));
}

void from_json(const nlohmann::json& json, FrameDecision::Use& use)
{
    // The type is tested first because get_ref throws its own type_error on a non-string; this way
    // 3 and "Describe" fail alike below.
    const auto found = json.is_string() ? frameDecisionUse(json.get_ref<const std::string&>()) : std::nullopt;
    if (!found) throw nlohmann::json::other_error::create(501, "not a frame use", &json);
    use = *found;
}

} // namespace BrevitorKit
