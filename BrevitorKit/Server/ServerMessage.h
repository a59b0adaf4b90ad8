#pragma once

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace BrevitorKit::ServerMessage {

// The text at "error" → "message" of a reply parsed as JSON, when both exist and it is a text.
std::optional<std::string> message(const nlohmann::json& reply);

// The server's text trimmed, when it may be shown to the user: 1 to 200 characters, no
// markup braces or line feeds, starting with an upper-case letter or a digit and ending
// with ".", "!" or "?". Otherwise none.
std::optional<std::string> showable(const std::optional<std::string>& text);

} // namespace BrevitorKit::ServerMessage
