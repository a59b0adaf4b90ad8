// Finishing a stopped recording over fakes: the order in which the capture's parts are closed,
// how the transcript is completed from the live and the server transcriber, the looking stage,
// and a model that goes while finishing waits.
#include "FinishingFixture.h"

#include "Brevitor/Platform/MainThread/MainThread.h"
#include "BrevitorKit/Capture/AudioMixer.h"
#include "BrevitorKit/Capture/FramePipeline.h"
#include "BrevitorKit/Concurrency/Cancellation.h"
#include "BrevitorKit/Input/CloudTranscriber.h"
#include "BrevitorKit/Input/LiveTranscriber.h"
#include "BrevitorKit/Input/PCMBuffer.h"
#include "BrevitorKit/Input/PieceTranscribing.h"
#include "BrevitorKit/Input/PocketSphinxTranscriber.h"
#include "support/ScriptedSpeechEngine.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>

using namespace Brevitor;
using namespace Brevitor::Testing;
using namespace BrevitorKit;
using BrevitorKit::Testing::AnalyzerRecord;
using BrevitorKit::Testing::ScriptedSpeechEngine;

namespace {

// `seconds` of a loud tone at 16 kHz from recording second `start`.
AudioChunk tone(double start, double seconds)
{
    // At 16000 frames a second, 1.5 seconds make 24000 frames, the number the first test counts
    // again at the far end.
    const auto frames = std::int64_t(seconds * 16000);
    auto buffer = *PCMBuffer::make(PCMFormat::speech(), frames);
    buffer.setFrameLength(frames);
    for (std::int64_t i = 0; i < frames; ++i)
        buffer.floatChannelData(0)[i] = i % 2 ? 0.3f : -0.3f;
    // The chunk's place is given in frames as well: a start at second 2 becomes frame 32000.
    return AudioChunk(std::move(buffer), std::int64_t(start * 16000));
}

// The server's transcription: records each piece, answers by the test's rule.
class Pieces final : public PieceTranscribing {
public:
    // Tests replace this before any piece is sent. It may throw, which stands for a piece the
    // server failed.
    std::function<TranscribedPiece(const std::string& pcm, double start)> answer = [](const std::string&, double) {
        return TranscribedPiece {{}, "en"};
    };
    // Run inside each call, before the answer.
    std::function<void()> onCall = [] {};

    // A cancelled call leaves at the first line and records nothing. Any other call is counted
    // before its answer is made, so a try whose answer throws still appears in the sizes.
    TranscribedPiece transcribe(
        std::string& pcm, double start, const std::optional<std::string>&, std::stop_token token) override
    {
        throwIfCancelled(token);
        // Runs before the lock is taken, as a test's hook may lock a mutex of its own.
        onCall();
        std::lock_guard lock(mutex);
        bytes.push_back(pcm.size());
        return answer(pcm, start);
    }

    // Guards the sizes, which are written on whatever thread does the sending.
    std::mutex mutex;
    std::vector<std::size_t> bytes;
};

// A live transcriber over a scripted recogniser that delivers `results` once finished.
struct Live {
    // Kept beside the transcriber so that a test can still see what the recogniser was fed after
    // the transcriber has moved into the model.
    std::shared_ptr<ScriptedSpeechEngine> engine = std::make_shared<ScriptedSpeechEngine>();
    std::unique_ptr<LiveTranscriber> transcriber;

    explicit Live(std::vector<SpeechResult> results)
    {
        // The results have to be in the engine before start() sets an analyzer going on it.
        engine->results = std::move(results);
        const PocketSphinxTranscriber speech(engine, systemSleep, [] { return std::string("en_US"); });
        transcriber = LiveTranscriber::start(speech, std::nullopt, {}, {}, {});
    }
    // Starting the transcriber makes the analyzer; at() throws if there is none. The reference is
    // good for as long as the engine lives.
    AnalyzerRecord& record() const { return *engine->analyzers.at(0); }
};

// Takes the place of the wait between tries, so a failed piece is tried again at once.
const Sleep noPause = [](double, std::stop_token) {};

class FinishTest : public FinishingTest {
protected:
    // One length serves as both piece limits. The default of 60 seconds is longer than the sound
    // given here, so it stays one piece until finishing closes it; with 1, each one-second tone
    // becomes a piece.
    std::shared_ptr<CloudTranscriber> useCloud(double pieceSeconds = 60)
    {
        auto cloud = CloudTranscriber::make(pieces, {pieceSeconds, pieceSeconds, 0.01f}, std::nullopt, noPause);
        probe->setCloud(cloud);
        return cloud;
    }

    // Shared with every server transcriber a test makes, so changing its answer changes what the
    // next pass hears.
    std::shared_ptr<Pieces> pieces = std::make_shared<Pieces>();
};

TEST_F(FinishTest, ThePartsOfTheCaptureCloseInTheirBindingOrder)
{
    // Written only on the GUI thread, by signals and by the event loop's call to it, so it needs
    // no lock.
    std::vector<std::string> order;
    const auto note = [&](std::string what) { return [&order, what] { order.push_back(what); }; };

    // The event loop ends only once finishing has taken it, and says so on the GUI thread.
    std::mutex mutex;
    // The _any kind is needed because its wait can also take a stop token.
    std::condition_variable_any changed;
    bool taken = false;
    // The loop stays busy until finishing takes it, then reports from the GUI thread. If finishing
    // went on without waiting for it, "mixer flushed" would come first in the list.
    probe->setConsumer(BackgroundTask<void>("Events", [&, context = model.get()](std::stop_token token) {
        {
            // The inner block gives the mutex back before the call to the GUI thread. The slot
            // below locks the same mutex there, so holding it across the call could leave both
            // threads waiting.
            std::unique_lock lock(mutex);
            changed.wait(lock, token, [&] { return taken; });
        }
        MainThread::call(
            context, [&] { order.push_back("event loop ended"); }, token);
    }));
    // Connected after the task was set, so a signal from setting it can't release the loop early;
    // the next change is finishing taking the task away.
    QObject::connect(model.get(), &RecordModel::consumerChanged, model.get(), [&] {
        std::lock_guard lock(mutex);
        taken = true;
        changed.notify_all();
    });
    // A journal loop that runs until it is stopped.
    std::atomic<bool> journalStopped = false;
    probe->setJournal(BackgroundTask<void>("Journal", [&](std::stop_token token) {
        std::unique_lock lock(mutex);
        // With a condition that is never true, only a stop ends this wait.
        changed.wait(lock, token, [] { return false; });
        journalStopped = true;
    }));
    // A mixer that still holds back all of its 1.5 s when the recording stops.
    auto mixer = std::make_unique<AudioMixer>(5, 1);
    // A chunk coming out now would reach neither transcriber, and the counts at the end would no
    // longer prove that the flush delivers the sound.
    for (const auto& chunk : mixer->append(tone(0, 1.5), AudioMixer::Source::app))
        ADD_FAILURE() << "the mixer let " << chunk.duration() << " s through early";
    probe->setMixer(std::move(mixer));
    Live live({BrevitorKit::Testing::result({{" live words", 0.2, 0.9}})});
    // Taken before the transcriber moves into the model; the record itself belongs to the engine.
    auto& record = live.record();
    probe->setTranscriber(std::move(live.transcriber));
    // The server fails every piece, so the live transcript fills it: it must exist by then.
    bool liveFinishedBeforeUpload = false;
    // Called at every try for a piece. A final result and some input together show that the live
    // transcriber was fed and finished before the server was asked.
    pieces->onCall = [&] {
        std::lock_guard lock(record.mutex);
        liveFinishedBeforeUpload = record.finalizedThrough.has_value() && !record.inputs.empty();
    };
    // The return type is spelled out because a body that only throws would otherwise be deduced as
    // void and not fit the function type.
    pieces->answer = [](const std::string&, double) -> TranscribedPiece { throw std::runtime_error("the server"); };
    useCloud();
    // A frame pipeline over a scripted funnel, ended at the banked time.
    struct Funnel final : FrameAnalysing {
        // The funnel never offers a decision, so this run is about when the pipeline closes and
        // not about pictures.
        std::vector<FrameDecision> add(const Image&, double, std::stop_token) override { return {}; }
        std::vector<FrameDecision> finish() override { return {}; }
        std::optional<double> lastChange() const override { return std::nullopt; }
    };
    FramePipeline::Seams seams;
    seams.funnel = [](const FrameFunnelSettings&) { return std::make_unique<Funnel>(); };
    probe->setFrames(std::make_shared<FramePipeline>(
        FrameFunnelSettings {}, folder.path(), systemThermalState(), nullptr, nullptr, nullptr, true, nullptr, seams));
    // Matches the length of the sound held in the mixer.
    probe->setBanked(1.5);
    probe->startFinishing(true);
    backend->answer("[0:00] Words - spoken");
    // GUI-thread signals say when each field is let go.
    QObject::connect(model.get(), &RecordModel::mixerChanged, model.get(), note("mixer flushed"));
    // These watches come after the setup, since signals from the probe's setters would otherwise
    // be in the list. Each one fires on the GUI thread, in the order the model lets go.
    QObject::connect(model.get(), &RecordModel::transcriptChanged, model.get(), note("transcript"));
    QObject::connect(model.get(), &RecordModel::journalChanged, model.get(), note("journal loop stopped"));
    QObject::connect(model.get(), &RecordModel::visualChanged, model.get(), note("timeline"));
    QObject::connect(model.get(), &RecordModel::phaseChanged, model.get(), note("phase"));

    finishRun();

    // The whole list is compared, so a step that signals twice fails as surely as one out of
    // place. The flush has to come before the transcript, or the last 1.5 seconds would be missing
    // from it, and the phase turns last, when the rest is settled.
    EXPECT_EQ(order,
        (std::vector<std::string> {
            "event loop ended", "mixer flushed", "transcript", "journal loop stopped", "timeline", "phase"}));
    // The flag is set on the journal's own thread, so it is waited for and not read once.
    EXPECT_TRUE(handleEventsUntil([&] { return journalStopped.load(); }));
    // The held-back sound reached the live transcriber and the server (tried twice).
    std::int64_t fedFrames = 0;
    // Silent input is left out, so the sum counts just the sound that came from the mixer.
    for (const auto& input : record.fed())
        if (!input.silent) fedFrames += input.frames;
    EXPECT_EQ(fedFrames, 24000);
    // 24000 frames at two bytes each are 48000 bytes. Two equal sizes are the same piece sent
    // again, not two halves.
    EXPECT_EQ(pieces->bytes, (std::vector<std::size_t> {48000, 48000}));
    EXPECT_TRUE(liveFinishedBeforeUpload);
    ASSERT_TRUE(model->transcript());
    EXPECT_EQ(model->transcript()->segments.size(), 1u);
    // The words are the live transcriber's, but filling a failed piece still counts as a
    // transcription by the server, unlike an empty result in the next test.
    EXPECT_TRUE(model->transcribedInCloud());
    EXPECT_EQ(model->audioProblem(), std::nullopt);
    // Everything of the capture has gone.
    EXPECT_FALSE(model->consumer());
    EXPECT_FALSE(model->mixer());
    EXPECT_FALSE(model->session());
    EXPECT_FALSE(model->transcriber());
    EXPECT_FALSE(model->cloud());
    EXPECT_FALSE(model->frames());
    EXPECT_FALSE(model->journal());
    EXPECT_FALSE(model->stats().isMeasuring());
    // The final transcript is the journal's last word.
    journalSettles();
    // A second journal over the same folder reads what was really written. It has to wait for the
    // journal to settle, or it could find an older state.
    const auto kept = RecoveryJournal(journalFolder()).take();
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->segments, model->transcript()->segments);
    ASSERT_TRUE(model->visual());
    EXPECT_FALSE(std::filesystem::exists(model->visual()->folder));
    EXPECT_EQ(entries.size(), 1u);
    EXPECT_EQ(model->phase(), Phase::done);
}

TEST_F(FinishTest, TheTranscriptFromTheLiveAndTheServerTranscriber)
{
    // One stopped recording and what should come of it. No server function means that no server
    // transcriber is set, and the piece count then has no effect.
    struct Case {
        std::string name;
        bool live;
        bool preparing; // the live transcriber was still starting when the recording stopped
        std::optional<std::function<TranscribedPiece(const std::string&, double)>> server;
        int pieceCount;
        std::vector<std::string> texts;
        bool inCloud;
        std::optional<std::string> problem;
    };
    // Each segment starts where its piece starts, so the words keep their place in the recording.
    const auto words = [](std::string text) {
        return [text](const std::string&, double start) {
            return TranscribedPiece {{segment(start, start + 0.5, text)}, "en"};
        };
    };
    const auto nothing = [](const std::string&, double) { return TranscribedPiece {{}, "en"}; };
    const auto failing = [](const std::string&, double) -> TranscribedPiece { throw std::runtime_error("down"); };
    // Live words stand in when the server is absent, empty or failing. An empty answer gives up
    // the claim to the server, while a failed piece filled from live words keeps it; the problem
    // is told only when there is nothing to fill with.
    const std::vector<Case> cases = {
        {"live only", true, false, std::nullopt, 1, {"live"}, false, std::nullopt},
        {"stopped before the live transcriber was ready", true, true, std::nullopt, 1, {"live"}, false, std::nullopt},
        {"the server's words win", true, false, words("server"), 1, {"server"}, true, std::nullopt},
        {"an empty server result with live segments", true, false, nothing, 1, {"live"}, false, std::nullopt},
        {"every piece failed but filled", true, false, failing, 1, {"live"}, true, std::nullopt},
        {"two failed pieces and nothing to fill them", false, false, failing, 2, {}, false,
            "The audio couldn't be transcribed because of a problem on our side."},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // The model serves all cases, so the problems, phase and transcript of the last pass are
        // cleared first.
        problems.clear();
        probe->setPhase(Phase::finishing);
        probe->setTranscript(std::nullopt);
        // Declared outside the condition, so the engine outlives the run although the transcriber
        // itself moves away.
        std::optional<Live> live;
        if (testCase.live) {
            live.emplace(std::vector {BrevitorKit::Testing::result({{" live", 0.1, 0.4}})});
            live->transcriber->append(tone(0, 1));
        }
        std::mutex mutex;
        std::condition_variable_any changed;
        bool taken = false;
        QMetaObject::Connection connection;
        if (live && testCase.preparing) {
            // Its task hands the transcriber over only once finishing waits for it.
            probe->setPreparing(BackgroundTask<void>("Preparing",
                [&, context = model.get(), ready = std::move(live->transcriber)](std::stop_token token) mutable {
                    {
                        std::unique_lock lock(mutex);
                        changed.wait(lock, token, [&] { return taken; });
                    }
                    // The transcriber is handed over on the GUI thread, where the model's fields
                    // are used, and moved because it has a single owner.
                    MainThread::call(
                        context, [&] { probe->setTranscriber(std::move(ready)); }, token);
                }));
            // As with the event loop, connecting after the task is set keeps its own signal from
            // opening the gate. Finishing opens it by taking the task.
            connection = QObject::connect(model.get(), &RecordModel::preparingChanged, model.get(), [&] {
                std::lock_guard lock(mutex);
                taken = true;
                changed.notify_all();
            });
        } else if (live) {
            probe->setTranscriber(std::move(live->transcriber));
        }
        if (testCase.server) {
            pieces->answer = *testCase.server;
            auto cloud = useCloud(1);
            // The tones start at seconds 0 and 2 and last one second each. Two of them make two
            // pieces, hence the "2 piece(s) failed" below.
            for (int i = 0; i < testCase.pieceCount; ++i)
                cloud->append(tone(i * 2, 1));
        }

        finishRun();
        // The slot refers to the mutex and flag of this pass, which are gone in the next. In the
        // other cases the connection is empty and this does nothing.
        QObject::disconnect(connection);

        std::vector<std::string> texts;
        if (model->transcript())
            for (const auto& each : model->transcript()->segments)
                texts.push_back(each.text);
        EXPECT_EQ(texts, testCase.texts);
        EXPECT_EQ(model->transcribedInCloud(), testCase.inCloud);
        EXPECT_EQ(model->audioProblem(), testCase.problem);
        EXPECT_FALSE(model->speechUnclear());
        EXPECT_FALSE(model->preparing());
        // True only where a task was preparing, which proves that finishing waited for that task
        // and did not pass it by.
        EXPECT_EQ(taken, live && testCase.preparing);
        if (testCase.problem) {
            // The report carries a fixed kind and a count, while the user sees the sentence from
            // the table. One entry means that the pieces are reported together.
            EXPECT_EQ(problems,
                (std::vector<std::pair<std::string, std::string>> {{"transcription_failed", "2 piece(s) failed"}}));
        } else {
            EXPECT_TRUE(problems.empty());
        }
    }
}

TEST_F(FinishTest, SoundWithoutSpeechIsUnclearFromTwoSeconds)
{
    // The limit itself counts: 1.5 seconds of audible sound without words is passed over, exactly
    // 2.0 is called unclear.
    for (const auto& [seconds, unclear] : std::vector<std::pair<double, bool>> {{1.5, false}, {2.0, true}}) {
        SCOPED_TRACE(seconds);
        probe->setPhase(Phase::finishing);
        // Only the measured time is set. With no transcriber in the model there can be no
        // transcript.
        model->stats().setAudibleSeconds(seconds);
        finishRun();
        EXPECT_EQ(model->transcript(), std::nullopt);
        EXPECT_EQ(model->speechUnclear(), unclear);
        EXPECT_EQ(model->audioProblem(), std::nullopt);
    }
    // A transcript with a segment clears both.
    probe->setTranscript(transcriptOf({segment(0, 1, "hi")}));
    // The last pass left the speech marked unclear, so the call has to clear the mark and not
    // merely leave it alone.
    model->noteMissingTranscript(3, true);
    EXPECT_FALSE(model->speechUnclear());
    EXPECT_EQ(model->audioProblem(), std::nullopt);
    EXPECT_TRUE(problems.empty());
}

TEST_F(FinishTest, TheLookingStageWithAndWithoutADescriber)
{
    // Gives back one description for each frame at the frame's own time, so the number of
    // descriptions shows how many frames it was asked about.
    struct Describer final : FrameDescribing {
        std::atomic<int> calls = 0;
        std::vector<FrameDescription> describe(
            std::vector<FrameToDescribe> frames, const std::string&, std::stop_token) override
        {
            ++calls;
            std::vector<FrameDescription> made;
            for (const auto& frame : frames)
                made.push_back({frame.time, "a chart"});
            return made;
        }
    };
    // Made anew for each pass, since finishing removes the frame folder and the files have to be
    // there again.
    const auto timeline = [&] {
        VisualTimeline made;
        made.folder = folder / "frames";
        made.picturesFolder = folder / "pictures";
        // Three moments, each with text from the screen and a picture marked for describing. Their
        // files lie in the frame folder, apart from the picture kept for the entry.
        for (const double time : {1.0, 2.0, 3.0})
            made.moments.push_back({time, FrameDecision::Use::describe, "Slide",
                pictureFile(made.folder, PictureStore::fileName(time).value())});
        made.pictures.push_back({1, 5, false, pictureFile(*made.picturesFolder, "00001.00.jpg")});
        return made;
    };
    for (const bool withDescriber : {true, false}) {
        SCOPED_TRACE(withDescriber);
        auto describer = std::make_shared<Describer>();
        // The two returns have different types, so the common one is named.
        model->makeFrameDescriber = [&]() -> std::shared_ptr<FrameDescribing> {
            if (withDescriber) return describer;
            return nullptr;
        };
        probe->setPhase(Phase::finishing);
        probe->startFinishing(true);
        // Without this the three descriptions of the first pass would still be there in the pass
        // without a describer.
        probe->setDescriptions({});
        probe->setTranscript(transcriptOf({segment(0, 2, "look at this")}));
        probe->setVisual(timeline());
        backend->answer("[0:00] Charts - shown");
        // The transcript and the timeline are already in place, so no part of a capture has to be
        // closed first.
        summarizeAndConclude();

        EXPECT_EQ(model->momentsToDescribe(), withDescriber ? 3 : 0);
        EXPECT_EQ(model->descriptions().size(), withDescriber ? 3u : 0u);
        // One call carries all three frames; a call for each would count 3.
        EXPECT_EQ(describer->calls, withDescriber ? 1 : 0);
        // The document still carries the speech and the text on screen.
        ASSERT_TRUE(model->summarizedDocument());
        EXPECT_NE(model->summarizedDocument()->find("look at this"), std::string::npos);
        EXPECT_NE(model->summarizedDocument()->find("Slide"), std::string::npos);
        // Without a describer the text must be absent, so the search result is compared with the
        // flag and not just expected to succeed.
        EXPECT_EQ(model->summarizedDocument()->find("a chart") != std::string::npos, withDescriber);
        // The frame folder goes in both passes, whether or not anything was described.
        EXPECT_FALSE(std::filesystem::exists(folder / "frames"));
        EXPECT_EQ(model->summary(), "[0:00] Charts - shown");
        EXPECT_EQ(model->phase(), Phase::done);
    }
    // The entries keep their pictures: the picture folder stayed for them.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].pictures.size(), 1u);
}

TEST_F(FinishTest, ASoundOnlyRunHasNoLookingStage)
{
    std::vector<FinishingStage> stages;
    // Watching begins before finishing is started, so its first stage is recorded too.
    QObject::connect(model.get(), &RecordModel::finishingStageChanged, model.get(),
        [&] { stages.push_back(model->finishingStage()); });
    bool askedForDescriber = false;
    model->makeFrameDescriber = [&] {
        askedForDescriber = true;
        return std::shared_ptr<FrameDescribing>();
    };
    // False means that the recording had no pictures to look at.
    probe->startFinishing(false);
    Live live({BrevitorKit::Testing::result({{" only sound", 0.1, 0.6}})});
    live.transcriber->append(tone(0, 1));
    probe->setTranscriber(std::move(live.transcriber));
    backend->answer("[0:00] Sound - only");
    finishRun();

    // A list with a single stage shows that looking was not entered even briefly.
    EXPECT_EQ(stages, std::vector {FinishingStage::writing});
    EXPECT_FALSE(askedForDescriber);
    EXPECT_EQ(model->visual(), std::nullopt);
    // With no timeline the document is just the stamped transcript. The segment starts at 0.1
    // seconds, which is stamped 0:00, and its leading space has gone.
    EXPECT_EQ(model->summarizedDocument(), "[0:00] only sound");
    ASSERT_EQ(entries.size(), 1u);
    // The title is the part of the summary line between the time stamp and the dash.
    EXPECT_EQ(entries[0].title, "Sound");
}

TEST_F(FinishTest, ATranscriptOfTensOfThousandsOfSegments)
{
    // One-second segments every two seconds, 40000 of them, cover 80000 seconds, more than 22
    // hours.
    std::vector<Transcript::Segment> many;
    for (int i = 0; i < 40000; ++i)
        many.push_back(segment(i * 2.0, i * 2.0 + 1, "word " + std::to_string(i)));
    probe->setTranscript(transcriptOf(std::move(many)));
    backend->answer("[0:00] Long - talk");
    summarizeAndConclude();
    ASSERT_EQ(entries.size(), 1u);
    ASSERT_TRUE(entries[0].transcript);
    // The last segment is searched for because a transcript cut short would lose its end first.
    EXPECT_NE(entries[0].transcript->find("word 39999"), std::string::npos);
}

TEST_F(FinishTest, AModelThatGoesWhileFinishingWaitsIsNeverTouched)
{
    Live live({BrevitorKit::Testing::result({{" hi", 0.1, 0.6}})});
    live.transcriber->append(tone(0, 1));
    probe->setTranscriber(std::move(live.transcriber));
    std::atomic<bool> asked = false;
    // Holds the summary open until the task is stopped, then ends the way a cancelled call does.
    backend->then([&](const LLMRequest&, std::stop_token token) -> LLMResponse {
        asked = true;
        std::mutex mutex;
        std::condition_variable_any never;
        std::unique_lock lock(mutex);
        never.wait(lock, token, [] { return false; });
        throw Cancelled();
    });
    // Called directly because this run can't reach its end while the backend is waiting.
    model->finish();
    ASSERT_TRUE(handleEventsUntil([&] { return asked.load(); }));
    // Destroying the model stops the finishing task and joins it.
    probe.reset();
    // The stop has to get through to the backend, as the join would otherwise wait for ever. The
    // test's own locals outlive the model, so the backend's answer can still use them until then.
    model.reset();
    EXPECT_TRUE(entries.empty());
}

TEST_F(FinishTest, AJournalThatCannotBeWrittenHoldsNothingUp)
{
    // Its folder is a file: every write and every clear fails.
    std::ofstream(folder / "not-a-folder") << "x";
    // Swapped in before finishing starts, so the final transcript already meets the broken folder.
    model->setRecovery(RecoveryJournal(folder / "not-a-folder"));
    Live live({BrevitorKit::Testing::result({{" still saved", 0.1, 0.6}})});
    live.transcriber->append(tone(0, 1));
    probe->setTranscriber(std::move(live.transcriber));
    backend->answer("[0:00] Saved - anyway");
    finishRun();
    // The entry is handed to the history although its transcript could not be kept in the journal.
    ASSERT_EQ(entries.size(), 1u);
    // Storing the entry leads to the clearing of the journal, which is the second failure the
    // model has to bear.
    completions[0](SaveOutcome::stored);
    journalSettles();
    EXPECT_EQ(model->phase(), Phase::done);
}

} // namespace
