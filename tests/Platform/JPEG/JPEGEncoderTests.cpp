/*
 * Encodes drawn pictures with JPEGEncoder::encode and judges the bytes by what other code makes of
 * them. A picture goes in with a limit for its longest side and a quality; the optional result is
 * decoded and compared by size or by mean colour difference, handed to ffprobe for its pixel
 * format, or compared byte for byte with another encoding. Those byte comparisons need equal input
 * to give equal output, also across threads.
 */
#include "BrevitorKit/Platform/JPEG/JPEGEncoder.h"
#include "support/ChildProcess.h"
#include "support/DrawnPictures.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <thread>

using namespace BrevitorKit;
namespace Drawn = BrevitorKit::Testing::DrawnPictures;

namespace {

// Averages the absolute difference over the three colour channels, on the 0 to 255 scale, leaving
// out every fourth byte, the alpha. The bounds come from `a` alone, so `b` must be at least as
// wide and as high. An `a` without pixels gives 0/0, a NaN, which fails the EXPECT_LT of the
// callers.
double meanDifference(const Image& a, const Image& b)
{
    double sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width() * 4; ++x)
            if (x % 4 != 3) sum += std::abs(int(a.row(y)[x]) - int(b.row(y)[x]));
    return sum / (double(a.width()) * a.height() * 3);
}

std::string pixelFormat(const std::vector<std::uint8_t>& jpeg)
{
    Testing::TemporaryFolder folder;
    const auto file = folder / "p.jpg";
    // The unnamed stream is destroyed at the end of this statement, which closes the file before
    // ffprobe reads it.
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(jpeg.data()), std::streamsize(jpeg.size()));
    std::string format;
    Testing::runProgram({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "stream=pix_fmt", "-of",
                         "csv=p=0", file.string()},
                        [&](const char* data, std::size_t count) { format.append(data, count); });
    while (!format.empty() && (format.back() == '\n' || format.back() == '\r')) format.pop_back();
    return format;
}

} // namespace

TEST(JPEGEncoder, ScalesDownToTheLongestSideAndNeverEnlarges)
{
    struct Case {
        int width, height;
        std::int64_t limit;
        std::optional<PixelSize> expected;
    };
    const std::vector<Case> cases = {
        {1024, 576, 512, PixelSize{512, 288}},
        {576, 1024, 512, PixelSize{288, 512}},
        {300, 200, 512, PixelSize{300, 200}},  // never enlarged
        {512, 300, 512, PixelSize{512, 300}},  // already at the limit
        {1000, 3, 512, PixelSize{512, 2}},     // 1.536 rounds to 2
        {1, 1, 512, PixelSize{1, 1}},
        {1, 4000, 512, std::nullopt},          // 0.128 pixels wide: no picture
        {1024, 576, 0, std::nullopt},          // no limit, no JPEG
        {1024, 576, -3, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto picture = Drawn::withBlock(Image::filled(c.width, c.height, 200, 180, 160), 0, 0, c.width / 2 + 1,
                                              c.height / 2 + 1, 20, 40, 60);
        const auto jpeg = JPEGEncoder::encode(picture, c.limit, 0.7);
        // Both must agree before `*c.expected` is read below; a mismatch ends the whole test.
        ASSERT_EQ(jpeg.has_value(), c.expected.has_value()) << c.width << "×" << c.height << " at " << c.limit;
        if (!jpeg) continue;
        const auto decoded = Drawn::decodedJPEG(*jpeg);
        EXPECT_EQ(decoded.size(), *c.expected) << c.width << "×" << c.height << " at " << c.limit;
    }
}

TEST(JPEGEncoder, ARoundTripStaysCloseToTheSource)
{
    const auto slide = Drawn::slide(1024, 576, "Round trips", {"A line of text to keep", "And another one"});
    const auto jpeg = JPEGEncoder::encode(slide, 1024, 0.9);
    ASSERT_TRUE(jpeg);
    EXPECT_EQ(pixelFormat(*jpeg), "yuvj420p");
    EXPECT_LT(meanDifference(Drawn::decodedJPEG(*jpeg), slide), 2.0);

    // Scaled: close to the source scaled by a plain average.
    const auto half = JPEGEncoder::encode(Image::filled(640, 480, 30, 120, 210), 320, 0.9);
    ASSERT_TRUE(half);
    EXPECT_LT(meanDifference(Drawn::decodedJPEG(*half), Image::filled(320, 240, 30, 120, 210)), 2.0);
}

TEST(JPEGEncoder, QualityIsClampedAndAnyNumberEncodes)
{
    const auto slide = Drawn::slide(512, 288, "Quality", {"Smaller files at lower quality"});
    const auto low = JPEGEncoder::encode(slide, 512, 0.01);
    const auto high = JPEGEncoder::encode(slide, 512, 1.0);
    ASSERT_TRUE(low && high);
    EXPECT_LT(low->size(), high->size());
    for (const double q : {-1.0, 0.0, 5.0, std::nan(""), HUGE_VAL, -HUGE_VAL}) {
        const auto jpeg = JPEGEncoder::encode(slide, 512, q);
        ASSERT_TRUE(jpeg) << q;
        // NaN fails `q > 0.5` and so belongs with the low end: -1, 0, NaN and minus infinity must
        // match the 0.01 file, 5 and plus infinity the 1.0 file.
        EXPECT_EQ(*jpeg, *(q > 0.5 ? high : low)) << q;
    }
}

TEST(JPEGEncoder, EncodesFromManyThreadsAtOnce)
{
    const auto slide = Drawn::slide(1024, 576, "Threads", {"Each encoder is its own"});
    const auto expected = JPEGEncoder::encode(slide, 512, 0.7);
    ASSERT_TRUE(expected);
    // Sized before the threads start, so that each thread writes through a reference to its own
    // element and needs no lock.
    std::vector<std::optional<std::vector<std::uint8_t>>> results(4);
    {
        std::vector<std::jthread> threads;
        for (auto& result : results)
            threads.emplace_back([&] {
                for (int i = 0; i < 5; ++i) result = JPEGEncoder::encode(slide, 512, 0.7);
            });
    }
    for (const auto& result : results)
        EXPECT_EQ(result, expected);
}

TEST(JPEGEncoder, ACropIsEncodedFromItsOwnPixels)
{
    // White on the left, black on the right: an encoder that read from the start of the whole
    // picture would give white, about 255 away from the black expected.
    const auto picture = Drawn::withBlock(Image::filled(200, 100, 255, 255, 255), 100, 0, 100, 100, 0, 0, 0);
    const auto right = picture.cropped(100, 0, 100, 100);
    ASSERT_TRUE(right);
    const auto jpeg = JPEGEncoder::encode(*right, 100, 0.9);
    ASSERT_TRUE(jpeg);
    EXPECT_LT(meanDifference(Drawn::decodedJPEG(*jpeg), Image::filled(100, 100, 0, 0, 0)), 2.0);
}
