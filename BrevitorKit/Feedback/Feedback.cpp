/*
 * Checks a feedback note before it goes out and builds the JSON request from it. Both steps trim
 * the strings through UnicodeText and apply their limits in user-perceived characters, not bytes.
 * body does not call isComplete, so a caller that needs a valid note must check it first.
 */
#include "BrevitorKit/Feedback/Feedback.h"

#include "BrevitorKit/Platform/Text/UnicodeText.h"

namespace BrevitorKit {

namespace {

using UnicodeText::characterCount;
using UnicodeText::trimmed;

// The first `count` user-perceived characters of the text.
std::string_view prefix(std::string_view text, std::size_t count)
{
    const auto starts = UnicodeText::characterStarts(text);
    // starts holds the byte offset of each character, so a count of 2 cuts at starts[2], where the
    // third character begins, and never inside one.
    return starts.size() <= count ? text : text.substr(0, starts[count]);
}

} // namespace

bool Feedback::isComplete() const
{
    if (rating < 1 || rating > 5) return false;
    const auto note = trimmed(text);
    if (note.empty() || characterCount(note) > std::size_t(maxText)) return false;
    return characterCount(trimmed(name)) <= std::size_t(maxName)
        && characterCount(trimmed(role)) <= std::size_t(maxName);
}

nlohmann::json Feedback::body(const std::optional<std::string>& appVersion) const
{
    nlohmann::json body = nlohmann::json::object();
    body["rating"] = rating;
    body["text"] = std::string(trimmed(text));
    const bool high = rating >= 4;
    body["quote_ok"] = high && quoteOK;
    if (high) {
        if (const auto who = trimmed(name); !who.empty()) body["name"] = std::string(who);
        if (const auto what = trimmed(role); !what.empty()) body["role"] = std::string(what);
    }
    if (appVersion) body["app_version"] = *appVersion;
    if (details) {
        // Details that trim to nothing leave the key out.
        if (const auto attached = trimmed(*details); !attached.empty())
            body["details"] = std::string(prefix(attached, maxDetails));
    }
    return body;
}

} // namespace BrevitorKit
