#include "BrevitorKit/Summary/MapReduceBrevitor.h"

#include "BrevitorKit/Concurrency/Cancellation.h"
#include "BrevitorKit/Summary/TokenEstimate.h"

#include <limits>
#include <optional>
#include <stdexcept>
#include <utility>

namespace BrevitorKit {

std::string_view rawValue(SummaryStage stage)
{
    switch (stage) {
    case SummaryStage::mapping: return "mapping";
    case SummaryStage::combining: return "combining";
    }
    return {};
}

SummaryStage SummaryProgress::stage() const
{
    return std::holds_alternative<Combined>(value_) ? SummaryStage::combining : SummaryStage::mapping;
}

std::int64_t SummaryProgress::done() const
{
    return std::visit(
        [](const auto& value) -> std::int64_t {
            if constexpr (std::is_same_v<std::decay_t<decltype(value)>, Chunked>)
                return 0;
            else
                return value.done;
        },
        value_);
}

std::int64_t SummaryProgress::total() const
{
    return std::visit([](const auto& value) { return value.total; }, value_);
}

SummarizeError::SummarizeError(Kind kind, std::int64_t count)
    : LocalizedError("Couldn't combine " + std::to_string(count)
          + " partial summaries: they're too long to merge within the model's context."),
      kind_(kind), count_(count)
{
}

SummarizeError SummarizeError::notesDidNotShrink(std::int64_t count)
{
    return SummarizeError(Kind::notesDidNotShrink, count);
}

namespace {

// Counts come from the server: an absurd one saturates instead of overflowing.
void addCount(std::optional<std::int64_t>& total, const std::optional<std::int64_t>& count)
{
    if (!total || !count) {
        total.reset();
        return;
    }
    if (__builtin_add_overflow(*total, *count, &*total))
        *total = *count < 0 ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
}

} // namespace

void UsageMeter::add(const LLMResponse& response)
{
    std::lock_guard lock(mutex_);
    state_.usages.push_back({response.inputTokens, response.outputTokens});
    // One call without a count makes the total unknown for good.
    addCount(state_.inputTokens, response.inputTokens);
    addCount(state_.outputTokens, response.outputTokens);
    if (response.truncated) state_.truncated = true;
    if (response.route) state_.route = response.route;
}

UsageMeter::Reading UsageMeter::read() const
{
    std::lock_guard lock(mutex_);
    return state_;
}

namespace {

// One run of the summariser: the calls, in strict order, and their usage.
class Run {
public:
    Run(LLMBackend& backend, const Chunker& chunker, const SummaryPrompt& prompts, std::int64_t maxOutputTokens,
        const MapReduceBrevitor::Progress& progress, std::stop_token token)
        : backend_(backend), chunker_(chunker), prompts_(prompts), maxOutputTokens_(maxOutputTokens),
          progress_(progress), token_(std::move(token))
    {
    }

    std::string call(std::string system, std::string prompt, SummaryTask::Kind kind)
    {
        throwIfCancelled(token_);
        LLMRequest request{std::move(system), std::move(prompt), maxOutputTokens_,
            SummaryTask(std::move(kind), prompts_.style)};
        LLMResponse response;
        try {
            response = backend_.complete(request, token_);
        } catch (...) {
            // Once the run is stopped, whatever the backend failed with means cancellation.
            if (token_.stop_requested()) throw Cancelled();
            throw;
        }
        usage.add(response);
        return std::move(response.text);
    }

    // Merges the notes level by level until they fit the final prompt, then writes the summary.
    std::string reduce(std::vector<std::string> notes, std::int64_t level)
    {
        for (;; ++level) {
            if (TokenEstimate::tokens(prompts_.reduce(notes, true)) <= chunker_.budgetTokens()) {
                std::vector<std::vector<std::string>> all;
                all.push_back(std::move(notes));
                return std::move(combine(all, level, true).front());
            }
            auto grouped = batches(notes);
            if (grouped.size() >= notes.size()) {
                // A run stopped after its last call ends as cancelled, not with this failure.
                throwIfCancelled(token_);
                throw SummarizeError::notesDidNotShrink(static_cast<std::int64_t>(notes.size()));
            }
            notes = combine(grouped, level, false);
        }
    }

    void report(const SummaryProgress& value)
    {
        if (progress_) progress_(value);
    }

    UsageMeter usage;

private:
    std::vector<std::string> combine(const std::vector<std::vector<std::string>>& batches, std::int64_t level, bool final)
    {
        std::vector<std::string> results;
        results.reserve(batches.size());
        const auto total = static_cast<std::int64_t>(batches.size());
        for (const auto& batch : batches) {
            results.push_back(call(final ? prompts_.system() : prompts_.reduceSystem(), prompts_.reduce(batch, final),
                SummaryTask::Reduce{batch, final}));
            report(SummaryProgress::combined(level, static_cast<std::int64_t>(results.size()), total));
        }
        return results;
    }

    // Greedy, in order: a batch closes before the note that would push its merge prompt over
    // the budget. A note too large on its own still forms a batch of one.
    std::vector<std::vector<std::string>> batches(const std::vector<std::string>& notes) const
    {
        std::vector<std::vector<std::string>> result;
        std::vector<std::string> current;
        for (const auto& note : notes) {
            if (!current.empty()) {
                current.push_back(note);
                const bool over = TokenEstimate::tokens(prompts_.reduce(current, false)) > chunker_.budgetTokens();
                current.pop_back();
                if (over) result.push_back(std::exchange(current, {}));
            }
            current.push_back(note);
        }
        if (!current.empty()) result.push_back(std::move(current));
        return result;
    }

    LLMBackend& backend_;
    const Chunker& chunker_;
    const SummaryPrompt& prompts_;
    std::int64_t maxOutputTokens_;
    const MapReduceBrevitor::Progress& progress_;
    std::stop_token token_;
};

Chunker chunkerFor(const std::shared_ptr<LLMBackend>& backend, const std::optional<Chunker>& chunker)
{
    if (!backend) throw std::invalid_argument("A summariser needs a backend.");
    if (chunker) return *chunker;
    return Chunker(*backend, Chunker::defaultReservedTokens, Chunker::defaultMaxChunkTokens, 100, Chunker::Mode::packed);
}

} // namespace

MapReduceBrevitor::MapReduceBrevitor(std::shared_ptr<LLMBackend> backend, std::optional<Chunker> chunker,
    SummaryStyle style, std::int64_t maxOutputTokens)
    : backend_(std::move(backend)), chunker_(chunkerFor(backend_, chunker)), maxOutputTokens_(maxOutputTokens),
      prompts_(style)
{
}

SummaryResult MapReduceBrevitor::summarize(std::string_view text, const Progress& progress, std::stop_token token) const
{
    Run run(*backend_, chunker_, prompts_, maxOutputTokens_, progress, std::move(token));
    auto chunks = chunker_.chunks(text);
    const auto n = static_cast<std::int64_t>(chunks.size());

    std::string summary;
    if (n <= 1) {
        // The whole input, also when it gave no chunk at all (an empty text).
        summary = run.call(prompts_.system(), prompts_.user(text), SummaryTask::Single{std::string(text)});
    } else {
        run.report(SummaryProgress::chunked(n));
        std::vector<std::string> notes;
        notes.reserve(chunks.size());
        for (auto& chunk : chunks) {
            auto prompt = prompts_.map(chunk, n);
            // The chunk is not needed after its call: the task takes it.
            notes.push_back(run.call(prompts_.mapSystem(), std::move(prompt), SummaryTask::Map{std::move(chunk), n}));
            run.report(SummaryProgress::mapped(static_cast<std::int64_t>(notes.size()), n));
        }
        summary = run.reduce(std::move(notes), 1);
    }

    auto usage = run.usage.read();
    SummaryResult result;
    result.text = std::move(summary);
    result.calls = static_cast<std::int64_t>(usage.usages.size());
    result.usages = std::move(usage.usages);
    result.inputTokens = usage.inputTokens;
    result.outputTokens = usage.outputTokens;
    result.truncated = usage.truncated;
    result.route = std::move(usage.route);
    return result;
}

SummaryEvents MapReduceBrevitor::events(std::string text) const
{
    SummaryEvents stream;
    stream.run_ = std::jthread([brevitor = *this, channel = stream.channel_, text = std::move(text)](
                                   std::stop_token token) {
        try {
            auto result = brevitor.summarize(
                text, [&](const SummaryProgress& value) { channel->send(SummaryEvent::progress(value)); }, token);
            channel->send(SummaryEvent::finished(std::move(result)));
            channel->finish();
        } catch (...) {
            channel->finish(std::current_exception());
        }
    });
    return stream;
}

SummaryEvents::~SummaryEvents()
{
    // A moved-from stream owns nothing.
    if (!channel_) return;
    cancel();
}

std::optional<SummaryEvent> SummaryEvents::next(std::stop_token token)
{
    // A moved-from stream owns no run: it has ended.
    if (!channel_) return std::nullopt;
    return channel_->receive(std::move(token));
}

void SummaryEvents::cancel()
{
    if (!channel_) return;
    channel_->cancel();
    run_.request_stop();
}

} // namespace BrevitorKit
