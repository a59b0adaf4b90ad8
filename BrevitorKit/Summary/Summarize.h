#pragma once

#include "BrevitorKit/Models/LLMBackend.h"

#include <cstdint>
#include <stop_token>
#include <string_view>

namespace BrevitorKit {

// One call with the bullet-style prompts, for a text known to be short. Fails with
// LLMError::inputTooLong, without calling the backend, when a rough estimate of a quarter
// token per character exceeds 80 % of the backend's context; backend failures pass through.
// Once the token is stopped, any failure is Cancelled.
// No summary task is sent, so the server backend refuses it: this serves the other backends.
LLMResponse summarize(std::string_view text, LLMBackend& backend, std::int64_t maxOutputTokens, std::stop_token token);

} // namespace BrevitorKit
