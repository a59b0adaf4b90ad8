#include "BrevitorKit/Platform/Speech/SpeechEngine.h"

#include <algorithm>

namespace BrevitorKit {

namespace {

double seconds(const PCMBuffer& buffer)
{
    return static_cast<double>(buffer.frameLength()) / buffer.format().sampleRate;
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
    const double length = seconds(input.buffer);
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
        backlog_ = std::max(0.0, backlog_ - taken_);
        taken_ = 0;
    }
    auto input = inputs_.receive(token);
    if (input) {
        std::lock_guard lock(mutex_);
        taken_ = seconds(input->buffer);
    }
    return input;
}

double AnalyzerInputStream::largestBacklogSeconds(bool reset)
{
    std::lock_guard lock(mutex_);
    const double largest = largest_;
    if (reset) largest_ = backlog_;
    return largest;
}

} // namespace BrevitorKit
