/*
 * Checks how sound chunks stamped with recording times become one gapless stream for an analyser,
 * and how the analyser's times are turned back into recording times. Live scripts an engine's
 * results, starts a transcriber on it and collects the segments it delivers. The tests append
 * chunks, end with finish() or cancel(), and compare what the analyser was fed with the TimeMap's
 * runs and the returned transcript; fed() is read only after the transcriber was ended. Two tests
 * work on TimeMap and AnalyzerInputStream alone.
 */
#include "BrevitorKit/Input/LiveTranscriber.h"

#include "BrevitorKit/Concurrency/Cancellation.h"
#include "BrevitorKit/Input/InputError.h"
#include "support/ScriptedSpeechEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <thread>

using namespace BrevitorKit;
using namespace BrevitorKit::Testing;

namespace {

// The format the tests expect the transcriber to settle on, both with the scripted engine as it
// comes and when the engine suggests none. All frame positions below count at its 16000 frames a
// second.
const PCMFormat analyzerFormat{16000, 1, PCMFormat::Sample::int16};

// `seconds` of a quiet tone in `format`, starting at `start` seconds of the recording.
AudioChunk analyzerChunk(double start, double seconds, PCMFormat format = analyzerFormat)
{
    // Rounded, not truncated, so that a product just below a whole number doesn't lose a frame;
    // the tests compare exact lengths.
    const auto frames = std::int64_t(std::llround(seconds * format.sampleRate));
    auto buffer = *PCMBuffer::make(format, frames);
    buffer.setFrameLength(frames);
    for (std::int64_t channel = 0; channel < format.channels; ++channel)
        for (std::int64_t i = 0; i < frames; ++i) {
            // A tenth of full scale, about 3276 as a 16-bit sample: enough for fed() to tell sound
            // from the silence the transcriber puts in.
            const double value = 0.1 * std::sin(double(i) * 0.05);
            // The accessor that doesn't match the buffer's sample type gives null, so trying both
            // fills either kind.
            if (auto* floats = buffer.floatChannelData(channel)) floats[i] = float(value);
            if (auto* int16s = buffer.int16ChannelData(channel)) int16s[i] = std::int16_t(value * 32767);
        }
    // The start counts frames of the chunk's own format: 3 s is frame 144000 at 48 kHz but 48000
    // at 16 kHz.
    return AudioChunk(std::move(buffer), std::llround(start * format.sampleRate));
}

Transcript::Segment liveSegment(double start, double end, std::string text)
{
    return {start, end, std::move(text), std::nullopt};
}

// One running transcriber with its scripted engine. The segment callback holds `this`, so the
// object has to stay where it is. The transcriber is declared last and so destroyed first, while
// the mutex and the list its callback uses still exist.
struct Live {
    std::shared_ptr<ScriptedSpeechEngine> engine = std::make_shared<ScriptedSpeechEngine>();
    std::mutex mutex;
    std::vector<Transcript::Segment> delivered;
    std::unique_ptr<LiveTranscriber> transcriber;

    explicit Live(std::vector<SpeechResult> results = {})
    {
        // The script is in place before start() gets to use the engine.
        engine->results = std::move(results);
        const PocketSphinxTranscriber speech(engine, systemSleep, [] { return std::string("en_GB"); });
        transcriber = LiveTranscriber::start(speech, std::nullopt, {},
            [this](const Transcript::Segment& liveSegment) {
                // Segments may arrive on another thread. The test reads `delivered` without the
                // lock, which it may do only after finish() has returned.
                std::lock_guard lock(mutex);
                delivered.push_back(liveSegment);
            },
            {});
    }
    // at() throws when no analyser was made, where plain indexing would be undefined.
    AnalyzerRecord& record() { return *engine->analyzers.at(0); }
    // Start (in analyser frames), length and silence of every input.
    std::vector<std::tuple<std::int64_t, std::int64_t, bool>> fed()
    {
        std::vector<std::tuple<std::int64_t, std::int64_t, bool>> inputs;
        for (const auto& input : record().fed()) {
            // Only under this timescale is a start's value a frame number that can be added to the
            // frame counts.
            EXPECT_EQ(input.start.timescale, 16000);
            EXPECT_EQ(input.format, analyzerFormat);
            inputs.emplace_back(input.start.value, input.frames, input.silent);
        }
        return inputs;
    }
};

TEST(TimeMap, ResultsAreCutAtSeamsAndMovedToRecordingTime)
{
    TimeMap map;
    // Fed from 3 s of the recording; a hole replaced at analyser 2.0 s by sound from 11 s.
    map.append({0, 3});
    map.append({2, 11});
    struct Case {
        const char* name;
        SpeechResult result;
        std::vector<Transcript::Segment> expected;
    };
    // A word moves by the offset of the run that holds its start: 0.5 lies in the run 0 -> 3 and
    // becomes 3.5, 2.1 lies in 2 -> 11 and becomes 11.1. Neighbouring words of one run join into
    // one segment, and a new run starts a new one. In the tolerance case 1.9995 is 0.5 ms short of
    // the seam and counts as the second run, held at 11, while 1.998 stays in the first as 4.998,
    // and its end moves with it to 5.4. Trailing white space still stretches the end, from 11.6 to
    // 11.7.
    const std::vector<Case> cases = {
        {"inside one run", result({{" hello", 0.5, 0.9}, {" there", 0.9, 1.2}}),
            {liveSegment(3.5, 4.2, "hello there")}},
        {"across the hole", result({{" before", 1.2, 1.6}, {" the", 1.6, 1.9}, {" after", 2.1, 2.5}}),
            {liveSegment(4.2, 4.9, "before the"), liveSegment(11.1, 11.5, "after")}},
        // The inserted second of silence never shows: a time inside it is held at the run's start.
        {"the seam's tolerance", result({{" early", 1.9995, 2.3}, {" late", 1.998, 2.4}}),
            {liveSegment(11, 11.3, "early"), liveSegment(4.998, 5.4, "late")}},
        {"white space alone", result({{" ", 0.1, 0.2}, {" word", 2.5, 2.6}, {"\n ", 2.6, 2.7}}),
            {liveSegment(11.5, 11.7, "word")}},
    };
    for (const Case& testCase : cases) {
        const auto segments = map.segments(testCase.result.text, testCase.result.range);
        // Ends the test on a mismatch, because the loop below indexes both lists by the same
        // number.
        ASSERT_EQ(segments.size(), testCase.expected.size()) << testCase.name;
        for (std::size_t i = 0; i < segments.size(); ++i) {
            EXPECT_EQ(segments[i].text, testCase.expected[i].text) << testCase.name;
            EXPECT_NEAR(segments[i].start, testCase.expected[i].start, 1e-9) << testCase.name;
            EXPECT_NEAR(segments[i].end, testCase.expected[i].end, 1e-9) << testCase.name;
        }
    }

    // A run without its own time range takes the result's; an empty map leaves times alone.
    SpeechResult plain;
    plain.text = {{" whole", std::nullopt}};
    plain.range = {0.25, 0.75};
    EXPECT_EQ(
        map.segments(plain.text, plain.range), std::vector<Transcript::Segment> {liveSegment(3.25, 3.75, "whole")});
    EXPECT_EQ(TimeMap().segments(plain.text, plain.range),
        std::vector<Transcript::Segment> {liveSegment(0.25, 0.75, "whole")});
}

// The backlog counts an input until the analyser comes back for the next one, so that the
// sound being analysed is not left out.
TEST(AnalyzerInputStream, BacklogCountsSoundUntilItWasAnalysed)
{
    AnalyzerInputStream stream;
    // Every input starts at 0, so the backlog can only come from the lengths of the buffers.
    const auto input = [](double seconds) {
        AudioChunk made = analyzerChunk(0, seconds);
        return AnalyzerInput{std::move(made.buffer), MediaTime{0, 16000}};
    };
    // A reset leaves the largest at the backlog of the moment.
    const auto backlog = [&] {
        // This call's result, the old maximum, is thrown away; what counts is that it resets the
        // maximum for the next line to read.
        stream.largestBacklogSeconds(true);
        return stream.largestBacklogSeconds(true);
    };
    ASSERT_TRUE(stream.yield(input(0.1)));
    ASSERT_TRUE(stream.yield(input(0.2)));
    EXPECT_NEAR(backlog(), 0.3, 1e-9);
    ASSERT_TRUE(stream.next({}));
    // The 0.1 s input has left the queue but is still being analysed: 0.1 + 0.2.
    EXPECT_NEAR(backlog(), 0.3, 1e-9);
    ASSERT_TRUE(stream.next({}));
    // Coming back for the 0.2 s input declares the first one done, so only the second counts.
    EXPECT_NEAR(backlog(), 0.2, 1e-9);
    ASSERT_TRUE(stream.yield(input(0.1)));
    EXPECT_NEAR(stream.largestBacklogSeconds(false), 0.3, 1e-9);
    // Finishing refuses new inputs but lets the queued one out; the next() after that returns
    // nothing and clears the last of the backlog.
    stream.finish();
    ASSERT_TRUE(stream.next({}));
    EXPECT_FALSE(stream.next({}));
    EXPECT_NEAR(backlog(), 0.0, 1e-9);
    EXPECT_FALSE(stream.yield(input(0.1)));

    // However long the stream runs, the same backlog reads exactly the same.
    AnalyzerInputStream running;
    std::vector<double> largest;
    for (int round = 0; round < 1000; ++round) {
        for (int i = 0; i < 3; ++i) ASSERT_TRUE(running.yield(input(0.1)));
        for (int i = 0; i < 3; ++i) ASSERT_TRUE(running.next({}));
        largest.push_back(running.largestBacklogSeconds(true));
    }
    // The first round peaks at three inputs. It leaves its last one counted as still being
    // analysed, so the other 999 rounds peak at 0.1 + 0.3. Summing 0.1 three times in doubles
    // misses 0.3 by a rounding error, so the exact comparison passes only if the sum is kept
    // without one, as whole frames would be: 4800 / 16000.
    EXPECT_EQ(largest.front(), 0.3);
    EXPECT_EQ(std::count(largest.begin() + 1, largest.end(), 0.4), 999);
}

TEST(LiveTranscriber, HolesBecomeOneSecondOfSilenceAndLateChunksCloseUp)
{
    // Words heard at 0.5 s and across the hole's seam at 2.0 s of the analyser.
    Live live({result({{" first", 0.5, 0.8}}), result({{" end", 1.5, 1.9}, {" again", 2.6, 2.9}})});
    LiveTranscriber& transcriber = *live.transcriber;
    // No language was asked for and the speech object's callback answers en_GB, yet the region
    // comes out as US.
    EXPECT_EQ(transcriber.language(), "en-US");
    EXPECT_EQ(transcriber.format(), analyzerFormat);

    // The first chunk 3 s in, at 48 kHz: the run (0, 3) whatever the analyser's rate.
    transcriber.append(analyzerChunk(3, 0.5, {48000, 1, PCMFormat::Sample::float32}));
    transcriber.append(analyzerChunk(3.9, 0.5)); // 0.4 s late: closes up to 3.5
    transcriber.append(analyzerChunk(3.2, 0.5)); // overlaps: placed after 4.0
    transcriber.append(analyzerChunk(0, 0)); // no frames: dropped
    transcriber.append(analyzerChunk(14.5, 0.5)); // 10 s after 4.5: a second of silence and a run
    const Transcript transcript = transcriber.finish({});

    const auto fed = live.fed();
    // Four chunks with sound and one second of silence; the chunk without frames adds nothing.
    ASSERT_EQ(fed.size(), 5u);
    // The converter may hold back a few frames of the 48 kHz chunk.
    const auto first = std::get<1>(fed[0]);
    EXPECT_NEAR(double(first), 8000, 64);
    // Later positions build on the length the converter really gave, not on a nominal 8000, so the
    // stream stays gapless to the frame.
    EXPECT_EQ(fed[1], std::make_tuple(first, std::int64_t(8000), false));
    EXPECT_EQ(fed[2], std::make_tuple(first + 8000, std::int64_t(8000), false));
    EXPECT_EQ(fed[3], std::make_tuple(first + 16000, std::int64_t(16000), true));
    EXPECT_EQ(fed[4], std::make_tuple(first + 32000, std::int64_t(8000), false));

    const auto runs = transcriber.timeMap().runs();
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0], (TimeMap::Run{0, 3}));
    // With a first length of 8000 the second run starts at frame 40000, which is 2.5 s of the
    // analyser and stands for 14.5 s of the recording.
    EXPECT_DOUBLE_EQ(runs[1].analyzer, double(first + 32000) / 16000);
    EXPECT_DOUBLE_EQ(runs[1].real, 14.5);

    EXPECT_DOUBLE_EQ(transcript.duration, 15.0) << "the real end of the last chunk";
    EXPECT_EQ(transcript.language, "en-US");
    // The second result is cut at the seam: " end" at 1.5 becomes 4.5 in the first run, " again"
    // at 2.6 about 14.6 in the second.
    ASSERT_EQ(transcript.segments.size(), 3u);
    EXPECT_EQ(transcript.segments[0].text, "first");
    EXPECT_NEAR(transcript.segments[0].start, 3.5, 1e-9);
    EXPECT_NEAR(transcript.segments[1].start, 4.5, 1e-9);
    EXPECT_EQ(transcript.segments[2].text, "again");
    // Only a lower bound, because the seam moves with the few frames the converter may hold back.
    EXPECT_GE(transcript.segments[2].start, 14.5);
    EXPECT_EQ(live.delivered, transcript.segments);
    // The analyser is finalised through the end of the last input, 32000 + 8000 frames after the
    // first chunk.
    EXPECT_NEAR(*live.record().finalizedThrough, double(first + 40000) / 16000, 1e-9);
}

TEST(LiveTranscriber, FinishingWithoutSoundStopsTheAnalyser)
{
    Live live({result({{" never", 0, 1}})});
    // A chunk without frames doesn't count as sound, so finish() cancels the analyser instead of
    // finalising it, and the scripted "never" stays out of the transcript.
    live.transcriber->append(analyzerChunk(0, 0));
    const Transcript transcript = live.transcriber->finish({});
    EXPECT_TRUE(transcript.segments.empty());
    EXPECT_EQ(transcript.duration, 0);
    EXPECT_EQ(transcript.language, "en-US");
    EXPECT_TRUE(live.record().cancelledNow);
    EXPECT_FALSE(live.record().finalizedThrough.has_value());
}

TEST(LiveTranscriber, ChunksTheConverterCantTakeChangeNoPosition)
{
    Live live;
    LiveTranscriber& transcriber = *live.transcriber;
    transcriber.append(analyzerChunk(0, 1));
    // Four frames at this rate would last 8 s and start at 200 s. Had they moved the position, the
    // next chunk would no longer be judged against the end of the first.
    auto odd = *PCMBuffer::make({0.5, 1, PCMFormat::Sample::float32}, 4);
    odd.setFrameLength(4);
    transcriber.append(AudioChunk(odd, 100)); // no converter takes a rate of 0.5
    transcriber.append(analyzerChunk(1.3, 1)); // judged against the first chunk: 0.3 s late
    // A new format makes a new converter; each gives its own length.
    transcriber.append(analyzerChunk(2, 1, {44100, 2, PCMFormat::Sample::float32}));
    transcriber.append(analyzerChunk(3, 1, {48000, 1, PCMFormat::Sample::int16}));
    transcriber.finish({});

    const auto fed = live.fed();
    ASSERT_EQ(fed.size(), 4u);
    EXPECT_EQ(fed[1], std::make_tuple(std::int64_t(16000), std::int64_t(16000), false));
    EXPECT_NEAR(double(std::get<1>(fed[2])), 16000, 64);
    EXPECT_NEAR(double(std::get<1>(fed[3])), 16000, 64);
    // The start follows from the converted length of the chunk before, which may differ from 16000
    // by a few frames.
    EXPECT_EQ(std::get<0>(fed[3]), std::get<0>(fed[2]) + std::get<1>(fed[2]));
    // Neither the refused chunk nor the 0.3 s gap opened a second run.
    EXPECT_EQ(transcriber.timeMap().runs().size(), 1u);
}

TEST(LiveTranscriber, StartFramesNearTheLimitNeverOverflow)
{
    Live live;
    LiveTranscriber& transcriber = *live.transcriber;
    const std::int64_t largest = std::numeric_limits<std::int64_t>::max();
    auto slow = analyzerChunk(0, 0.1, {8000, 1, PCMFormat::Sample::int16});
    // Adding the chunk's 800 frames to this start would pass the largest 64-bit value, and the
    // distance from there to the smallest one below doesn't fit either; signed overflow is
    // undefined.
    transcriber.append(AudioChunk(slow.buffer, largest - 10));
    transcriber.append(AudioChunk(slow.buffer, largest));
    transcriber.append(AudioChunk(slow.buffer, std::numeric_limits<std::int64_t>::min()));
    const Transcript transcript = transcriber.finish({});
    EXPECT_TRUE(std::isfinite(transcript.duration));
    // Neither jump counts as a hole, so no silence was put in.
    EXPECT_EQ(live.fed().size(), 3u);
}

TEST(LiveTranscriber, ManyThreadsFeedOneContiguousStream)
{
    Live live;
    LiveTranscriber& transcriber = *live.transcriber;
    {
        // The inner block makes the jthreads join on leaving it, so all 200 chunks are appended
        // before finish().
        std::vector<std::jthread> producers;
        for (int producer = 0; producer < 4; ++producer)
            producers.emplace_back([&, producer] {
                for (int i = 0; i < 50; ++i)
                    transcriber.append(analyzerChunk(producer * 5 + i * 0.1, 0.1));
            });
    }
    const Transcript transcript = transcriber.finish({});
    const auto fed = live.fed();
    // At least 200, as producers that work 5 s apart can interleave so that a jump forward puts
    // silence in. Whatever the order, each input has to start where the one before ended, so a
    // position must be taken and fed as one step.
    ASSERT_GE(fed.size(), 200u);
    for (std::size_t i = 1; i < fed.size(); ++i)
        EXPECT_EQ(std::get<0>(fed[i]), std::get<0>(fed[i - 1]) + std::get<1>(fed[i - 1]));
    EXPECT_GT(transcript.duration, 0);
}

TEST(LiveTranscriber, ChunksAfterTheEndGoNowhere)
{
    for (const bool cancelled : {false, true}) {
        Live live;
        LiveTranscriber& transcriber = *live.transcriber;
        transcriber.append(analyzerChunk(0, 1));
        if (cancelled) {
            transcriber.cancel();
            EXPECT_TRUE(live.record().cancelledNow);
        } else {
            transcriber.finish({});
        }
        transcriber.append(analyzerChunk(1, 1));
        // Far enough ahead to count as a hole, so this also shows that no silence is put in after
        // the end.
        transcriber.append(analyzerChunk(30, 1));
        // At most one rather than exactly one, which leaves room for a cancel() that comes before
        // the first chunk is fed.
        EXPECT_LE(live.fed().size(), 1u);
    }
}

TEST(LiveTranscriber, AFailedStartLeavesNothingRunning)
{
    auto engine = std::make_shared<ScriptedSpeechEngine>();
    engine->prepare = [](const PCMFormat&) { throw std::runtime_error("no decoder"); };
    const PocketSphinxTranscriber speech(engine, systemSleep, [] { return std::string("en_GB"); });
    // The engine's own exception comes through with its type unchanged.
    EXPECT_THROW(LiveTranscriber::start(speech, std::nullopt, {}, {}, {}), std::runtime_error);

    // The speech object shares this engine, so the same object can start again once preparing no
    // longer throws.
    engine->prepare = nullptr;
    engine->format = std::nullopt; // nothing suggested: 16 kHz mono 16-bit
    auto live = LiveTranscriber::start(speech, "en", {}, {}, {});
    EXPECT_EQ(live->format(), analyzerFormat);
    EXPECT_THROW(LiveTranscriber::start(speech, "de", {}, {}, {}), InputError);
}

} // namespace
