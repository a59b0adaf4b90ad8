#include "BrevitorKit/Platform/Speech/SpeechEngine.h"

#include <algorithm>
#include <cmath>

namespace BrevitorKit {

namespace {

// Whole nanoseconds, so that the backlog's sums stay exact however long the stream runs and
// equal backlogs compare equal.
std::int64_t nanoseconds(const PCMBuffer& buffer)
{
    return std::llround(static_cast<double>(buffer.frameLength()) * 1e9 / buffer.format().sampleRate);
}

} // namespace

std::string SpeechResult::plainText() const
{
    std::string joined;
    for (const auto& run : text) joined += run.text;
    return joined;
}

bool AnalyzerInputStream::yield(AnalyzerInput input)
{
    const std::int64_t length = nanoseconds(input.buffer);
    std::lock_guard lock(mutex_);
    // Counted under the lock, so that the consumer never takes what was not yet counted.
    if (!inputs_.send(std::move(input))) return false;
    backlog_ += length;
    largest_ = std::max(largest_, backlog_);
    return true;
}

void AnalyzerInputStream::finish() { inputs_.finish(); }

std::optional<AnalyzerInput> AnalyzerInputStream::next(std::stop_token token)
{
    {
        // The consumer is back for more: what it took last has been analysed.
        std::lock_guard lock(mutex_);
        backlog_ = std::max<std::int64_t>(0, backlog_ - taken_);
        taken_ = 0;
    }
    auto input = inputs_.receive(token);
    if (input) {
        std::lock_guard lock(mutex_);
        taken_ = nanoseconds(input->buffer);
    }
    return input;
}

double AnalyzerInputStream::largestBacklogSeconds(bool reset)
{
    std::lock_guard lock(mutex_);
    const std::int64_t largest = largest_;
    if (reset) largest_ = backlog_;
    return static_cast<double>(largest) / 1e9;
}

} // namespace BrevitorKit
