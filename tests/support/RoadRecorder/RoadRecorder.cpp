// A recording of a window in a process of its own, for the crash test: the real capture, a
// recovery journal in the history folder, no server transcriber, and live captions from a
// recogniser that finds one segment in every second of sound it is given, so that what the
// journal kept at any moment is known exactly. Each segment is printed as "heard <end>" the
// moment it is found; the test kills the process whenever it likes.
//
//   RoadRecorder WINDOW WIDTH HEIGHT HISTORY-FOLDER
#include "Brevitor/Controller/RecordModel.h"
#include "Brevitor/Platform/KeepAwake/KeepAwake.h"
#include "Brevitor/Platform/UserDefaults/UserDefaults.h"
#include "BrevitorKit/Capture/ContentFilter.h"
#include "BrevitorKit/Concurrency/Cancellation.h"
#include "BrevitorKit/History/RecoveryJournal.h"
#include "BrevitorKit/Input/LiveTranscriber.h"
#include "BrevitorKit/Input/PocketSphinxTranscriber.h"
#include "support/RecordModelProbe.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

using namespace Brevitor;
using namespace BrevitorKit;

namespace {

// A result "second N" for every whole second of input, sent as soon as that second is in.
class PacedAnalyzer final : public SpeechAnalyzer {
public:
    void prepareToAnalyze(const PCMFormat&, std::stop_token token) override { throwIfCancelled(token); }

    std::optional<double> analyzeSequence(AnalyzerInputSequence& input, std::stop_token token) override
    {
        std::stop_callback forward(token, [this] { stop_.request_stop(); });
        std::optional<double> last;
        while (auto item = input.next(stop_.get_token())) {
            const double end = item->bufferStartTime.seconds()
                + double(item->buffer.frameLength()) / item->buffer.format().sampleRate;
            last = end;
            while (double(found_ + 1) <= end) {
                ++found_;
                SpeechResult result;
                const SpeechTimeRange range {double(found_ - 1), double(found_)};
                result.text.push_back({"second " + std::to_string(found_), range});
                result.range = range;
                results_.send(std::move(result));
            }
        }
        throwIfCancelled(stop_.get_token());
        return last;
    }

    void finalizeAndFinish(double, std::stop_token) override { results_.finish(); }
    void cancelAndFinishNow() override
    {
        stop_.request_stop();
        results_.finish();
    }
    Channel<SpeechResult>& results() override { return results_; }

private:
    Channel<SpeechResult> results_;
    std::stop_source stop_;
    std::int64_t found_ = 0;
};

class PacedEngine final : public SpeechEngine {
public:
    bool isAvailable() const override { return true; }
    std::optional<std::string> supportedLocale(const std::string&, std::stop_token) override { return "en-US"; }
    std::unique_ptr<SpeechModelInstallation> assetInstallationRequest(const SpeechModule&, std::stop_token) override
    {
        return nullptr;
    }
    std::optional<PCMFormat> bestAvailableAudioFormat(const SpeechModule&, std::stop_token) override
    {
        return PCMFormat {16000, 1, PCMFormat::Sample::int16};
    }
    std::unique_ptr<SpeechAnalyzer> makeAnalyzer(const SpeechModule&) override
    {
        return std::make_unique<PacedAnalyzer>();
    }
};

// The test machine has no logind to ask.
class NoKeepAwake final : public KeepAwake {
public:
    std::unique_ptr<AwakeHold> begin(const std::string&) override { return std::make_unique<NoHold>(); }

private:
    struct NoHold final : AwakeHold {
        bool isHeld() const override { return false; }
    };
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s WINDOW WIDTH HEIGHT HISTORY-FOLDER\n", argv[0]);
        return 2;
    }
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);
    const auto window = std::uint32_t(std::stoul(argv[1]));
    const double width = std::stod(argv[2]), height = std::stod(argv[3]);
    const std::filesystem::path history = argv[4];

    UserDefaults defaults(QString::fromStdString((history / "settings.json").string()));
    RecordModel model(defaults, RecordModel::Seams {systemClock(), systemSleep, std::make_shared<NoKeepAwake>()});
    Testing::RecordModelProbe probe(model);
    model.requestAttention = [] {};
    model.setRecovery(RecoveryJournal(history));
    model.makeLiveTranscriber = [](LiveTranscriber::SegmentCallback onSegment, std::stop_token token) {
        const PocketSphinxTranscriber speech(
            std::make_shared<PacedEngine>(), systemSleep, [] { return std::string("en_US"); });
        return LiveTranscriber::start(
            speech, std::nullopt, {},
            [onSegment = std::move(onSegment)](const Transcript::Segment& segment) {
                onSegment(segment);
                std::printf("heard %.3f\n", segment.end);
                std::fflush(stdout);
            },
            token);
    };

    auto filter = std::make_shared<ContentFilter>();
    filter->style = ContentFilter::Style::window;
    filter->content = CaptureContent::forWindow(window, {width, height});
    filter->includedWindows.push_back({{0, 0, width, height}, "Slides", std::nullopt, std::nullopt});
    probe.setFilter(filter);
    probe.setSourceName("A window");
    probe.setPhase(Phase::ready);
    // As the pick does: live captions get ready before the start.
    probe.prepareTranscriber();
    model.begin();
    return application.exec();
}
