/*
 * Checks speech transcription end to end, first on whole files and then on live audio, with a
 * recording whose pauses have known lengths. talk() builds that recording on first use with
 * espeak-ng and sox, and the tests compare segment times with its onsets. SphinxReports gathers
 * the progress reports, so a test can check both the result and the steps that led to it. Tests
 * about early failure and module choice swap in a scripted engine that records what it was asked
 * for. The live tests append chunks by hand and end with finish or cancel.
 */
#include "BrevitorKit/Input/PocketSphinxTranscriber.h"

#include "BrevitorKit/Concurrency/Cancellation.h"
#include "BrevitorKit/Input/AudioExtractor.h"
#include "BrevitorKit/Input/InputError.h"
#include "BrevitorKit/Input/LiveTranscriber.h"
#include "BrevitorKit/Platform/Speech/PocketSphinxEngine.h"
#include "support/ChildProcess.h"
#include "support/MediaFixtures.h"
#include "support/ScriptedSpeechEngine.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

using namespace BrevitorKit;
using namespace BrevitorKit::Testing;
using namespace std::chrono_literals;

namespace {

// Speech placed after known silences, 16 kHz mono 16-bit: 2 s of silence, a sentence, 3 s
// of silence, a sentence, 1 s of silence. The recogniser hears synthetic speech poorly, so
// only where speech is heard is checked, never what.
struct Talk {
    std::filesystem::path file;
    std::filesystem::path silence;
    // Equals the length of pause2.wav, which opens the recording. The other two times depend on
    // how long the synthesised sentences turn out, so talk() fills them in.
    double firstOnset = 2;
    double secondOnset = 0;
    double duration = 0;
};

// A non-zero result becomes an exception, so a failed tool stops the build of the recording
// instead of leaving a broken file for later assertions to puzzle over.
void run(const std::vector<std::string>& arguments)
{
    if (runProgram(arguments) != 0) throw std::runtime_error("could not run " + arguments.front());
}

const Talk& talk()
{
    // A function-local static is initialised once, even with several threads, so the tools run
    // once per process. If the lambda throws, the static stays uninitialised and the next caller
    // tries again.
    static const Talk made = [] {
        auto& fixtures = MediaFixtures::shared();
        const auto scratch = [&](const char* name) { return fixtures.scratch(name).string(); };
        const std::vector<std::string> sentences = {
            "Good morning everyone, thank you for coming to the weekly meeting.",
            "The quick brown fox jumps over the lazy dog near the river bank.",
        };
        std::vector<std::string> trimmed;
        for (std::size_t i = 0; i < sentences.size(); ++i) {
            const std::string spoken = scratch(("spoken" + std::to_string(i) + ".wav").c_str());
            run({"espeak-ng", "-w", spoken, sentences[i]});
            trimmed.push_back(scratch(("sentence" + std::to_string(i) + ".wav").c_str()));
            // Without dither, so that the recogniser hears the same sound on every run.
            run({"sox", "-D", spoken, "-r", "16000", "-c", "1", "-b", "16", trimmed.back(), "silence", "1", "0.01", "1%",
                "reverse", "silence", "1", "0.01", "1%", "reverse"});
        }
        for (const auto& [name, seconds] : {std::pair{"pause1.wav", "1"}, {"pause2.wav", "2"}, {"pause3.wav", "3"}})
            run({"sox", "-D", "-n", "-r", "16000", "-c", "1", "-b", "16", scratch(name), "trim", "0", seconds});
        Talk talk;
        talk.file = scratch("talk.wav");
        run({"sox", "-D", scratch("pause2.wav"), trimmed[0], scratch("pause3.wav"), trimmed[1], scratch("pause1.wav"),
            talk.file.string()});
        talk.silence = scratch("pause3.wav");
        // The opening pause, the measured first sentence and the middle pause add up to the second
        // onset: a sentence of 3.5 s would give 2 + 3.5 + 3 = 8.5.
        talk.secondOnset = 2 + AudioExtractor::info(trimmed[0], {}).duration + 3;
        // Measured on the joined file rather than summed, because the tests compare it exactly
        // with the duration the transcriber returns.
        talk.duration = AudioExtractor::info(talk.file, {}).duration;
        return talk;
    }();
    return made;
}

struct SphinxReports {
    std::mutex mutex;
    std::vector<TranscriptionProgress> seen;
    // Optional extra step run on each report. It is read without the lock, so set it before the
    // callback is handed out.
    std::function<void(const TranscriptionProgress&)> also;

    SpeechTranscribing::Progress callback()
    {
        // The lambda keeps a pointer to this object, so the object must outlive the transcription
        // that reports to it.
        return [this](const TranscriptionProgress& progress) {
            {
                std::lock_guard lock(mutex);
                seen.push_back(progress);
            }
            // Called after the lock is released, so a hook may call transcribing() on the same
            // object without deadlock.
            if (also) also(progress);
        };
    }
    std::vector<TranscriptionProgress::Transcribing> transcribing()
    {
        std::lock_guard lock(mutex);
        std::vector<TranscriptionProgress::Transcribing> found;
        for (const auto& report : seen)
            if (auto* value = std::get_if<TranscriptionProgress::Transcribing>(&report.kind)) found.push_back(*value);
        return found;
    }
};

// The fixed locale stands for the user's language when a test passes none, which keeps the results
// independent of the machine's environment.
PocketSphinxTranscriber speech()
{
    return PocketSphinxTranscriber(nullptr, systemSleep, [] { return std::string("en_US"); });
}

// Reports must open at 0, never fall, keep one total and close exactly on it. The ASSERT leaves
// only this helper when it fails; the calling test carries on with its own checks.
void expectRising(const std::vector<TranscriptionProgress::Transcribing>& reports, double total)
{
    ASSERT_GE(reports.size(), 2u);
    EXPECT_EQ(reports.front(), (TranscriptionProgress::Transcribing{0, total}));
    EXPECT_EQ(reports.back(), (TranscriptionProgress::Transcribing{total, total}));
    for (std::size_t i = 1; i < reports.size(); ++i) {
        EXPECT_GE(reports[i].done, reports[i - 1].done);
        EXPECT_EQ(reports[i].total, total);
    }
}

TEST(PocketSphinxTranscriber, AFileGivesTimedSegmentsWhereTheSpeechIs)
{
    SphinxReports reports;
    const Transcript transcript = speech().transcribe(talk().file, std::nullopt, reports.callback(), {});

    EXPECT_EQ(transcript.language, "en-US");
    EXPECT_DOUBLE_EQ(transcript.duration, talk().duration);
    expectRising(reports.transcribing(), talk().duration);
    ASSERT_GE(transcript.segments.size(), 2u);
    for (std::size_t i = 1; i < transcript.segments.size(); ++i)
        EXPECT_GE(transcript.segments[i].start, transcript.segments[i - 1].start);
    for (const auto& segment : transcript.segments) {
        EXPECT_FALSE(segment.text.empty());
        // PocketSphinx writes alternative pronunciations as word(2) and fillers as <sil>, so a
        // bracket in the text would mean that raw decoder output had leaked through.
        EXPECT_EQ(segment.text.find('('), std::string::npos) << segment.text;
        EXPECT_EQ(segment.text.find('<'), std::string::npos) << segment.text;
        EXPECT_LT(segment.start, segment.end);
    }
    EXPECT_NEAR(transcript.segments.front().start, talk().firstOnset, 0.3);
    // The decoder's frames keep counting across the silence its voice detection leaves out.
    const auto second = std::ranges::find_if(
        transcript.segments, [](const auto& segment) { return segment.start > talk().secondOnset - 1.5; });
    // The search bound lies 1.5 s before the second onset, in the middle of the 3 s pause, so a
    // segment of the first sentence does not match. The iterator must be checked before it is
    // dereferenced below.
    ASSERT_NE(second, transcript.segments.end());
    EXPECT_NEAR(second->start, talk().secondOnset, 0.3);
}

TEST(PocketSphinxTranscriber, ATimeRangeGivesItsOwnSpanOfTheFile)
{
    SphinxReports reports;
    // The decoder's voice detection takes the first moments of its input for speech, so the
    // range starts just before the sentence.
    const double from = talk().secondOnset - 0.1;
    const Transcript transcript
        = speech().transcribe(talk().file, "en", TimeRange{from, talk().duration + 5}, reports.callback(), {});
    // The range asks for 5 s more than the file holds, and the end is clipped to the file. With a
    // 12 s file and a start of 8.4 s, the total is 3.6 s and not 8.6 s.
    const double total = talk().duration - from;
    EXPECT_DOUBLE_EQ(transcript.duration, total);
    expectRising(reports.transcribing(), total);
    ASSERT_FALSE(transcript.segments.empty());
    // Segment times count from the start of the file, not of the range; otherwise the first would
    // be near 0.1.
    EXPECT_NEAR(transcript.segments.front().start, talk().secondOnset, 0.3);
    for (const auto& segment : transcript.segments) {
        EXPECT_GE(segment.start, from);
        EXPECT_LE(segment.end, talk().duration + 0.05);
    }
}

TEST(PocketSphinxTranscriber, NoSpeechIsAFailureNamingTheFile)
{
    struct Case {
        std::filesystem::path file;
        std::optional<TimeRange> range;
        double total;
    };
    // Three ways to have nothing to hear: pure silence of 3 s, a range whose end lies before its
    // start, and a range beyond the end of the recording. The last two leave a total of 0, yet
    // still make the opening report.
    const std::vector<Case> cases = {
        {talk().silence, std::nullopt, 3},
        {talk().file, TimeRange{8, 3}, 0},
        {talk().file, TimeRange{100, 120}, 0},
    };
    for (const Case& testCase : cases) {
        SphinxReports reports;
        try {
            speech().transcribe(testCase.file, std::nullopt, testCase.range, reports.callback(), {});
            ADD_FAILURE() << "transcribed " << testCase.file;
        } catch (const InputError& error) {
            EXPECT_EQ(error, InputError::noSpeech(testCase.file.filename().string()));
        }
        const auto transcribing = reports.transcribing();
        ASSERT_FALSE(transcribing.empty());
        EXPECT_EQ(transcribing.front(), (TranscriptionProgress::Transcribing{0, testCase.total}));
        // A failed run must not report completion, so done stays below the total. For a total of 0
        // that could not hold, so the comparison adds 1 and the bound becomes 0 < 1; for 3 it adds
        // nothing.
        for (const auto& report : transcribing) EXPECT_LT(report.done, testCase.total + (testCase.total == 0));
    }
}

TEST(PocketSphinxTranscriber, AStopDuringTheAnalysisIsACancellation)
{
    SphinxReports reports;
    std::stop_source stop;
    // The stop is requested from inside a progress report with done above 0, which places it after
    // the analysis has begun without relying on timing.
    reports.also = [&](const TranscriptionProgress& progress) {
        if (auto* value = std::get_if<TranscriptionProgress::Transcribing>(&progress.kind); value && value->done > 0)
            stop.request_stop();
    };
    EXPECT_THROW(speech().transcribe(talk().file, std::nullopt, reports.callback(), stop.get_token()), Cancelled);
    const auto transcribing = reports.transcribing();
    ASSERT_FALSE(transcribing.empty());
    EXPECT_LT(transcribing.back().done, talk().duration) << "the final report is made only on success";
}

TEST(PocketSphinxTranscriber, AnUnreadableFileFailsBeforeAnyAnalyser)
{
    auto engine = std::make_shared<ScriptedSpeechEngine>();
    PocketSphinxTranscriber fake(engine, systemSleep, [] { return std::string("en_GB"); });
    const auto file = MediaFixtures::shared().path(MediaFixtures::Fixture::textAsMP4);
    EXPECT_THROW(fake.transcribe(file, std::nullopt, {}, {}), InputError);
    // Neither an analyser nor a locale was asked of the engine, which shows that the file is
    // opened before any speech preparation.
    EXPECT_TRUE(engine->analyzers.empty());
    EXPECT_TRUE(engine->askedLocales.empty());
}

// Live captions decode without the second pass, and files with the command-line program's
// options: the model, language model and dictionary, nothing else.
TEST(PocketSphinxEngine, LiveModulesTakeTheLiveOptionsAndFilesTheCommands)
{
    const PocketSphinxEngine engine;
    const auto file = engine.decoderOptions(false);
    // Three option and value pairs, so the names sit at the even indexes checked below.
    ASSERT_EQ(file.size(), 6u);
    EXPECT_EQ(file[0], "-hmm");
    EXPECT_EQ(file[2], "-lm");
    EXPECT_EQ(file[4], "-dict");
    // The live list must be the file list with the live options appended in the same order, since
    // the vectors are compared element by element.
    auto live = file;
    for (const auto& option : PocketSphinxEngine::liveOptions()) live.push_back(option);
    EXPECT_EQ(engine.decoderOptions(true), live);
    const auto fwdflat = std::ranges::find(live, "-fwdflat");
    ASSERT_NE(fwdflat, live.end());
    EXPECT_EQ(*std::next(fwdflat), "no");

    // Each transcriber asks for its own kind of module.
    auto scripted = std::make_shared<ScriptedSpeechEngine>();
    // One scripted word gives the file run something to return; a run without speech throws, which
    // would end the test before the live half.
    scripted->results = {result({{" word", 0.1, 0.2}})};
    PocketSphinxTranscriber transcriber(scripted, systemSleep, [] { return std::string("en_US"); });
    transcriber.transcribe(talk().silence, std::nullopt, {}, {});
    // Starting is enough to create the analyser, so the live run is cancelled at once and still
    // counts as the second one below.
    LiveTranscriber::start(transcriber, std::nullopt, {}, {}, {})->cancel();
    ASSERT_EQ(scripted->analyzers.size(), 2u);
    EXPECT_EQ(scripted->analyzers[0]->module, (SpeechModule{"en-US", false}));
    EXPECT_EQ(scripted->analyzers[1]->module, (SpeechModule{"en-US", true}));

    // The decoder takes the live options; options it does not know, or without their value,
    // fail the preparation.
    const std::vector<std::pair<std::vector<std::string>, bool>> cases = {
        {PocketSphinxEngine::liveOptions(), true},
        {{"-no-such-option", "no"}, false},
        {{"-fwdflat"}, false},
    };
    for (const auto& [options, accepted] : cases) {
        PocketSphinxEngine trying(PocketSphinxEngine::defaultModelFolder(), options);
        // Making the analyser stands outside the expectations, so bad options must surface in
        // prepareToAnalyze and not here.
        auto analyzer = trying.makeAnalyzer({"en-US", true});
        if (accepted)
            EXPECT_NO_THROW(analyzer->prepareToAnalyze({16000, 1, PCMFormat::Sample::int16}, {})) << options.front();
        else
            EXPECT_THROW(analyzer->prepareToAnalyze({16000, 1, PCMFormat::Sample::int16}, {}), std::runtime_error)
                << options.front();
    }
}

TEST(PocketSphinxLive, SegmentsArriveWhileTheRecordingGoesOn)
{
    // These three are declared before the live transcriber, so they are destroyed after it and the
    // segment callback never outlives what it refers to.
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<Transcript::Segment> delivered;
    auto live = LiveTranscriber::start(speech(), std::nullopt, {}, [&](const Transcript::Segment& segment) {
        {
            std::lock_guard lock(mutex);
            delivered.push_back(segment);
        }
        arrived.notify_all();
    }, {});

    // The capture's format: 16 kHz mono float, converted by the kept converter.
    auto chunks = AudioExtractor::chunks(talk().file, PCMFormat::speech()).makeAsyncIterator();
    double end = 0;
    bool waited = false;
    while (auto chunk = chunks.next({})) {
        // Feeding pauses once, half a second before the second sentence, until a segment has been
        // delivered. A transcriber that held everything back until finish would time out here. The
        // wait has a limit, so a failure cannot hang the test.
        if (!waited && chunk->startTime() >= talk().secondOnset - 0.5) {
            // The first sentence and the pause after it are in: its words come now.
            std::unique_lock lock(mutex);
            EXPECT_TRUE(arrived.wait_for(lock, 120s, [&] { return !delivered.empty(); }));
            waited = true;
        }
        // After the loop this holds the end of the last appended chunk, which is the duration the
        // finished transcript must carry.
        end = chunk->startTime() + chunk->duration();
        live->append(*chunk);
    }
    const Transcript transcript = live->finish({});

    EXPECT_DOUBLE_EQ(transcript.duration, end);
    EXPECT_EQ(transcript.language, "en-US");
    ASSERT_GE(transcript.segments.size(), 2u);
    EXPECT_NEAR(transcript.segments.front().start, talk().firstOnset, 0.3);
    for (std::size_t i = 1; i < transcript.segments.size(); ++i)
        EXPECT_GE(transcript.segments[i].start, transcript.segments[i - 1].start);
    std::lock_guard lock(mutex);
    // What was delivered along the way must equal the final transcript, with nothing missing,
    // repeated, reordered or altered by finish.
    EXPECT_EQ(delivered, transcript.segments);
}

TEST(PocketSphinxLive, CancelStopsTheRecogniser)
{
    auto live = LiveTranscriber::start(speech(), "en", {}, {}, {});
    auto chunks = AudioExtractor::chunks(talk().file, PCMFormat::speech()).makeAsyncIterator();
    for (int i = 0; i < 20; ++i)
        if (auto chunk = chunks.next({})) live->append(*chunk);
    live->cancel();
    // A capture may still hand over a chunk after the cancel, so this append must not throw; the
    // cancellation shows only in finish.
    if (auto chunk = chunks.next({})) live->append(*chunk);
    EXPECT_THROW(live->finish({}), Cancelled);
}

} // namespace
