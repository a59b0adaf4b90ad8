// The preview picture of a media file, over FFmpeg on videos made at test time.
#include "Brevitor/Controller/RecordModel.h"

#include "support/MediaFixtures.h"
#include "support/TemporaryFolder.h"
#include "support/VideoFixtures.h"

#include <gtest/gtest.h>

using namespace Brevitor;
using namespace BrevitorKit;
using namespace BrevitorKit::Testing;
using Fixture = MediaFixtures::Fixture;

namespace {

TEST(RecordModelThumbnail, AFileWithoutPicturesOrThatCantBeReadHasNone)
{
    for (const auto fixture : {Fixture::toneM4A, Fixture::textAsMP4, Fixture::truncated})
        EXPECT_EQ(RecordModel::thumbnail(MediaFixtures::shared().path(fixture)), std::nullopt)
            << MediaFixtures::shared().path(fixture).filename();
}

TEST(RecordModelThumbnail, APortrait4KVideoComesUprightWithinTheLimit)
{
    // Filmed upright, stored on its side: the display matrix turns it a quarter.
    constexpr std::int32_t one = 0x10000;
    constexpr std::int32_t w = 0x40000000;
    TemporaryFolder folder;
    const auto file = folder / "portrait.mp4";
    VideoFixtures::oriented(file, {0, -one, 0, one, 0, 0, 0, 0, w}, 3840, 2160);

    const auto picture = RecordModel::thumbnail(file);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->size(), (PixelSize {506, 900}));
    // The stored picture's red top-left quarter shows at the bottom left once upright.
    const auto [blue, green, red] = VideoFixtures::colourAt(*picture, 506 / 4, 900 * 3 / 4);
    EXPECT_GT(red, 200);
    EXPECT_LT(blue, 60);
    EXPECT_LT(VideoFixtures::colourAt(*picture, 506 / 4, 900 / 4)[2], 60) << "the top left is blue";
}

TEST(RecordModelThumbnail, TheNearestPictureIsTakenWhereNoneShowsAtOneSecond)
{
    TemporaryFolder folder;
    struct Case {
        std::string name;
        std::vector<std::string> options;
        PixelSize size;
    };
    const std::vector<Case> cases {
        // Its first picture comes at 2.5 s.
        {"late.mp4", {"-f", "lavfi", "-i", "color=c=red:s=64x48:r=5:d=1", "-output_ts_offset", "2.5"}, {64, 48}},
        // Over before 1 s.
        {"short.mp4", {"-f", "lavfi", "-i", "color=c=red:s=64x48:r=5:d=0.4"}, {64, 48}},
        // One pixel, never enlarged.
        {"pixel.mp4",
            {"-f", "lavfi", "-i", "color=c=red:s=2x2:r=5:d=2,format=yuv444p,crop=1:1:0:0", "-pix_fmt", "yuv444p"},
            {1, 1}},
    };
    for (const auto& [name, options, size] : cases) {
        auto arguments = options;
        arguments.insert(arguments.end(), {"-c:v", "libx264", "-preset", "ultrafast", (folder / name).string()});
        VideoFixtures::ffmpeg(arguments);
        const auto picture = RecordModel::thumbnail(folder / name);
        ASSERT_TRUE(picture) << name;
        EXPECT_EQ(picture->size(), size) << name;
        EXPECT_GT(VideoFixtures::colourAt(*picture, 0, 0)[2], 200) << name;
    }
}

} // namespace
