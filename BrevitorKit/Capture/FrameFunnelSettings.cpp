/*
 * Supplies the thresholds that steer the frame funnel and lets the environment variable
 * BREVITOR_FRAMES replace two of them. forQuality asks tried for the override and falls back to
 * the defaults when there is none. tried cuts the value at commas into items, the item at its
 * first equals sign into key and numbers, and the numbers at "x" into two integers. One bad step
 * voids the whole override, so a half-read setting is never returned. isText stands apart: it is a
 * pure rule over the thresholds.
 */
#include "BrevitorKit/Capture/FrameFunnelSettings.h"

#include "BrevitorKit/Platform/Text/UnicodeText.h"

#include <charconv>
#include <string_view>
#include <vector>

namespace BrevitorKit {

namespace {

// The pieces of text between the separators, empty ones dropped. Once `limit` pieces are
// made, the rest is one last piece: an empty piece counts towards no limit.
std::vector<std::string_view> pieces(std::string_view text, char separator, std::size_t limit = std::string_view::npos)
{
    // The pieces are views into text, so its characters must outlive the result. With separator
    // '=' and limit 1, "a=b=c" gives "a" and "b=c".
    std::vector<std::string_view> result;
    std::size_t start = 0;
    while (start <= text.size()) {
        auto end = result.size() < limit ? text.find(separator, start) : std::string_view::npos;
        if (end == std::string_view::npos) end = text.size();
        if (end > start) result.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return result;
}

// Without spaces and tabs at either end.
std::string_view trimmed(std::string_view text)
{
    // first == text.size() means that nothing but blanks has been seen. last is the end of the
    // last character kept, not its start, so a character of several bytes is never cut. The loop
    // relies on nextScalar to move position forward.
    std::size_t first = text.size(), last = 0;
    for (std::size_t position = 0; position < text.size();) {
        const auto start = position;
        if (!UnicodeText::isSpaceOrTab(UnicodeText::nextScalar(text, position))) {
            if (first == text.size()) first = start;
            last = position;
        }
    }
    return first == text.size() ? std::string_view() : text.substr(first, last - first);
}

// An optional sign, then ASCII digits only, within the signed 64-bit range.
std::optional<std::int64_t> decimal(std::string_view text)
{
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    // Only one sign was removed above, so "--5" and "+-5" fail here.
    for (const char c : text)
        if (c < '0' || c > '9') return std::nullopt;
    // Read as the negative magnitude, which covers the whole range down to the minimum.
    std::uint64_t magnitude = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    constexpr std::uint64_t largest = std::uint64_t(INT64_MAX);
    if (!negative) {
        if (magnitude > largest) return std::nullopt;
        return std::int64_t(magnitude);
    }
    if (magnitude > largest + 1) return std::nullopt;
    // The minimum is returned by name because its magnitude, one more than the largest signed
    // value, cannot be negated as a signed number.
    return magnitude == largest + 1 ? INT64_MIN : -std::int64_t(magnitude);
}

} // namespace

FrameFunnelSettings::FrameFunnelSettings(double changeThreshold, double minSecondsBetweenKept,
                                         std::int64_t maxDescribedPerMinute, std::int64_t sendDimension,
                                         std::int64_t textLines, double textLinesCoverage, double textCoverage,
                                         double textConfidence)
    : changeThreshold(changeThreshold)
    , minSecondsBetweenKept(minSecondsBetweenKept)
    , maxDescribedPerMinute(maxDescribedPerMinute)
    , sendDimension(sendDimension)
    , textLines(textLines)
    , textLinesCoverage(textLinesCoverage)
    , textCoverage(textCoverage)
    , textConfidence(textConfidence)
{
}

FrameFunnelSettings FrameFunnelSettings::forQuality(CaptureQuality quality, const EnvironmentLookup& environment)
{
    if (auto settings = tried(quality, environment)) return *settings;
    return {};
}

std::optional<FrameFunnelSettings> FrameFunnelSettings::tried(CaptureQuality quality, const EnvironmentLookup& environment)
{
    const auto value = environment ? environment("BREVITOR_FRAMES") : std::nullopt;
    if (!value) return std::nullopt;
    const std::string_view key = quality == CaptureQuality::standard ? "standard" : "sound";

    // The first item with the right key decides, even if its numbers prove invalid. In
    // "standard=12x512,sound=6x384" the key "sound" selects "6x384".
    std::optional<std::string_view> numbers;
    for (const auto item : pieces(*value, ',')) {
        const auto parts = pieces(item, '=', 1);
        if (parts.size() == 2 && trimmed(parts[0]) == key) {
            numbers = parts[1];
            break;
        }
    }
    if (!numbers) return std::nullopt;

    std::vector<std::int64_t> read;
    for (const auto piece : pieces(*numbers, 'x'))
        if (const auto number = decimal(trimmed(piece))) read.push_back(*number);
    // "12x512" passes; "0x512", "12x255" and a lone "12" do not.
    if (read.size() != 2 || read[0] < 1 || read[1] < 256) return std::nullopt;

    FrameFunnelSettings settings;
    settings.maxDescribedPerMinute = read[0];
    settings.sendDimension = read[1];
    return settings;
}

bool FrameFunnelSettings::isText(std::int64_t lines, double coverage, double confidence) const
{
    // All bounds are inclusive. With the defaults, coverage 0.08 needs 3 lines, coverage 0.15
    // needs none, and confidence 0.85 fails whatever the rest.
    return confidence >= textConfidence
           && (coverage >= textCoverage || (lines >= textLines && coverage >= textLinesCoverage));
}

} // namespace BrevitorKit
