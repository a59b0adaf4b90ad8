/*
 * Samples real video files through VideoFrames::sample() and checks which times come out, which
 * picture belongs to each, how it is turned and scaled, and how the stream ends. Videos makes the
 * shared files on first use and keeps them for later tests; the turned ones are made within their
 * own test. allFrames() drains a stream until next() gives nothing, and counter videos carry their
 * number in the picture, so a frame can be matched with its time. The last test counts threads
 * instead, since a producer must not outlive its stream.
 */
#include "BrevitorKit/Capture/VideoFrames.h"

#include "BrevitorKit/Input/InputError.h"
#include "BrevitorKit/Platform/Media/MediaError.h"
#include "support/CaptureServices.h"
#include "support/MediaFixtures.h"
#include "support/TemporaryFolder.h"
#include "support/VideoFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <mutex>
#include <random>

using namespace BrevitorKit;
using namespace BrevitorKit::Testing;

namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Videos made once for the whole program.
class Videos {
public:
    enum class Kind { counter, long_, large, small, scrambled, truncated };

    static std::filesystem::path get(Kind kind)
    {
        static Videos videos;
        // Held while the video is being made, so a second caller waits for the finished file
        // instead of making it again or reading it half written.
        std::lock_guard lock(videos.mutex_);
        if (auto found = videos.made_.find(kind); found != videos.made_.end()) return found->second;
        // The right side of an assignment is evaluated first, so make() runs before the map gets
        // its entry. If it throws, no empty path stays behind and the next call tries again.
        return videos.made_[kind] = videos.make(kind);
    }

private:
    std::filesystem::path make(Kind kind)
    {
        switch (kind) {
        case Kind::counter: {
            // 6 seconds, pictures 0 to 59 at 10 a second.
            const auto file = folder_ / "counter.mp4";
            VideoFixtures::counter(file, 6);
            return file;
        }
        case Kind::long_: {
            const auto file = folder_ / "long.mp4";
            // 60 seconds at 10 pictures a second, 32 × 24 pixels: 600 pictures leave the producer
            // plenty to do when its consumer stops early.
            VideoFixtures::counter(file, 60, 10, 32, 24);
            return file;
        }
        case Kind::large: {
            const auto file = folder_ / "large.mp4";
            // One second at 2 pictures a second, so sampling every 0.5 s gives two frames; the
            // small video is built the same way.
            VideoFixtures::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=1920x1080:rate=2:d=1", "-c:v", "libx264",
                "-preset", "ultrafast", "-pix_fmt", "yuv420p", file.string()});
            return file;
        }
        case Kind::small: {
            const auto file = folder_ / "small.mp4";
            VideoFixtures::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=160x90:rate=2:d=1", "-c:v", "libx264", "-preset",
                "ultrafast", "-pix_fmt", "yuv420p", file.string()});
            return file;
        }
        case Kind::scrambled: {
            // The index is sound, every picture's data is noise.
            const auto file = folder_ / "scrambled.mp4";
            // faststart puts the index in front of the picture data. Everything from the data to
            // the end of the file can then be overwritten without touching the index.
            VideoFixtures::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=10:d=3", "-c:v", "libx264",
                "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-movflags", "+faststart", file.string()});
            std::fstream stored(file, std::ios::in | std::ios::out | std::ios::binary);
            const std::string bytes {std::istreambuf_iterator<char>(stored), {}};
            const auto data = bytes.find("mdat");
            // A fixed seed gives the same noise on every run.
            std::minstd_rand random(7);
            stored.clear();
            // A file stream needs a seek between reading and writing. The 4 skips the letters of
            // the box type; the box size stands before them and stays intact too.
            stored.seekp(static_cast<std::streamoff>(data + 4));
            for (auto index = data + 4; index < bytes.size(); ++index)
                stored.put(static_cast<char>(random() & 0xff));
            return file;
        }
        case Kind::truncated: {
            // An index at the front naming pictures the file no longer holds.
            const auto whole = folder_ / "whole.mp4";
            VideoFixtures::counter(whole, 6);
            const auto file = folder_ / "cut.mp4";
            // Copies the coded pictures unchanged and moves the index to the front. At the end of
            // the file, the index would be lost with the half that is cut off.
            VideoFixtures::ffmpeg({"-i", whole.string(), "-c", "copy", "-movflags", "+faststart", file.string()});
            std::filesystem::resize_file(file, std::filesystem::file_size(file) / 2);
            return file;
        }
        }
        // Reached only by a value outside the enumeration; without it the function would end with
        // no path to return.
        throw std::runtime_error("unknown video");
    }

    TemporaryFolder folder_;
    std::mutex mutex_;
    std::map<Kind, std::filesystem::path> made_;
};

// Takes the stream by value, so it is also destroyed by the time the list is returned.
std::vector<CapturedFrame> allFrames(VideoFrameStream stream)
{
    std::vector<CapturedFrame> frames;
    while (auto frame = stream.next())
        frames.push_back(std::move(*frame));
    return frames;
}

std::vector<double> frameTimes(const std::vector<CapturedFrame>& frames)
{
    std::vector<double> found;
    for (const auto& frame : frames)
        found.push_back(frame.time);
    return found;
}

std::vector<double> every(double step, double from, double to)
{
    std::vector<double> found;
    // Each time is computed from k, so errors do not add up, and then rounded to 1/600 s. The end
    // is exclusive, and the 1e-9 keeps a rounding error from letting it in: a step of 1/3 up to 6
    // gives 18 times, the last 3400 / 600, about 5.667.
    for (int k = 0; from + k * step < to - 1e-9; ++k)
        found.push_back(std::llround((from + k * step) * 600) / 600.0);
    return found;
}

void expectTimes(const std::vector<double>& actual, const std::vector<double>& expected, const std::string& label)
{
    // A wrong count leaves this function before the loop could read past the shorter list. Only
    // this function ends; the calling test goes on.
    ASSERT_EQ(actual.size(), expected.size()) << label;
    for (std::size_t i = 0; i < actual.size(); ++i)
        EXPECT_NEAR(actual[i], expected[i], 1e-9) << label << " #" << i;
}

TEST(VideoFrames, StepsSampleEveryRequestedTimeWithThePictureOnScreenThen)
{
    struct Case {
        double step;
        std::vector<double> expected;
    };
    // Steps that are too small, negative or not a number are sampled like 0.1. Steps longer than
    // the video, even infinite ones, still give the picture at 0.
    const std::vector<Case> cases {
        {0.05, every(0.1, 0, 6)},
        {0.1, every(0.1, 0, 6)},
        {nan, every(0.1, 0, 6)},
        {-3, every(0.1, 0, 6)},
        {0.25, every(0.25, 0, 6)},
        {1.0 / 3, every(1.0 / 3, 0, 6)},
        {infinity, {0}},
        {1e300, {0}},
    };
    for (const auto& [step, expected] : cases) {
        const auto label = "step " + std::to_string(step);
        const auto frames = allFrames(VideoFrames::sample(Videos::get(Videos::Kind::counter), step, 1024));
        expectTimes(frameTimes(frames), expected, label);
        // At 0.25 s the expected picture is floor(2.5) = 2. The 1e-6 keeps a time a hair below a
        // tenth from being counted as the picture before.
        for (const auto& frame : frames) {
            // Picture N is on screen from N / 10 s to (N + 1) / 10 s.
            EXPECT_EQ(VideoFixtures::counterIndex(frame.image), int(std::floor(frame.time * 10 + 1e-6)))
                << label << " at " << frame.time;
            EXPECT_EQ(frame.image.size(), (PixelSize {64, 48}));
        }
    }
}

TEST(VideoFrames, TimeRangesAreCutToTheFile)
{
    struct Case {
        TimeRange range;
        std::vector<double> expected;
    };
    // The lower bound is included and the upper one is not, so 2 to 4 gives 2 and 3. Sampling
    // counts from the lower bound once it is cut to the file, hence 5.5 and not 6. Ranges that are
    // empty, reversed or wholly outside the 6 seconds give no frames and no error.
    const std::vector<Case> cases {
        {{-5, 10}, {0, 1, 2, 3, 4, 5}},
        {{2, 4}, {2, 3}},
        {{2.5, 2.5}, {}},
        {{4, 2}, {}},
        {{5.5, 7}, {5.5}},
        {{-1e300, 1e300}, {0, 1, 2, 3, 4, 5}},
        {{1e300, infinity}, {}},
        {{-infinity, -1}, {}},
        {{6, 9}, {}},
    };
    for (const auto& [range, expected] : cases) {
        const auto label = "range " + std::to_string(range.lowerBound) + " to " + std::to_string(range.upperBound);
        const auto frames = allFrames(VideoFrames::sample(Videos::get(Videos::Kind::counter), 1, 1024, range));
        expectTimes(frameTimes(frames), expected, label);
        for (const auto& frame : frames)
            EXPECT_EQ(VideoFixtures::counterIndex(frame.image), int(std::floor(frame.time * 10 + 1e-6))) << label;
    }
}

TEST(VideoFrames, PicturesStandAsTheDisplayMatrixTurnsThem)
{
    // Matrix entries are fixed-point numbers with 16 fractional bits, except the last column,
    // which has 30; one and w are both 1 in their own format.
    constexpr std::int32_t one = 0x10000;
    constexpr std::int32_t w = 0x40000000;
    // In the order of the corners array below, so that a loop index can be compared with the
    // expected corner.
    enum Corner { topLeft, topRight, bottomLeft, bottomRight };
    struct Case {
        std::string name;
        std::array<std::int32_t, 9> matrix;
        PixelSize size;
        Corner red;
    };
    // The stored picture has red at its top left. Scale and skew do not count, only which pair of
    // entries dominates and its signs: with 1/8 and 1/9 against −3 and 2 it is a quarter turn. In
    // the extremes, the diagonal of −2^31 beats 2^31 − 1 by one, which makes a half turn, though
    // that magnitude does not fit in 32 signed bits.
    const std::vector<Case> cases {
        {"identity", {one, 0, 0, 0, one, 0, 0, 0, w}, {160, 120}, topLeft},
        {"a quarter turn", {0, -one, 0, one, 0, 0, 0, 0, w}, {120, 160}, bottomLeft},
        {"a half turn", {-one, 0, 0, 0, -one, 0, 0, 0, w}, {160, 120}, bottomRight},
        {"three quarters", {0, one, 0, -one, 0, 0, 0, 0, w}, {120, 160}, topRight},
        {"a mirror", {-one, 0, 0, 0, one, 0, 0, 0, w}, {160, 120}, topRight},
        {"a quarter turn, scaled and skewed", {one / 8, -3 * one, 0, 2 * one, one / 9, 0, 0, 0, w}, {120, 160},
            bottomLeft},
        {"a skew", {one, one / 4, 0, one / 4, one, 0, 0, 0, w}, {160, 120}, topLeft},
        {"nothing", {0, 0, 0, 0, 0, 0, 0, 0, 0}, {160, 120}, topLeft},
        {"extremes",
            {std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max(), 0,
                std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int32_t>::min(), 0, 0, 0, w},
            {160, 120}, bottomRight},
    };
    TemporaryFolder folder;
    for (const auto& [name, matrix, size, red] : cases) {
        const auto file = folder / (name + ".mp4");
        VideoFixtures::oriented(file, matrix);
        const auto frames = allFrames(VideoFrames::sample(file, 1, 1024));
        ASSERT_EQ(frames.size(), 1u) << name;
        const Image& picture = frames[0].image;
        EXPECT_EQ(picture.size(), size) << name;
        // Points a quarter and three quarters along each side are the middles of the four
        // quadrants, away from the edges between colours.
        const int left = picture.width() / 4, right = picture.width() * 3 / 4;
        const int top = picture.height() / 4, bottom = picture.height() * 3 / 4;
        const std::array<std::pair<int, int>, 4> corners {{{left, top}, {right, top}, {left, bottom}, {right, bottom}}};
        for (int corner = 0; corner < 4; ++corner) {
            // The levels come in the order blue, green, red. The limits are loose, so a shade
            // slightly off still counts as red.
            const auto [blue, green, redLevel]
                = VideoFixtures::colourAt(picture, corners[corner].first, corners[corner].second);
            const bool isRed = redLevel > 200 && blue < 60;
            EXPECT_EQ(isRed, corner == red) << name << ", corner " << corner;
        }
    }
}

TEST(VideoFrames, TheLongestSideStaysWithinTheLimitAndSmallVideosKeepTheirSize)
{
    struct Case {
        Videos::Kind video;
        std::int64_t maxDimension;
        PixelSize size;
    };
    // The sides shrink together: 1080 × 100 / 1920 = 56.25 becomes 56. At a limit of 1 the height
    // would be 0.56, yet it stays at one pixel. A limit of 0 means no limit, and a video already
    // within its limit is not enlarged.
    const std::vector<Case> cases {
        {Videos::Kind::large, 1024, {1024, 576}},
        {Videos::Kind::large, 100, {100, 56}},
        {Videos::Kind::large, 1, {1, 1}},
        {Videos::Kind::large, 0, {1920, 1080}},
        {Videos::Kind::small, 1024, {160, 90}},
        {Videos::Kind::small, 160, {160, 90}},
    };
    for (const auto& [video, maxDimension, size] : cases) {
        const auto frames = allFrames(VideoFrames::sample(Videos::get(video), 0.5, maxDimension));
        ASSERT_EQ(frames.size(), 2u) << maxDimension;
        for (const auto& frame : frames) {
            EXPECT_EQ(frame.image.size(), size) << maxDimension;
            EXPECT_EQ(VideoFixtures::colourAt(frame.image, 0, 0).size(), 3u);
            EXPECT_EQ(frame.image.row(0)[3], 255) << "opaque";
        }
    }
}

TEST(VideoFrames, AFileWithoutVideoIsRefusedAndBrokenVideoEndsTheStreamNormally)
{
    const auto tone = MediaFixtures::shared().path(MediaFixtures::Fixture::toneM4A);
    // Caught by hand instead of with EXPECT_THROW, because the error's value matters: it has to
    // name the file. It comes from sample() itself, before any frame is asked for.
    try {
        VideoFrames::sample(tone, 1, 1024);
        ADD_FAILURE() << "sound alone was sampled";
    } catch (const InputError& error) {
        EXPECT_EQ(error, InputError::unreadableMedia("tone.m4a"));
    }
    EXPECT_THROW(
        VideoFrames::sample(MediaFixtures::shared().path(MediaFixtures::Fixture::textAsMP4), 1, 1024), MediaError);

    // Noise in place of pictures, and an index that runs past the end of the file: whatever
    // decodes comes out, and the stream ends.
    for (const auto kind : {Videos::Kind::scrambled, Videos::Kind::truncated}) {
        // The scrambled video has 3 × 10 = 30 pictures, and the cut one keeps half the bytes of a
        // file with 60. The list may be empty here.
        const auto frames = allFrames(VideoFrames::sample(Videos::get(kind), 0.1, 1024));
        EXPECT_LE(frames.size(), 30u);
        // Times must rise strictly, so no picture comes out twice for the same moment. Starting at
        // 1 makes an empty list or a single frame pass.
        for (std::size_t i = 1; i < frames.size(); ++i)
            EXPECT_GT(frames[i].time, frames[i - 1].time);
    }
    // The cut file has to give something, unlike the noise: its first pictures lie before the cut.
    const auto cut = allFrames(VideoFrames::sample(Videos::get(Videos::Kind::truncated), 0.5, 1024));
    ASSERT_FALSE(cut.empty()) << "the pictures still in the file are sampled";
    EXPECT_EQ(cut.front().time, 0);
}

TEST(VideoFrames, TheProducerStopsWithItsConsumer)
{
    // Fetched before the threads are counted, so that making the video cannot disturb the count.
    const auto file = Videos::get(Videos::Kind::long_);
    const int before = threadCount();
    {
        auto stream = VideoFrames::sample(file, 0.1, 1024);
        // A first frame proves that the producer is at work, so the test stops it midway and not
        // before it has begun.
        ASSERT_TRUE(stream.next());
        stream.cancel();
        // After cancel() the stream reports its end as if it were used up, without throwing.
        EXPECT_EQ(stream.next(), std::nullopt);
    }
    EXPECT_EQ(threadsSettledTo(before), before) << "the producer and its decoder are gone";
    {
        // Walking away without a word stops it too.
        auto stream = VideoFrames::sample(file, 0.1, 1024);
        // Again one frame is taken, but then only the destructor at the end of the block is left
        // to stop the producer.
        ASSERT_TRUE(stream.next());
    }
    EXPECT_EQ(threadsSettledTo(before), before);
}

} // namespace
