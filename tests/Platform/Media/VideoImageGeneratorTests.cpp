/*
 * Asks one VideoImageGenerator for pictures at scattered times and reads each back to see which it
 * is. The test video numbers its pictures, so the time asked for tells the index and the start
 * time that must come back. Times outside the video and files without video are covered too.
 */
#include "BrevitorKit/Platform/Media/VideoImageGenerator.h"

#include "BrevitorKit/Platform/Media/MediaError.h"
#include "support/MediaFixtures.h"
#include "support/TemporaryFolder.h"
#include "support/VideoFixtures.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace BrevitorKit;
using namespace BrevitorKit::Testing;

namespace {

TEST(VideoImageGenerator, AnyTimeInAnyOrderGivesThePictureOnScreenThen)
{
    TemporaryFolder folder;
    // Reordered pictures and a key frame every 1.2 s, so that times far apart seek.
    const auto file = folder / "reordered.mp4";
    VideoFixtures::counter(file, 6, 10, 64, 48, {"-preset", "medium", "-bf", "3", "-g", "12", "-sc_threshold", "0"});
    VideoImageGenerator generator(file, {std::nullopt, 0.2, 0.2});
    for (const double time : {0.0, 0.05, 0.1, 0.35, 2.5, 2.55, 4.9, 1.0, 0.0, 5.95, 3.3, 3.3, 0.75}) {
        const auto result = generator.image(time);
        ASSERT_TRUE(result.image) << time;
        // At ten pictures a second, 0.35 s shows picture 3, which began at 0.3 s. The 1e-6 keeps a
        // product such as 3.3 * 10 from falling just below its whole number.
        const int shown = int(std::floor(time * 10 + 1e-6));
        EXPECT_EQ(VideoFixtures::counterIndex(*result.image), shown) << time;
        EXPECT_NEAR(result.actualTime, shown / 10.0, 1e-6) << time;
        EXPECT_EQ(result.requestedTime, time);
    }

    // Past the last picture, only within the tolerance of its end; before the first, none.
    for (const auto& [time, found] : std::vector<std::pair<double, bool>> {
             {6.15, true}, {6.5, false}, {-1, false}, {NAN, false}, {INFINITY, false}}) {
        // Six seconds of video end at 6.0: 6.15 lies within the 0.2 tolerance, 6.5 does not.
        EXPECT_EQ(generator.image(time).image.has_value(), found) << time;
    }
}

TEST(VideoImageGenerator, AFileWithoutDecodableVideoIsRefused)
{
    for (const auto fixture : {MediaFixtures::Fixture::toneM4A, MediaFixtures::Fixture::textAsMP4}) {
        EXPECT_THROW(VideoImageGenerator(MediaFixtures::shared().path(fixture), {}), MediaError);
    }
}

} // namespace
