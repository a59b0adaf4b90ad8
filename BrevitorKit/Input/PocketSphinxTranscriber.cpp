/*
 * Transcribes a media file on two threads: the calling thread feeds the file's chunks to the
 * analyser, while the collector's thread turns the analyser's results into segments. Before that,
 * the language is matched to a supported locale, the model is installed if the engine asks for it,
 * and the analyser is prepared with the same format the chunks are then requested in. The
 * collector starts before the first chunk goes in, and its segments are read after its thread is
 * joined. During a model download, a separate thread reports the progress.
 */
#include "BrevitorKit/Input/PocketSphinxTranscriber.h"

#include "BrevitorKit/Concurrency/Cancellation.h"
#include "BrevitorKit/Input/AudioChunks.h"
#include "BrevitorKit/Input/AudioExtractor.h"
#include "BrevitorKit/Input/InputError.h"
#include "BrevitorKit/Platform/Speech/PocketSphinxEngine.h"
#include "BrevitorKit/Platform/Speech/SpeechLocale.h"
#include "BrevitorKit/Platform/Text/UnicodeText.h"

#include <algorithm>
#include <cmath>
#include <thread>

namespace BrevitorKit {

namespace {

PCMFormat defaultFormat() { return {16000, 1, PCMFormat::Sample::int16}; }

// An empty progress function is allowed; calling it directly would throw std::bad_function_call.
void report(const SpeechTranscribing::Progress& progress, const TranscriptionProgress& value)
{
    if (progress) progress(value);
}

// A file's chunks as analyser input, each placed at its own position in the file.
class FileInput final : public AnalyzerInputSequence {
public:
    explicit FileInput(const AudioChunks& chunks) : iterator_(chunks.makeAsyncIterator()) {}

    std::optional<AnalyzerInput> next(std::stop_token token) override
    {
        auto chunk = iterator_.next(token);
        if (!chunk) return std::nullopt;
        // Taken from the whole chunk before its buffer is moved away.
        const MediaTime start = chunk->startCMTime();
        return AnalyzerInput{std::move(chunk->buffer), start};
    }

private:
    AudioChunks::Iterator iterator_;
};

// Reads the analyser's results into segments, reporting progress for each.
struct Collector {
    // This and `failure` are written on the task's thread without a lock, so another thread may
    // read them once the task is joined.
    std::vector<Transcript::Segment> segments;
    std::exception_ptr failure;
    std::jthread task;

    void start(SpeechAnalyzer& analyzer, SpeechTranscribing::Progress progress, double offset, double total)
    {
        // The thread uses `this` and the analyser by reference, so the collector must not move and
        // the analyser must outlive it. In `transcribe` the analyser is declared first and is
        // therefore destroyed after the collector.
        task = std::jthread([this, &analyzer, progress = std::move(progress), offset, total](std::stop_token token) {
            try {
                while (auto result = analyzer.results().receive(token)) {
                    const std::string text(UnicodeText::trimmed(result->plainText()));
                    const double end = result->range.end;
                    if (!text.empty()) segments.push_back({result->range.start, end, text, std::nullopt});
                    // Progress counts from the start of the range, not of the file: with an offset
                    // of 60 and a total of 30, a result ending at 75 reports 15 of 30. The clamp
                    // holds ends outside the range to 0 or the total, and an end that isn't finite
                    // reports nothing.
                    if (std::isfinite(end)) report(progress, TranscriptionProgress::transcribing(std::clamp(end - offset, 0.0, total), total));
                }
            } catch (...) {
                failure = std::current_exception();
            }
        });
    }
};

} // namespace

PocketSphinxTranscriber::PocketSphinxTranscriber(
    std::shared_ptr<SpeechEngine> engine, Sleep sleep, std::function<std::string()> currentLocale)
    : engine_(engine ? std::move(engine) : std::make_shared<PocketSphinxEngine>())
    , sleep_(std::move(sleep))
    , currentLocale_(currentLocale ? std::move(currentLocale) : [] { return SpeechLocale::current(); })
{
}

PocketSphinxTranscriber::Prepared PocketSphinxTranscriber::makeTranscriber(
    const std::optional<std::string>& language, const Progress& progress, std::stop_token token) const
{
    if (!engine_->isAvailable()) throw InputError::transcriptionUnavailable();
    const std::string current = currentLocale_();
    const std::string requested = language ? *language : current;
    const auto supported = engine_->supportedLocale(requested, token);
    if (!supported) throw InputError::unsupportedSpeechLanguage(SpeechLocale::displayName(requested, current));
    Prepared prepared{*supported, SpeechModule{*supported}};
    installModelIfNeeded(prepared.module, progress, token);
    return prepared;
}

void PocketSphinxTranscriber::installModelIfNeeded(
    const SpeechModule& module, const Progress& progress, std::stop_token token) const
{
    std::unique_ptr<SpeechModelInstallation> request;
    // Cancelled passes through unchanged; any other standard exception becomes the input error
    // that callers expect.
    try {
        request = engine_->assetInstallationRequest(module, token);
    } catch (const Cancelled&) {
        throw;
    } catch (const std::exception& error) {
        throw InputError::speechModelUnavailable(error.what());
    }
    if (!request) return;

    report(progress, TranscriptionProgress::downloadingModel());
    SpeechModelInstallation& installation = *request;
    // Stopped and joined on every way out of the download, by its destructor at the latest.
    std::jthread watcher([&installation, &progress, sleep = sleep_](std::stop_token watching) {
        while (!watching.stop_requested()) {
            const double fraction = installation.fractionCompleted();
            report(progress,
                fraction > 0 ? TranscriptionProgress::downloadingModel(fraction) : TranscriptionProgress::downloadingModel());
            try {
                // The pause takes the watcher's own token, so the stop asked for by the jthread's
                // destructor can cut it short instead of holding up the end of the download.
                if (sleep) sleep(watchInterval, watching);
            } catch (...) {
                // An interrupted pause only ends the wait.
            }
        }
    });
    try {
        installation.downloadAndInstall(token);
    } catch (const Cancelled&) {
        throw;
    } catch (const std::exception& error) {
        // A download that fails after the caller's stop counts as cancelled, not as a missing
        // model.
        if (token.stop_requested()) throw Cancelled();
        throw InputError::speechModelUnavailable(error.what());
    }
}

Transcript PocketSphinxTranscriber::transcribe(const std::filesystem::path& url,
    const std::optional<std::string>& language, const std::optional<TimeRange>& timeRange, const Progress& progress,
    std::stop_token token)
{
    const std::string name = fileName(url.string());
    const MediaInfo info = AudioExtractor::info(url, token);
    const Prepared prepared = makeTranscriber(language, progress, token);

    const auto suggested = engine_->bestAvailableAudioFormat(prepared.module, token);
    const PCMFormat format = suggested ? *suggested : defaultFormat();
    const std::unique_ptr<SpeechAnalyzer> analyzer = engine_->makeAnalyzer(prepared.module);
    analyzer->prepareToAnalyze(format, token);

    double total = info.duration, offset = 0;
    if (timeRange) {
        // The range is cut to the file's end: for a file of 100 seconds, 90 to 120 gives a total
        // of 10, and a range starting past the end gives 0.
        total = std::max(std::min(info.duration, timeRange->upperBound) - timeRange->lowerBound, 0.0);
        offset = timeRange->lowerBound;
    }

    Collector collector;
    collector.start(*analyzer, progress, offset, total);
    // The join comes last because it waits for the receive loop, which the stop request and the
    // cancelled analyser are there to end.
    const auto stopAll = [&] {
        collector.task.request_stop();
        analyzer->cancelAndFinishNow();
        collector.task.join();
    };
    try {
        FileInput input(AudioExtractor::chunks(url, format, timeRange));
        // A stop during the analysis stops the analyser at once.
        std::stop_callback onStop(token, [&analyzer] { analyzer->cancelAndFinishNow(); });
        report(progress, TranscriptionProgress::transcribing(0, total));
        if (const auto last = analyzer->analyzeSequence(input, token))
            analyzer->finalizeAndFinish(*last, token);
        else
            analyzer->cancelAndFinishNow();
    } catch (...) {
        stopAll();
        if (token.stop_requested()) throw Cancelled();
        throw;
    }
    collector.task.join();
    if (collector.failure) {
        stopAll();
        if (token.stop_requested()) throw Cancelled();
        std::rethrow_exception(collector.failure);
    }
    // A stop can also end the analysis without an exception. Checking here, before the test for
    // segments, keeps it from being reported as a file without speech.
    throwIfCancelled(token);
    if (collector.segments.empty()) throw InputError::noSpeech(name);

    report(progress, TranscriptionProgress::transcribing(total, total));
    return Transcript{std::move(collector.segments), prepared.locale, total};
}

} // namespace BrevitorKit
