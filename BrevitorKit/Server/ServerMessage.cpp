/*
 * Extracts the error text from a parsed reply and, as a separate step, judges whether a text is
 * fit to show. message() does no filtering, so its result needs to pass through showable() before
 * display; showable() takes an optional, so a missing message passes straight through as none.
 */
#include "BrevitorKit/Server/ServerMessage.h"

#include "BrevitorKit/Platform/Text/UnicodeText.h"

#include <nlohmann/json.hpp>

namespace BrevitorKit::ServerMessage {

std::optional<std::string> message(const nlohmann::json& reply)
{
    // Each level's type is checked before it is read, so a reply of another shape gives none
    // instead of a JSON type exception.
    if (!reply.is_object()) return std::nullopt;
    const auto error = reply.find("error");
    if (error == reply.end() || !error->is_object()) return std::nullopt;
    const auto text = error->find("message");
    if (text == error->end() || !text->is_string()) return std::nullopt;
    return text->get<std::string>();
}

std::optional<std::string> showable(const std::optional<std::string>& given)
{
    if (!given) return std::nullopt;
    const std::string_view text = *given;
    const std::string_view candidate = UnicodeText::trimmed(text);
    const std::size_t length = UnicodeText::characterCount(candidate);
    // Also ensures there is a first character for nextScalar to read below.
    if (length < 1 || length > 200) return std::nullopt;
    if (candidate.find_first_of("<>{}\n") != std::string_view::npos) return std::nullopt;
    std::size_t position = 0;
    const char32_t first = UnicodeText::nextScalar(candidate, position);
    if (!UnicodeText::isUppercase(first) && !UnicodeText::isNumeric(first)) return std::nullopt;
    const auto last = UnicodeText::lastCharacter(candidate);
    if (!last || (*last != "." && *last != "!" && *last != "?")) return std::nullopt;
    return std::string(candidate);
}

} // namespace BrevitorKit::ServerMessage
