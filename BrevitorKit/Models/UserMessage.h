#pragma once

#include <exception>
#include <string>
#include <string_view>

namespace BrevitorKit::UserMessage {

inline constexpr std::string_view offline = "Our server couldn't be reached. Check your connection and try again.";
inline constexpr std::string_view tooManyRequests = "Too many requests right now. Try again in a minute.";

// "Something went wrong. Try again; if it keeps happening, email " with the support address
// and a full stop; composed once, on first use.
const std::string& somethingWentWrong();

// The one sentence the user sees for any failure: the offline text for a failure of the
// HTTP client, the fixed message of a kit error, else somethingWentWrong. A cancellation has
// no message of its own: callers check isCancellation first.
std::string text(const std::exception& error);
std::string text(const std::exception_ptr& error);

} // namespace BrevitorKit::UserMessage
