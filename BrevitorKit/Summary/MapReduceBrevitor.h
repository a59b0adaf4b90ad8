#pragma once

#include "BrevitorKit/Summary/Chunker.h"
#include "BrevitorKit/Concurrency/Channel.h"
#include "BrevitorKit/Models/LLMBackend.h"
#include "BrevitorKit/Common/LocalizedError.h"
#include "BrevitorKit/Summary/SummaryPrompt.h"
#include "BrevitorKit/Summary/SummaryStyle.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

namespace BrevitorKit {

// What one model call reported.
struct CallUsage {
    std::optional<std::int64_t> inputTokens;
    std::optional<std::int64_t> outputTokens;

    bool operator==(const CallUsage&) const = default;
};

enum class SummaryStage { mapping, combining };

// "mapping" or "combining".
std::string_view rawValue(SummaryStage stage);

// How far a summary run has come: chunks counted, chunks turned into notes, notes merged.
class SummaryProgress {
public:
    struct Chunked {
        std::int64_t total = 0;
        bool operator==(const Chunked&) const = default;
    };
    struct Mapped {
        std::int64_t done = 0;
        std::int64_t total = 0;
        bool operator==(const Mapped&) const = default;
    };
    struct Combined {
        std::int64_t level = 0;
        std::int64_t done = 0;
        std::int64_t total = 0;
        bool operator==(const Combined&) const = default;
    };
    using Case = std::variant<Chunked, Mapped, Combined>;

    SummaryProgress(Case value) : value_(value) {}

    static SummaryProgress chunked(std::int64_t total) { return SummaryProgress(Chunked{total}); }
    static SummaryProgress mapped(std::int64_t done, std::int64_t total) { return SummaryProgress(Mapped{done, total}); }
    static SummaryProgress combined(std::int64_t level, std::int64_t done, std::int64_t total)
    {
        return SummaryProgress(Combined{level, done, total});
    }

    const Case& value() const { return value_; }
    SummaryStage stage() const;
    std::int64_t done() const;
    std::int64_t total() const;

    bool operator==(const SummaryProgress&) const = default;

private:
    Case value_;
};

struct SummaryResult {
    // The reply text of the last call, unchanged.
    std::string text;
    // One entry per call, in call order.
    std::vector<CallUsage> usages;
    std::int64_t calls = 0;
    // Sums over all calls; none when any call reported none.
    std::optional<std::int64_t> inputTokens;
    std::optional<std::int64_t> outputTokens;
    // Set when any call's output was cut at the limit.
    bool truncated = false;
    // The last route that a call reported.
    std::optional<std::string> route;

    bool operator==(const SummaryResult&) const = default;
};

class SummaryEvent {
public:
    using Case = std::variant<SummaryProgress, SummaryResult>;

    SummaryEvent(Case value) : value_(std::move(value)) {}

    static SummaryEvent progress(SummaryProgress progress) { return Case(std::in_place_type<SummaryProgress>, progress); }
    static SummaryEvent finished(SummaryResult result)
    {
        return Case(std::in_place_type<SummaryResult>, std::move(result));
    }

    const Case& value() const { return value_; }
    const SummaryProgress* progress() const { return std::get_if<SummaryProgress>(&value_); }
    const SummaryResult* finished() const { return std::get_if<SummaryResult>(&value_); }

    bool operator==(const SummaryEvent&) const = default;

private:
    Case value_;
};

class SummarizeError : public LocalizedError {
public:
    enum class Kind { notesDidNotShrink };

    // Batching could not lower the number of notes.
    static SummarizeError notesDidNotShrink(std::int64_t count);

    Kind kind() const { return kind_; }
    std::int64_t count() const { return count_; }

    bool operator==(const SummarizeError& other) const { return kind_ == other.kind_ && count_ == other.count_; }

private:
    SummarizeError(Kind kind, std::int64_t count);

    Kind kind_;
    std::int64_t count_;
};

// Token usage over all calls of one run. Its operations run one at a time.
class UsageMeter {
public:
    void add(const LLMResponse& response);

    struct Reading {
        std::vector<CallUsage> usages;
        std::optional<std::int64_t> inputTokens;
        std::optional<std::int64_t> outputTokens;
        bool truncated = false;
        std::optional<std::string> route;
    };
    Reading read() const;

private:
    mutable std::mutex mutex_;
    Reading state_{{}, 0, 0, false, std::nullopt};
};

// The events of one run, read by one consumer. The run goes on a thread of its own, owned
// here: cancelling the stream or dropping it stops the run and waits for it. A moved-from
// stream has ended: next() gives none and cancel() does nothing.
class SummaryEvents {
public:
    SummaryEvents(SummaryEvents&&) = default;
    SummaryEvents& operator=(SummaryEvents&&) = delete;
    ~SummaryEvents();

    // The next event, or none once the stream has ended. After the last event the run's
    // failure, if it failed, is thrown. Throws Cancelled when the token stops while waiting.
    std::optional<SummaryEvent> next(std::stop_token token = {});
    // The consumer gives up: the run stops before its next call.
    void cancel();

private:
    friend class MapReduceBrevitor;
    SummaryEvents() : channel_(std::make_shared<Channel<SummaryEvent>>()) {}

    std::shared_ptr<Channel<SummaryEvent>> channel_;
    std::jthread run_;
};

// Turns a text of any length into one summary in one style: a text that fits one chunk in a
// single call; a longer one by notes on each chunk (map), merged in as few levels as the
// budget allows (reduce), and a last call that writes the summary from the merged notes.
class MapReduceBrevitor {
public:
    using Progress = std::function<void(const SummaryProgress&)>;

    // Without a chunker, a packed one over the backend's context: budget
    // min(contextTokens - 1024, 90000), overlap 100. Throws std::invalid_argument when that
    // leaves the chunker too small a budget (a context below 1188 tokens).
    MapReduceBrevitor(std::shared_ptr<LLMBackend> backend, std::optional<Chunker> chunker, SummaryStyle style,
        std::int64_t maxOutputTokens);

    const std::shared_ptr<LLMBackend>& backend() const { return backend_; }
    const Chunker& chunker() const { return chunker_; }
    std::int64_t maxOutputTokens() const { return maxOutputTokens_; }
    const SummaryPrompt& prompts() const { return prompts_; }

    // The progress callback may be empty. Backend failures pass through unchanged;
    // a stopped token ends the run with Cancelled before the next call.
    SummaryResult summarize(std::string_view text, const Progress& progress, std::stop_token token) const;

    // The same run on a thread of its own, as a stream of progress values that ends with the
    // finished result, or with the run's failure.
    SummaryEvents events(std::string text) const;

private:
    std::shared_ptr<LLMBackend> backend_;
    Chunker chunker_;
    std::int64_t maxOutputTokens_;
    SummaryPrompt prompts_;
};

} // namespace BrevitorKit
