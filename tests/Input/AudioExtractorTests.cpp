/*
 * Checks reading sound out of media files as PCM chunks, describing files, and writing sound to
 * new files. Most tests drain an iterator with readAll, check with expectContinuous that the
 * chunks join without gaps, flatten a channel with samples and measure known sine tones with
 * toneLevel, so wrong mixing, resampling or placing shows as a wrong number. Others cover time
 * windows, damaged files, cancellation and failed writes. Fixtures and scratch paths come from one
 * shared MediaFixtures object, while chunk positions count frames on the file's own clock.
 */
#include "BrevitorKit/Input/AudioExtractor.h"

#include "BrevitorKit/Concurrency/Cancellation.h"
#include "BrevitorKit/Input/InputError.h"
#include "BrevitorKit/Platform/Media/MediaError.h"
#include "support/FileConditions.h"
#include "support/FileContents.h"
#include "support/MediaFixtures.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <fstream>
#include <limits>
#include <numbers>
#include <stdexcept>
#include <stop_token>
#include <thread>
#include <vector>

using namespace BrevitorKit;
using Fixture = Testing::MediaFixtures::Fixture;
using BrevitorKit::Testing::fileBytes;

namespace {

std::filesystem::path media(Fixture fixture) { return Testing::MediaFixtures::shared().path(fixture); }

// Pulls chunks until the iterator reports the end, then asks once more, because a consumer may
// call next again after the end. The default stop token passed to next can never be stopped, so
// nothing here ends the reading early.
std::vector<AudioChunk> readAll(const std::filesystem::path& url, const PCMFormat& format,
                                std::optional<TimeRange> range = std::nullopt)
{
    auto iterator = AudioExtractor::chunks(url, format, range).makeAsyncIterator();
    std::vector<AudioChunk> chunks;
    while (auto chunk = iterator.next({})) chunks.push_back(std::move(*chunk));
    EXPECT_EQ(iterator.next({}), std::nullopt) << "the end stays the end";
    return chunks;
}

// One channel of every chunk, one after the other, as floats (16-bit scaled back).
std::vector<float> samples(const std::vector<AudioChunk>& chunks, std::int64_t channel)
{
    std::vector<float> all;
    for (const auto& chunk : chunks) {
        const auto& buffer = chunk.buffer;
        // The float pointer is null for a 16-bit buffer, which selects the integer samples;
        // dividing by 32767 brings them to the same scale, so one expected level serves both
        // formats.
        for (std::int64_t frame = 0; frame < buffer.frameLength(); ++frame)
            all.push_back(buffer.floatChannelData(channel) ? buffer.floatChannelData(channel)[frame]
                                                            : buffer.int16ChannelData(channel)[frame] / 32767.0f);
    }
    return all;
}

// The amplitude of one sine frequency over a stretch of whole cycles, away from the edges
// where codecs and resamplers ramp in and out.
double toneLevel(const std::vector<float>& sound, double rate, double frequency, double from = 0.25,
                 double to = 1.75)
{
    // The default stretch of 1.5 s holds 660 cycles of 440 Hz and 1500 of 1000 Hz. With whole
    // cycles of both, one tone adds nothing to the level measured for the other. The sound must
    // reach past `from`, or there is nothing to average.
    const auto first = static_cast<std::size_t>(from * rate);
    const auto last = std::min(sound.size(), static_cast<std::size_t>(to * rate));
    // One term of a Fourier transform: each sample is turned back by the phase the tone would have
    // there, so the wanted frequency adds up and others cancel.
    std::complex<double> sum;
    for (std::size_t index = first; index < last; ++index)
        sum += static_cast<double>(sound[index])
            * std::polar(1.0, -2 * std::numbers::pi * frequency * static_cast<double>(index) / rate);
    // A sine of amplitude A sums to half of A per sample, hence the factor 2: amplitude 0.5 is
    // reported as 0.5.
    return 2 * std::abs(sum) / static_cast<double>(last - first);
}

// Every chunk must have the asked format, hold sound, and start where the one before it ended:
// after a chunk at frame 16000 with 8000 frames, the next has to start at 24000. An assertion that
// fails here leaves this helper, not the calling test.
void expectContinuous(const std::vector<AudioChunk>& chunks, const PCMFormat& format)
{
    ASSERT_FALSE(chunks.empty());
    for (std::size_t index = 0; index < chunks.size(); ++index) {
        EXPECT_EQ(chunks[index].buffer.format(), format);
        EXPECT_GT(chunks[index].buffer.frameLength(), 0) << "no empty chunk";
        if (index > 0) {
            ASSERT_EQ(chunks[index].startFrame, chunks[index - 1].startFrame + chunks[index - 1].buffer.frameLength())
                << "chunk " << index;
        }
    }
}

// Measures from the first chunk's start to the last one's end, so a window starting at frame 48000
// counts just its own frames. The list must not be empty, and the result equals the frames read
// only if the chunks have no gaps.
std::int64_t totalFrames(const std::vector<AudioChunk>& chunks)
{
    return chunks.back().startFrame + chunks.back().buffer.frameLength() - chunks.front().startFrame;
}

// Runs the body and requires an InputError of the given kind that carries the file's name as its
// value. An exception of another type is not caught here and fails the test through the framework.
template <typename Body>
void expectInputError(InputError::Kind kind, const std::string& name, Body body)
{
    try {
        body();
        ADD_FAILURE() << "expected an input error for " << name;
    } catch (const InputError& error) {
        EXPECT_EQ(error.kind(), kind) << name << ": " << error.what();
        EXPECT_EQ(error.value(), name);
    }
}

TEST(AudioExtractor, MediaIsRecognisedByTheNamesExtension)
{
    // Case does not matter and the last extension decides: "talk.mp4.txt" is not media, and
    // neither is a bare "mp4", which has no extension.
    const std::vector<std::pair<std::string, bool>> names {
        {"Talk.MOV", true},       {"talk.m4a", true},  {"/a/b/c.Mp3", true}, {"x.aif", true},
        {"x.aiff", true},         {"x.caf", true},     {"x.aac", true},      {"x.m4v", true},
        {"x.wav", true},          {"x.mp4", true},     {"talk.mkv", false},  {"talk.webm", false},
        {"talk", false},          {"talk.mp4.txt", false}, {"mp4", false},
    };
    for (const auto& [name, expected] : names) EXPECT_EQ(AudioExtractor::isMedia(name), expected) << name;
    // Nothing is opened: the Matroska file has sound, but its name is not a media one.
    EXPECT_FALSE(AudioExtractor::isMedia(media(Fixture::matroska)));
}

TEST(AudioExtractor, InfoTellsDurationTitleVideoAndSoundTracks)
{
    struct Case {
        Fixture fixture;
        double duration;
        std::optional<std::string> title;
        bool hasVideo;
        std::int64_t audioTracks;
    };
    // A file whose title is blank reports no title at all, just like a file without one.
    const std::vector<Case> cases {
        {Fixture::toneWAV, 2, std::nullopt, false, 1},  {Fixture::toneMP3, 2, std::nullopt, false, 1},
        {Fixture::toneM4A, 2, std::nullopt, false, 1},  {Fixture::toneAAC, 2, std::nullopt, false, 1},
        {Fixture::toneMP4, 2, std::nullopt, false, 1},  {Fixture::toneMOV, 2, std::nullopt, false, 1},
        {Fixture::toneAIFF, 2, std::nullopt, false, 1}, {Fixture::toneCAF, 2, std::nullopt, false, 1},
        {Fixture::blankTitle, 2, std::nullopt, false, 1}, {Fixture::video, 2, std::nullopt, true, 1},
        {Fixture::twoTracks, 2, std::nullopt, false, 2},
    };
    for (const auto& c : cases) {
        const auto url = media(c.fixture);
        const auto info = AudioExtractor::info(url, {});
        // A tenth of a second leaves room for the frames that encoders add as padding.
        EXPECT_NEAR(info.duration, c.duration, 0.1) << url;
        EXPECT_EQ(info.title, c.title) << url;
        EXPECT_EQ(info.hasVideo, c.hasVideo) << url;
        EXPECT_EQ(info.audioTrackCount, c.audioTracks) << url;
    }
    const auto speech = AudioExtractor::info(media(Fixture::speech), {});
    EXPECT_EQ(speech.title, "Weekly sync");
    EXPECT_GT(speech.duration, 1);
}

TEST(AudioExtractor, EveryContainerReadsAsGaplessSpeechChunks)
{
    for (auto fixture : {Fixture::toneWAV, Fixture::toneMP3, Fixture::toneM4A, Fixture::toneAAC, Fixture::toneMP4,
                         Fixture::toneMOV, Fixture::toneAIFF, Fixture::toneCAF, Fixture::video}) {
        const auto url = media(fixture);
        SCOPED_TRACE(url.string());
        const auto chunks = readAll(url, PCMFormat::speech());
        expectContinuous(chunks, PCMFormat::speech());
        // 160 frames are 10 ms at 16 kHz, room for a small offset from decoding.
        EXPECT_LE(chunks.front().startFrame, 160) << "the sound starts at the file's start";
        // Encoders pad the end by up to a few of their frames.
        EXPECT_NEAR(static_cast<double>(totalFrames(chunks)), 32000, 1600);
        // The time in seconds has to follow from the frame number: frame 160 is 0.01 s.
        EXPECT_NEAR(chunks.front().startTime(), chunks.front().startFrame / 16000.0, 1e-12);
        // The tone fixtures hold 440 Hz at amplitude 0.5, which has to survive both decoding and
        // resampling.
        EXPECT_NEAR(toneLevel(samples(chunks, 0), 16000, 440), 0.5, 0.03);
    }
}

TEST(AudioExtractor, ChannelsAndTracksAreMixedAsTheTargetAsks)
{
    const PCMFormat stereoFloat {16000, 2, PCMFormat::Sample::float32};
    const PCMFormat stereoInt16 {16000, 2, PCMFormat::Sample::int16};
    const PCMFormat stereo48k {48000, 2, PCMFormat::Sample::float32};
    struct Case {
        const char* what;
        Fixture fixture;
        PCMFormat format;
        std::int64_t channel;
        double level440;
        double level1000;
    };
    // The stereo file has 440 Hz at 0.6 on the left and 1000 Hz at 0.2 on the right, so the mean
    // of both channels gives 0.3 and 0.1. Going from mono to stereo repeats the sound on both
    // sides at full level, not halved. A level of 0 shows that nothing leaked over from the other
    // channel.
    const std::vector<Case> cases {
        {"stereo to speech: the mean of left and right", Fixture::stereo, PCMFormat::speech(), 0, 0.3, 0.1},
        {"5.1 to speech: down to two channels, then their mean", Fixture::surround, PCMFormat::speech(), 0, 0.2,
         0.2},
        {"two tracks: only the first is read", Fixture::twoTracks, PCMFormat::speech(), 0, 0.5, 0},
        {"stereo kept stereo: left", Fixture::stereo, stereo48k, 0, 0.6, 0},
        {"stereo kept stereo: right", Fixture::stereo, stereo48k, 1, 0, 0.2},
        {"mono to stereo float: left", Fixture::toneWAV, stereoFloat, 0, 0.5, 0},
        {"mono to stereo float: right", Fixture::toneWAV, stereoFloat, 1, 0.5, 0},
        {"mono to stereo 16-bit: left", Fixture::toneWAV, stereoInt16, 0, 0.5, 0},
        {"mono to stereo 16-bit: right", Fixture::toneWAV, stereoInt16, 1, 0.5, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto chunks = readAll(media(c.fixture), c.format);
        expectContinuous(chunks, c.format);
        const auto sound = samples(chunks, c.channel);
        // Levels are measured at the target's rate, since the samples have already been resampled
        // to it.
        EXPECT_NEAR(toneLevel(sound, c.format.sampleRate, 440), c.level440, 0.02);
        EXPECT_NEAR(toneLevel(sound, c.format.sampleRate, 1000), c.level1000, 0.02);
    }
}

TEST(AudioExtractor, ATimeWindowStartsOnTheFilesClockAndRunsOnWithoutGaps)
{
    struct Case {
        TimeRange range;
        std::int64_t firstFrame;
        double frames;
    };
    // At 16 kHz a window from 3 to 6 s starts at frame 48000 and holds 48000 frames. Bounds
    // outside the file are cut to it: -2 to 1 s starts at 0 with one second, and 9.5 to 20 s
    // starts at 152000 with the 8000 frames left before the file ends at 10 s.
    const std::vector<Case> cases {
        {{3, 6}, 48000, 48000},
        {{-2, 1}, 0, 16000},
        {{9.5, 20}, 152000, 8000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.range.lowerBound) + "..." + std::to_string(c.range.upperBound));
        const auto chunks = readAll(media(Fixture::longTone), PCMFormat::speech(), c.range);
        expectContinuous(chunks, PCMFormat::speech());
        EXPECT_NEAR(static_cast<double>(chunks.front().startFrame), static_cast<double>(c.firstFrame), 2);
        // Decoding and resampling may shift the end by a little; 200 frames are 12.5 ms.
        EXPECT_NEAR(static_cast<double>(totalFrames(chunks)), c.frames, 200);
    }
}

TEST(AudioExtractor, AWindowReadsWhatTheWholeFileReadsOverTheSameStretch)
{
    // Codecs need the frames before a window's start (the MP3 bit reservoir, the AAC overlap)
    // to decode its first samples; only the resampler's own ramp-in may differ.
    constexpr std::size_t edge = 80; // 5 ms at 16 kHz
    for (auto fixture : {Fixture::toneWAV, Fixture::toneMP3, Fixture::toneM4A, Fixture::toneAAC}) {
        const auto url = media(fixture);
        SCOPED_TRACE(url.string());
        const auto whole = readAll(url, PCMFormat::speech());
        const auto window = readAll(url, PCMFormat::speech(), TimeRange {1.0, 1.5});
        expectContinuous(window, PCMFormat::speech());
        EXPECT_NEAR(static_cast<double>(window.front().startFrame), 16000, 2);
        const auto wholeSound = samples(whole, 0);
        const auto windowSound = samples(window, 0);
        ASSERT_NEAR(static_cast<double>(windowSound.size()), 8000, 4);
        // Both start frames are on the file's clock, so their difference turns an index in the
        // window into one in the whole reading, even when the whole does not begin at frame 0.
        const auto offset = window.front().startFrame - whole.front().startFrame;
        // The comparison below reads wholeSound at index + offset, so these two checks keep it
        // inside the vector.
        ASSERT_GE(offset, 0);
        ASSERT_LE(static_cast<std::size_t>(offset) + windowSound.size(), wholeSound.size());
        double largest = 0;
        std::size_t at = 0;
        // Leaves out 80 samples at either end, where the resampler starts and stops. Adding edge
        // on the left avoids an unsigned subtraction that would wrap for a short window.
        for (std::size_t index = edge; index + edge < windowSound.size(); ++index) {
            const double difference = std::abs(windowSound[index] - wholeSound[index + offset]);
            if (difference > largest) {
                largest = difference;
                at = index;
            }
        }
        // Reporting the largest difference once, with its position, avoids thousands of failure
        // messages and tells a bad start from an error in the middle.
        EXPECT_LT(largest, 1e-4) << "at frame " << at << " of the window";
    }
}

TEST(AudioExtractor, SoundThatStartsLateKeepsItsPlaceOnTheFilesClock)
{
    // The same late sound alone and beside video that starts at 0: a late start is a real
    // offset, not encoder priming.
    for (auto fixture : {Fixture::lateStart, Fixture::lateStartVideo}) {
        const auto url = media(fixture);
        SCOPED_TRACE(url.string());
        const auto whole = readAll(url, PCMFormat::speech());
        expectContinuous(whole, PCMFormat::speech());
        // The AAC encoder's priming shows just before the sound.
        EXPECT_NEAR(static_cast<double>(whole.front().startFrame), 1.478 * 16000, 400);
        // The range 0.25 to 1.75 counts from the first sample read, not from the file's clock, so
        // the late start needs no correction here.
        EXPECT_NEAR(toneLevel(samples(whole, 0), 16000, 440, 0.25, 1.75), 0.5, 0.03);

        const auto window = readAll(url, PCMFormat::speech(), TimeRange {2, 3});
        expectContinuous(window, PCMFormat::speech());
        // Second 2 lies after the late start, so the window begins exactly there, at frame 2 *
        // 16000 = 32000. Dropping the offset would shift it.
        EXPECT_NEAR(static_cast<double>(window.front().startFrame), 32000, 2);
        EXPECT_NEAR(static_cast<double>(totalFrames(window)), 16000, 2);
    }
}

TEST(AudioExtractor, EveryChunkIsBoundedWhateverRateTheFileDeclares)
{
    // 100 000 seconds claimed at 1 Hz: each decoded block becomes half an hour of sound at
    // 16 kHz, which is handed out a second or two at a time.
    auto iterator = AudioExtractor::chunks(media(Fixture::absurdRate), PCMFormat::speech()).makeAsyncIterator();
    std::vector<AudioChunk> chunks;
    // Forty chunks are enough; reading the whole claimed length would take far too long.
    for (int read = 0; read < 40; ++read) {
        auto chunk = iterator.next({});
        ASSERT_TRUE(chunk);
        EXPECT_LE(chunk->buffer.frameLength(), 2 * 16000);
        chunks.push_back(std::move(*chunk));
    }
    expectContinuous(chunks, PCMFormat::speech());
    EXPECT_EQ(chunks.front().startFrame, 0);
    // Ten seconds at +8000, ten at -8000: away from the resampler's ringing around each
    // change, every second holds its level, whichever block it was handed out in.
    const auto sound = samples(chunks, 0);
    // Forty chunks have to give at least 40 seconds, so they average a second or more while none
    // is longer than two.
    ASSERT_GE(sound.size(), 40u * 16000);
    for (std::size_t second = 0; second < 40; ++second) {
        // Keeps seconds 3 to 6 of every ten, away from the level changes at 10, 20 and 30.
        if (second % 10 < 3 || second % 10 > 6) continue;
        double sum = 0;
        for (std::size_t index = second * 16000; index < (second + 1) * 16000; ++index) sum += sound[index];
        // Seconds 0 to 9 are positive, 10 to 19 negative, and so on: second 13 gives 13 / 10 % 2 =
        // 1, so -8000 / 32768, about -0.244.
        EXPECT_NEAR(sum / 16000, (second / 10 % 2 == 0 ? 1 : -1) * 8000 / 32768.0, 0.02) << "second " << second;
    }
    // Dropping the iterator here stops the reader within the block it is making.
}

TEST(AudioExtractor, NonFiniteSamplesBecomeSilence)
{
    const PCMFormat mono16 {16000, 1, PCMFormat::Sample::int16};
    const PCMFormat stereo48k {48000, 2, PCMFormat::Sample::float32};
    for (const auto& format : {PCMFormat::speech(), mono16, stereo48k}) {
        SCOPED_TRACE(std::to_string(format.sampleRate) + " Hz, " + std::to_string(format.channels) + " channels, "
                     + (format.sample == PCMFormat::Sample::int16 ? "16-bit" : "float"));
        const auto chunks = readAll(media(Fixture::nonFinite), format);
        expectContinuous(chunks, format);
        for (std::int64_t channel = 0; channel < format.channels; ++channel) {
            const auto sound = samples(chunks, channel);
            std::size_t nonFinite = 0;
            // Counted first and checked once, so that a broken channel gives one message instead
            // of one per sample.
            for (float value : sound) nonFinite += std::isfinite(value) ? 0 : 1;
            EXPECT_EQ(nonFinite, 0u);
            // The fixed indices below name the right moments only at 16 kHz; at 48 kHz the same
            // index lies at a third of the time.
            if (format.sampleRate == 16000) {
                ASSERT_EQ(sound.size(), 16000u);
                // The bad samples become exactly zero, while sample 4 below keeps its sine value
                // of about 0.319, so the silence does not spread to sound around it.
                for (std::size_t index : {1000, 2000, 3000}) EXPECT_EQ(sound[index], 0) << index;
                EXPECT_NEAR(sound[4], 0.5 * std::sin(2 * std::numbers::pi * 440 * 4 / 16000.0), 1e-4);
            }
            // The file holds one second, so the stretch ends at 0.9 s; 0.65 s are 286 whole cycles
            // of 440 Hz.
            EXPECT_NEAR(toneLevel(sound, format.sampleRate, 440, 0.25, 0.9), 0.5, 0.03);
        }
    }
}

TEST(AudioExtractor, WindowBoundsSaturateAndANaNBoundIsRefused)
{
    const auto url = media(Fixture::toneWAV);
    const auto whole = totalFrames(readAll(url, PCMFormat::speech()));
    constexpr double infinity = std::numeric_limits<double>::infinity();
    struct Case {
        TimeRange range;
        bool readsAll;
    };
    // 1e15 s at 16 kHz would be 1.6e19 frames, more than a signed 64-bit count can hold, so bounds
    // have to be clamped before they are converted. A window wholly past the end is valid and just
    // gives no chunks.
    const std::vector<Case> cases {
        {{0, 1e15}, true},      {{-1e300, 1e300}, true}, {{-infinity, infinity}, true},
        {{1e15, 1e16}, false},  {{1e300, infinity}, false}, {{infinity, infinity}, false},
    };
    for (const auto& [range, readsAll] : cases) {
        SCOPED_TRACE(std::to_string(range.lowerBound) + "..." + std::to_string(range.upperBound));
        const auto chunks = readAll(url, PCMFormat::speech(), range);
        if (readsAll) {
            ASSERT_FALSE(chunks.empty());
            EXPECT_EQ(chunks.front().startFrame, 0);
            EXPECT_EQ(totalFrames(chunks), whole);
        } else {
            EXPECT_TRUE(chunks.empty());
        }
    }

    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    const auto destination = Testing::MediaFixtures::shared().scratch("nan-window.wav");
    // NaN compares false with everything, so clamping can't settle it. The refusal comes from the
    // call to chunks itself, not from a later next, and write refuses before a destination file
    // appears.
    for (const TimeRange range : {TimeRange {nan, nan}, TimeRange {0, nan}, TimeRange {nan, 1}}) {
        EXPECT_THROW(AudioExtractor::chunks(url, PCMFormat::speech(), range), std::invalid_argument);
        EXPECT_THROW(AudioExtractor::write(url, destination, PCMFormat::speech(), range, {}), std::invalid_argument);
        EXPECT_FALSE(std::filesystem::exists(destination));
    }
}

TEST(AudioExtractor, BrokenAndUnsupportedFilesFailWithTheirName)
{
    struct Case {
        std::filesystem::path url;
        InputError::Kind kind;
        // Sample data that can't be decoded only shows when reading.
        bool infoFails = true;
    };
    const std::vector<Case> cases {
        {media(Fixture::empty), InputError::Kind::unreadableMedia},
        {media(Fixture::truncated), InputError::Kind::unreadableMedia},
        {media(Fixture::textAsMP4), InputError::Kind::unreadableMedia},
        {media(Fixture::scrambled), InputError::Kind::unreadableMedia, false},
        {Testing::MediaFixtures::shared().scratch("absent.wav"), InputError::Kind::unreadableMedia},
        {media(Fixture::silentVideo), InputError::Kind::noAudioTrack},
        {media(Fixture::protectedAudio), InputError::Kind::protectedMedia},
        // Declared as seconds of sound, decoding to none without a decoder error.
        {media(Fixture::hugeCommonChunk), InputError::Kind::unreadableMedia, false},
        {media(Fixture::emptySampleTable), InputError::Kind::unreadableMedia, false},
    };
    for (const auto& [url, kind, infoFails] : cases) {
        const auto name = url.filename().string();
        if (infoFails)
            expectInputError(kind, name, [&] { AudioExtractor::info(url, {}); });
        else
            EXPECT_GE(AudioExtractor::info(url, {}).duration, 1) << name;
        // Making the iterator succeeds even for a missing or damaged file; the error arrives with
        // the first next.
        auto iterator = AudioExtractor::chunks(url, PCMFormat::speech()).makeAsyncIterator();
        expectInputError(kind, name, [&] { iterator.next({}); });
        // The error is thrown once. After that the iterator is finished, and a further next
        // reports the end instead of failing again.
        EXPECT_TRUE(iterator.finished());
        EXPECT_EQ(iterator.next({}), std::nullopt) << name;
        // The name ends in ".wav", a type that can be written, so the failure must come from the
        // source.
        const auto destination = Testing::MediaFixtures::shared().scratch("from-" + name + ".wav");
        expectInputError(kind, name,
                         [&] { AudioExtractor::write(url, destination, PCMFormat::speech(), std::nullopt, {}); });
        EXPECT_FALSE(std::filesystem::exists(destination)) << "no partial file is left";
    }
}

TEST(AudioExtractor, CancellingStopsTheReading)
{
    const auto url = media(Fixture::longTone);
    {
        std::stop_source stop;
        auto iterator = AudioExtractor::chunks(url, PCMFormat::speech()).makeAsyncIterator();
        for (int read = 0; read < 3; ++read) ASSERT_TRUE(iterator.next(stop.get_token()));
        // The stop comes between two reads: the next call throws Cancelled, and the one after it
        // reports the end, even with a token that was not stopped.
        stop.request_stop();
        EXPECT_THROW(iterator.next(stop.get_token()), Cancelled);
        EXPECT_TRUE(iterator.finished());
        EXPECT_EQ(iterator.next({}), std::nullopt);
    }
    {
        // A consumer that walks away mid-file: dropping the iterator stops and joins its reader.
        auto iterator = AudioExtractor::chunks(url, PCMFormat::speech()).makeAsyncIterator();
        ASSERT_TRUE(iterator.next({}));
    }
    std::stop_source stopped;
    stopped.request_stop();
    // A token stopped beforehand has to win at once: next throws without handing out a first
    // chunk, info throws as well, and write leaves no file behind.
    auto iterator = AudioExtractor::chunks(url, PCMFormat::speech()).makeAsyncIterator();
    EXPECT_THROW(iterator.next(stopped.get_token()), Cancelled);
    EXPECT_THROW(AudioExtractor::info(url, stopped.get_token()), Cancelled);
    const auto destination = Testing::MediaFixtures::shared().scratch("cancelled.wav");
    EXPECT_THROW(AudioExtractor::write(url, destination, PCMFormat::speech(), std::nullopt, stopped.get_token()),
                 Cancelled);
    EXPECT_FALSE(std::filesystem::exists(destination)) << "no partial file is left";
}

TEST(AudioExtractor, CancellingFromAnotherThreadWakesAWaitingConsumer)
{
    // The consumer waits in next() while the reader decodes; a stop from elsewhere ends the
    // wait with the cancellation and the reader thread is joined.
    std::stop_source stop;
    auto iterator = AudioExtractor::chunks(media(Fixture::longTone), PCMFormat::speech()).makeAsyncIterator();
    // The stop may arrive before, during or after a wait in next, so the number of chunks read is
    // not fixed.
    std::jthread canceller([&] { stop.request_stop(); });
    // Both outcomes are accepted, a normal end and Cancelled; either way the iterator has to be
    // finished afterwards.
    try {
        while (iterator.next(stop.get_token())) {
        }
        // The whole file may have been read before the stop arrived.
    } catch (const Cancelled&) {
    }
    canceller.join();
    EXPECT_TRUE(iterator.finished());
}

TEST(AudioExtractor, WrittenFilesReadBackAsWritten)
{
    const PCMFormat mono16 {16000, 1, PCMFormat::Sample::int16};
    const PCMFormat stereo48k {48000, 2, PCMFormat::Sample::float32};
    struct Case {
        const char* name;
        PCMFormat format;
        std::int64_t channel;
        double level440;
        double level1000;
    };
    // The source is the stereo file with 440 Hz at 0.6 on the left and 1000 Hz at 0.2 on the
    // right. The mono files therefore hold 0.3 and 0.1, and the stereo ones keep both sides apart.
    const std::vector<Case> cases {
        {"speech.wav", PCMFormat::speech(), 0, 0.3, 0.1},
        {"speech16.aiff", mono16, 0, 0.3, 0.1},
        {"right.caf", stereo48k, 1, 0, 0.2},
        {"left.mov", stereo48k, 0, 0.6, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto destination = Testing::MediaFixtures::shared().scratch(c.name);
        // The returned value is the length of the sound written, in seconds, which the checks
        // below hold against the file itself.
        const double seconds = AudioExtractor::write(media(Fixture::stereo), destination, c.format, std::nullopt, {});
        EXPECT_NEAR(seconds, 2, 0.01);
        const auto info = AudioExtractor::info(destination, {});
        EXPECT_NEAR(info.duration, seconds, 0.01);
        const auto chunks = readAll(destination, c.format);
        expectContinuous(chunks, c.format);
        // The file is read in the format it was written in, so no frame may be gained or lost: 2 s
        // at 48 kHz have to come back as 96000 frames.
        EXPECT_NEAR(static_cast<double>(totalFrames(chunks)), seconds * c.format.sampleRate, 1e-6);
        const auto sound = samples(chunks, c.channel);
        EXPECT_NEAR(toneLevel(sound, c.format.sampleRate, 440), c.level440, 0.02);
        EXPECT_NEAR(toneLevel(sound, c.format.sampleRate, 1000), c.level1000, 0.02);
    }

    const double window = AudioExtractor::write(media(Fixture::longTone), Testing::MediaFixtures::shared().scratch("window.wav"),
                                                PCMFormat::speech(), TimeRange {2, 3}, {});
    EXPECT_NEAR(window, 1, 0.07);
    // A window past the end decodes nothing: no seconds, and no failure.
    EXPECT_EQ(AudioExtractor::write(media(Fixture::longTone), Testing::MediaFixtures::shared().scratch("past-end.wav"),
                                    PCMFormat::speech(), TimeRange {20, 30}, {}),
              0);
}

// Lists all entries of a folder, so that a partial file left beside the destination shows up. The
// order of a directory listing is unspecified; comparing with a one-element list does not depend
// on it.
std::vector<std::string> fileNamesIn(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& item : std::filesystem::directory_iterator(folder)) names.push_back(item.path().filename());
    return names;
}

TEST(AudioExtractor, AFailedWriteLeavesTheFileThatWasThereAndNoPart)
{
    const std::string earlier = "an earlier, whole sound file";
    const auto sound = media(Fixture::stereo);
    const auto broken = media(Fixture::truncated);
    std::stop_source stopped;
    stopped.request_stop();
    {
        // Two seconds of 32-bit speech take 128 KB.
        Testing::FullDisk disk(64 * 1024);
        SCOPED_TRACE(disk.mounted() ? "a full tmpfs" : "a file size limit");
        const auto destination = disk / "sound.wav";
        std::ofstream(destination, std::ios::binary) << earlier;
        // The source is good and the destination fails, hence MediaError; the damaged source
        // further down gives InputError instead.
        EXPECT_THROW(AudioExtractor::write(sound, destination, PCMFormat::speech(), std::nullopt, {}), MediaError);
        EXPECT_EQ(fileBytes(destination), earlier);
        // The earlier file must be the sole entry: a failed write may neither change it nor leave
        // its own unfinished file.
        EXPECT_EQ(fileNamesIn(disk.path()), std::vector<std::string> {"sound.wav"});
    }

    Testing::TemporaryFolder folder;
    const auto destination = folder / "sound.wav";
    std::ofstream(destination, std::ios::binary) << earlier;
    // The same promise when the source can't be read or the caller has cancelled: the earlier
    // bytes stay in place.
    EXPECT_THROW(AudioExtractor::write(broken, destination, PCMFormat::speech(), std::nullopt, {}), InputError);
    EXPECT_THROW(
        AudioExtractor::write(sound, destination, PCMFormat::speech(), std::nullopt, stopped.get_token()), Cancelled);
    EXPECT_EQ(fileBytes(destination), earlier);
    EXPECT_EQ(fileNamesIn(folder.path()), std::vector<std::string> {"sound.wav"});

    // A whole write replaces it.
    EXPECT_NEAR(AudioExtractor::write(sound, destination, PCMFormat::speech(), std::nullopt, {}), 2, 0.01);
    EXPECT_NEAR(AudioExtractor::info(destination, {}).duration, 2, 0.01);
    EXPECT_EQ(fileNamesIn(folder.path()), std::vector<std::string> {"sound.wav"});
}

TEST(AudioExtractor, AFileTypeThatCantHoldTheSoundFailsToBeWritten)
{
    // The source is sound, so the error comes from the destination's type. An MP3 file can be
    // read, but speech can't be written as one.
    for (const char* name : {"notes.txt", "speech.mp3"})
        EXPECT_THROW(AudioExtractor::write(media(Fixture::toneWAV), Testing::MediaFixtures::shared().scratch(name),
                                           PCMFormat::speech(), std::nullopt, {}),
                     MediaError)
            << name;
}

} // namespace
