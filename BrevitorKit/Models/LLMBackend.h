#pragma once

#include "BrevitorKit/Summary/Chunk.h"
#include "BrevitorKit/Summary/SummaryStyle.h"

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <variant>
#include <vector>

namespace BrevitorKit {

// Which summarisation step a request is, and in which style.
struct SummaryTask {
    // The whole document fits in one call.
    struct Single {
        std::string document;
        bool operator==(const Single&) const = default;
    };
    // Notes on one chunk of a longer document.
    struct Map {
        Chunk chunk;
        std::int64_t total = 0;
        bool operator==(const Map&) const = default;
    };
    // Merge notes; `final` is set for the merge that writes the summary itself.
    struct Reduce {
        std::vector<std::string> notes;
        bool final = false;
        bool operator==(const Reduce&) const = default;
    };
    using Kind = std::variant<Single, Map, Reduce>;

    SummaryTask(Kind kind, SummaryStyle style) : kind(std::move(kind)), style(style) {}

    Kind kind;
    SummaryStyle style;

    bool operator==(const SummaryTask&) const = default;
};

struct LLMRequest {
    std::optional<std::string> system;
    std::string prompt;
    std::int64_t maxOutputTokens = 0;
    // The server backend sends the task instead of the texts, and refuses a request without one.
    std::optional<SummaryTask> task;

    bool operator==(const LLMRequest&) const = default;
};

struct LLMResponse {
    std::string text;
    std::optional<std::int64_t> inputTokens;
    std::optional<std::int64_t> outputTokens;
    // The model stopped at the output limit.
    bool truncated = false;
    // The label the Glanceway server returns with a completion.
    std::optional<std::string> route;

    bool operator==(const LLMResponse&) const = default;
};

// The one interface to a text-generating language model.
class LLMBackend {
public:
    virtual ~LLMBackend() = default;

    // A short identifier, stored with each saved summary ("proxy" for the server backend).
    virtual std::string name() const = 0;
    // The size of the model's context, in tokens.
    virtual std::int64_t contextTokens() const = 0;
    // One request in, one response out. Fails with LLMError, or Cancelled once the token is stopped.
    virtual LLMResponse complete(const LLMRequest& request, std::stop_token token) = 0;
};

} // namespace BrevitorKit
