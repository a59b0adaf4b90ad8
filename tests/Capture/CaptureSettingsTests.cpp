/*
 * Pins down what a capture quality stands for and which sizes the settings work out from the
 * content. A quality maps to fixed values and to the text it is stored by. From content size,
 * scale and largest side the settings give two sizes: the frame size that readers get and the
 * capture size asked of the stream, which stays larger when full frames or a video area need the
 * detail. A bare RecordingCapture shows what its base class does by default.
 */
#include "BrevitorKit/Capture/CaptureSettings.h"
#include "BrevitorKit/Capture/RecordingCapture.h"
#include "support/NonFinite.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

using namespace BrevitorKit;
using Testing::inf;
using Testing::notANumber;

TEST(CaptureQuality, CasesRawValuesTitlesAndRates)
{
    ASSERT_EQ(allCaptureQualities.size(), 2u);
    EXPECT_EQ(allCaptureQualities[0], CaptureQuality::soundOnly);
    EXPECT_EQ(rawValue(CaptureQuality::soundOnly), "soundOnly");
    EXPECT_EQ(rawValue(CaptureQuality::standard), "standard");
    EXPECT_EQ(title(CaptureQuality::soundOnly), "Sound only");
    EXPECT_EQ(title(CaptureQuality::standard), "Standard");
    EXPECT_EQ(framesPerSecond(CaptureQuality::soundOnly), 0);
    EXPECT_EQ(framesPerSecond(CaptureQuality::standard), 1);
    EXPECT_EQ(captureQuality("standard"), CaptureQuality::standard);
    // The lookup minds upper and lower case and gives an empty result for other text.
    EXPECT_FALSE(captureQuality("Standard"));
}

TEST(CaptureQuality, StoredByRawText)
{
    EXPECT_EQ(nlohmann::json(CaptureQuality::soundOnly), "soundOnly");
    EXPECT_EQ(nlohmann::json("standard").get<CaptureQuality>(), CaptureQuality::standard);
    // Unknown text and a value that isn't text both throw the JSON library's own exception type,
    // so one handler covers a damaged setting.
    EXPECT_THROW(nlohmann::json("hd").get<CaptureQuality>(), nlohmann::json::exception);
    EXPECT_THROW(nlohmann::json(1).get<CaptureQuality>(), nlohmann::json::exception);
}

TEST(CaptureSettings, FromAQuality)
{
    const CaptureSettings standard(CaptureQuality::standard, true, true, true);
    EXPECT_EQ(standard, CaptureSettings(1, 1024, true, true, 16000, true, true));
    EXPECT_TRUE(standard.capturesFrames());
    // Sound only never keeps full frames nor looks for a video area, whatever was asked.
    const CaptureSettings sound(CaptureQuality::soundOnly, false, true, true);
    EXPECT_EQ(sound, CaptureSettings(0, 1024, true, false, 16000, false, false));
    EXPECT_FALSE(sound.capturesFrames());
    // Differs only in the last flag, so equality has to look at it.
    EXPECT_NE(standard, CaptureSettings(1, 1024, true, true, 16000, true, false));
}

TEST(CaptureSettings, FrameAndCaptureSizes)
{
    struct Case {
        Size content;
        double scale;
        std::int64_t maxDimension;
        bool full;
        PixelSize frame;
        PixelSize capture;
    };
    // The first row: 1440 × 900 at scale 2 is 2880 × 1800 pixels; the frame is cut to 1024, and
    // 1800 * 1024 / 2880 = 640. Sides end up even and at least 2: 801 becomes 802, and 3 * 1024 /
    // 3000, about 1, becomes 2. A capture side stops at 1e12.
    const Case cases[] = {
        {{1440, 900}, 2, 1024, true, {1024, 640}, {2880, 1800}},
        {{1440, 900}, 2, 1024, false, {1024, 640}, {1024, 640}},
        {{801, 601}, 1, 1024, false, {802, 602}, {802, 602}},
        {{801, 601}, 1, 1024, true, {802, 602}, {802, 602}},
        {{0, 0}, 1, 1024, false, {2, 2}, {2, 2}},
        {{0, 0}, 1, 1024, true, {2, 2}, {2, 2}},
        {{3000, 3}, 1, 1024, false, {1024, 2}, {1024, 2}},
        {{3000, 3}, 1, 1024, true, {1024, 2}, {3000, 4}},
        {{640, 480}, 1, 1024, false, {640, 480}, {640, 480}},
        // Sizes and scales that are 0, negative, not a number or huge.
        {{-5, 100}, 1, 1024, false, {2, 100}, {2, 100}},
        {{notANumber, notANumber}, 1, 1024, true, {2, 2}, {2, 2}},
        {{100, 100}, notANumber, 1024, false, {2, 2}, {2, 2}},
        {{100, 100}, 0, 1024, false, {2, 2}, {2, 2}},
        {{100, 100}, -2, 1024, false, {2, 2}, {2, 2}},
        {{inf, 10}, 1, 1024, false, {1024, 2}, {1024, 2}},
        {{1e300, 1e300}, 1e300, 1024, false, {1024, 1024}, {1024, 1024}},
        {{1e300, 1e300}, 1, 1024, true, {1024, 1024}, {1'000'000'000'000, 1'000'000'000'000}},
        // A largest side of 0 or below leaves the 2 × 2 minimum; a huge one never enlarges.
        {{1440, 900}, 1, 0, false, {2, 2}, {2, 2}},
        {{1440, 900}, 1, -7, false, {2, 2}, {2, 2}},
        {{1440, 900}, 1, std::numeric_limits<std::int64_t>::max(), false, {1440, 900}, {1440, 900}},
    };
    for (const auto& c : cases) {
        const CaptureSettings settings(1, c.maxDimension, true, false, 16000, c.full, false);
        SCOPED_TRACE(testing::Message() << c.content.width << "×" << c.content.height << " @" << c.scale << " max "
                                        << c.maxDimension << (c.full ? " full" : ""));
        EXPECT_EQ(settings.frameSize(c.content, c.scale), c.frame);
        EXPECT_EQ(settings.captureSize(c.content, c.scale), c.capture);
    }
    // Full frames are off here; the video area alone keeps the capture at full size, 1440 * 2 by
    // 900 * 2.
    const CaptureSettings area(1, 1024, true, false, 16000, false, true);
    EXPECT_EQ(area.captureSize({1440, 900}, 2), (PixelSize{2880, 1800}));
}

namespace {
// A capture that takes every default of the seam.
class PlainCapture : public RecordingCapture {
public:
    Channel<CaptureEvent>& events() override { return events_; }
    PixelSize frameSize() const override { return {2, 2}; }
    void start(std::stop_token) override {}
    // Stopped goes in before the channel is finished, so a reader gets it first and an empty
    // receive after it.
    void stop() override { events_.send({CaptureEvent::Stopped{}}), events_.finish(); }
    void setPaused(bool) override {}

private:
    Channel<CaptureEvent> events_;
};
} // namespace

TEST(RecordingCapture, DefaultsKeepNoFullFramesAndIgnoreTheVideoArea)
{
    PlainCapture capture;
    EXPECT_EQ(capture.fullFrames(), nullptr);
    capture.setUsesVideoArea(true);
    capture.stop();
    // Stopped being the first event shows that setUsesVideoArea queued nothing.
    const auto last = capture.events().receive();
    ASSERT_TRUE(last && last->as<CaptureEvent::Stopped>());
    EXPECT_FALSE(last->as<CaptureEvent::Stopped>()->reason);
    EXPECT_FALSE(capture.events().receive());
}
