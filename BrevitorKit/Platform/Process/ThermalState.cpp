/*
 * Reads the kernel's thermal zones from files and reduces them to one state. readThermalState
 * walks the zone directories, stateOf rates each zone by the trip points its temperature has
 * reached, and the worst result wins at both levels. Nothing is cached, so each call reads the
 * files again.
 */
#include "BrevitorKit/Platform/Process/ThermalState.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <optional>
#include <string>

namespace BrevitorKit {

namespace {

std::optional<std::string> firstLine(const std::filesystem::path& file)
{
    std::ifstream in(file);
    std::string line;
    if (!in || !std::getline(in, line) || line.size() > 64) return std::nullopt;
    return line;
}

// Millidegrees, as the kernel writes them; none for anything else.
std::optional<long long> number(const std::filesystem::path& file)
{
    const auto line = firstLine(file);
    if (!line) return std::nullopt;
    long long value = 0;
    const auto* end = line->data() + line->size();
    const auto [next, error] = std::from_chars(line->data(), end, value);
    if (error != std::errc() || next == line->data()) return std::nullopt;
    return value;
}

// At 85000 with a "passive" trip at 80000 and a "critical" one at 100000, only the first is
// reached and the zone is serious.
ThermalState stateOf(const std::filesystem::path& zone)
{
    const auto temperature = number(zone / "temp");
    if (!temperature) return ThermalState::nominal;
    ThermalState worst = ThermalState::nominal;
    // Trip points are numbered from 0; the kernel lists at most a few dozen.
    for (int trip = 0; trip < 64; ++trip) {
        const auto prefix = "trip_point_" + std::to_string(trip) + "_";
        const auto type = firstLine(zone / (prefix + "type"));
        // A missing type file ends the search, while an unreadable limit below skips just that
        // trip.
        if (!type) break;
        const auto limit = number(zone / (prefix + "temp"));
        if (!limit || *temperature < *limit) continue;
        // A reached trip of another type stays nominal and cannot raise the result.
        ThermalState reached = ThermalState::nominal;
        if (*type == "critical" || *type == "hot")
            reached = ThermalState::critical;
        else if (*type == "passive")
            reached = ThermalState::serious;
        else if (*type == "active")
            reached = ThermalState::fair;
        // Comparing works because the enumerators run from coolest to hottest.
        worst = std::max(worst, reached);
    }
    return worst;
}

} // namespace

ThermalState readThermalState(const std::filesystem::path& root)
{
    ThermalState worst = ThermalState::nominal;
    std::error_code error;
    // The error_code forms keep a missing or unreadable root from throwing; the loop ends and the
    // worst state so far stands.
    for (std::filesystem::directory_iterator entry(root, error), end; !error && entry != end; entry.increment(error)) {
        if (!entry->path().filename().string().starts_with("thermal_zone")) continue;
        worst = std::max(worst, stateOf(entry->path()));
    }
    return worst;
}

ThermalStateSource systemThermalState(std::filesystem::path root)
{
    // The source owns its copy of the path, so it may outlive the caller's.
    return [root = std::move(root)] { return readThermalState(root); };
}

} // namespace BrevitorKit
