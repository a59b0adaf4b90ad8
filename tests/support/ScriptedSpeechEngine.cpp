/*
 * Imitates a speech recogniser whose results are fixed in advance. The engine gives each analyser
 * it makes a new record, which the test keeps and reads while the analyser fills it. Audio passes
 * through analyzeSequence, which logs each buffer and sends the heard results it has reached;
 * finalizeAndFinish then sends the remainder and closes the results. Cancelling stops the analysis
 * through a stop source of the analyser's own.
 */
#include "ScriptedSpeechEngine.h"

#include "BrevitorKit/Concurrency/Cancellation.h"

#include <algorithm>
#include <stdexcept>

namespace BrevitorKit::Testing {

namespace {

// Hands a shared installation out as the engine's owned request.
class SharedInstallation final : public SpeechModelInstallation {
public:
    explicit SharedInstallation(std::shared_ptr<ScriptedInstallation> inner) : inner_(std::move(inner)) {}
    double fractionCompleted() const override { return inner_->fractionCompleted(); }
    void downloadAndInstall(std::stop_token token) override { inner_->downloadAndInstall(token); }

private:
    // Shared with the test, which can still finish the download after the engine has given this
    // wrapper away.
    std::shared_ptr<ScriptedInstallation> inner_;
};

// Handles 16-bit and float samples. A buffer without frames counts as silent, and a channel that
// offers neither kind of data is skipped.
bool allZero(const PCMBuffer& buffer)
{
    for (std::int64_t channel = 0; channel < buffer.format().channels; ++channel) {
        if (const auto* samples = buffer.int16ChannelData(channel)) {
            if (!std::all_of(samples, samples + buffer.frameLength(), [](std::int16_t s) { return s == 0; })) return false;
        } else if (const auto* floats = buffer.floatChannelData(channel)) {
            if (!std::all_of(floats, floats + buffer.frameLength(), [](float s) { return s == 0; })) return false;
        }
    }
    return true;
}

} // namespace

void AnalyzerRecord::waitForInputs(std::size_t count)
{
    std::unique_lock lock(mutex);
    // The time limit turns a stalled analysis into a test failure instead of an endless wait.
    if (!changed.wait_for(lock, std::chrono::seconds(60), [&] { return inputs.size() >= count; }))
        throw std::runtime_error("the analyser got too few inputs");
}

ScriptedAnalyzer::ScriptedAnalyzer(std::shared_ptr<AnalyzerRecord> record, std::vector<SpeechResult> results,
    std::function<void(const PCMFormat&)> prepare, std::vector<SpeechResult> heard)
    : record_(std::move(record))
    , scripted_(std::move(results))
    , prepare_(std::move(prepare))
    , heard_(std::move(heard))
{
}

void ScriptedAnalyzer::prepareToAnalyze(const PCMFormat& format, std::stop_token token)
{
    throwIfCancelled(token);
    if (prepare_) prepare_(format);
    std::lock_guard lock(record_->mutex);
    record_->prepared = format;
}

std::optional<double> ScriptedAnalyzer::analyzeSequence(AnalyzerInputSequence& input, std::stop_token token)
{
    // Both the caller's token and cancelAndFinishNow must be able to end the wait for input, so
    // the token is forwarded to stop_, the one source the loop watches.
    std::stop_callback forward(token, [this] { stop_.request_stop(); });
    std::optional<double> last;
    while (auto item = input.next(stop_.get_token())) {
        // End of the buffer in seconds: 8000 frames at 16000 Hz starting at 2.0 end at 2.5.
        const double end = item->bufferStartTime.seconds() + double(item->buffer.frameLength()) / item->buffer.format().sampleRate;
        last = end;
        {
            std::lock_guard lock(record_->mutex);
            record_->inputs.push_back(
                {item->bufferStartTime, item->buffer.frameLength(), item->buffer.format(), allZero(item->buffer)});
        }
        record_->changed.notify_all();
        // With input up to 2.5, a result ending at 2.5 is sent and one ending at 3.0 waits. The
        // loop stops at the first result not yet reached, so the list's order is kept even if a
        // later one ends sooner.
        for (; nextHeard_ < heard_.size() && heard_[nextHeard_].range.end <= end; ++nextHeard_)
            results_.send(heard_[nextHeard_]);
    }
    // The loop also ends on a stop; this check makes that throw rather than look like the normal
    // end of input.
    throwIfCancelled(stop_.get_token());
    return last;
}

void ScriptedAnalyzer::finalizeAndFinish(double through, std::stop_token)
{
    {
        std::lock_guard lock(record_->mutex);
        record_->finalizedThrough = through;
    }
    // Heard results the input never reached are still delivered, ahead of the scripted ones.
    for (; nextHeard_ < heard_.size(); ++nextHeard_)
        results_.send(heard_[nextHeard_]);
    for (auto& result : scripted_) results_.send(result);
    results_.finish();
}

void ScriptedAnalyzer::cancelAndFinishNow()
{
    stop_.request_stop();
    {
        std::lock_guard lock(record_->mutex);
        record_->cancelledNow = true;
    }
    results_.finish();
}

void ScriptedInstallation::downloadAndInstall(std::stop_token token)
{
    std::unique_lock lock(mutex_);
    // The wait returns the predicate's value, so a download already finished is not reported as
    // cancelled even if the token has stopped.
    if (!changed_.wait(lock, token, [&] { return finished_; })) throw Cancelled();
    // Any text present means failure, even an empty one.
    if (failure_) throw std::runtime_error(*failure_);
}

void ScriptedInstallation::finish(std::optional<std::string> failure)
{
    {
        std::lock_guard lock(mutex_);
        finished_ = true;
        failure_ = std::move(failure);
    }
    changed_.notify_all();
}

std::optional<std::string> ScriptedSpeechEngine::supportedLocale(const std::string& equivalentTo, std::stop_token)
{
    askedLocales.push_back(equivalentTo);
    if (locales) return locales(equivalentTo);
    if (equivalentTo.rfind("en", 0) == 0) return "en-US";
    return std::nullopt;
}

std::unique_ptr<SpeechModelInstallation> ScriptedSpeechEngine::assetInstallationRequest(const SpeechModule&, std::stop_token)
{
    if (requestFailure) throw std::runtime_error(*requestFailure);
    if (!installation) return nullptr;
    // Each request wraps the same installation, so one finish() ends the wait for all of them.
    return std::make_unique<SharedInstallation>(installation);
}

std::optional<PCMFormat> ScriptedSpeechEngine::bestAvailableAudioFormat(const SpeechModule&, std::stop_token)
{
    return format;
}

std::unique_ptr<SpeechAnalyzer> ScriptedSpeechEngine::makeAnalyzer(const SpeechModule& module)
{
    analyzers.push_back(std::make_shared<AnalyzerRecord>());
    analyzers.back()->module = module;
    // The analyser gets its own copies, so later changes to the engine's lists affect only
    // analysers made afterwards.
    return std::make_unique<ScriptedAnalyzer>(analyzers.back(), results, prepare, heard);
}

SpeechResult result(std::vector<std::tuple<std::string, double, double>> runs)
{
    SpeechResult made;
    for (auto& [text, start, end] : runs) {
        made.text.push_back({text, SpeechTimeRange{start, end}});
        // The first run sets the start outright, so the default start cannot win the minimum. Runs
        // starting at 1.0 and then 0.5 give 0.5.
        made.range.start = made.text.size() == 1 ? start : std::min(made.range.start, start);
        made.range.end = std::max(made.range.end, end);
    }
    return made;
}

} // namespace BrevitorKit::Testing
