// Screenshots of the record view in each of its layouts, in the light and the dark look (and at
// twice the density in the Screenshots@2x run), saved to build/screenshots for people to look
// at; never compared.
#include "RecordViewFixture.h"

#include <fstream>
#include <vector>

using namespace Brevitor;
using namespace Brevitor::Testing;
using namespace BrevitorKit;

namespace {

// A page of a talk: a light slide with a title bar and lines of text, on a dark desk.
Image slide(int width, int height)
{
    // Four bytes per pixel. The sizes are widened before they are multiplied, so the product is
    // not computed in `int`.
    std::vector<std::uint8_t> bytes(std::size_t(width) * std::size_t(height) * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            auto* p = &bytes[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4];
            std::uint8_t b = 40, g = 36, r = 34;
            // The slide covers the middle 80 percent both ways. At 960 by 540 that is x from 97 to
            // 863 and y from 55 to 485.
            const bool onSlide = x > width / 10 && x < width * 9 / 10 && y > height / 10 && y < height * 9 / 10;
            if (onSlide) {
                b = 250, g = 248, r = 245;
                if (y < height / 4) b = 200, g = 120, r = 60;
                // Text lines repeat every tenth of the height. At 540 high they start below y =
                // 162 and come every 54 pixels; their right ends vary between 50, 60 and 70
                // percent of the width. Above the first line the remainder can be negative, which
                // is why the next condition tests y as well. The height must be at least 10, or
                // the divisor would be zero.
                const int line = (y - height * 3 / 10) % (height / 10);
                if (y > height * 3 / 10 && line < 6 && x < width * (7 - (y * 7 / height) % 3) / 10)
                    b = 110, g = 105, r = 100;
            }
            // The order in memory is blue, green, red, alpha, with alpha fully opaque.
            p[0] = b, p[1] = g, p[2] = r, p[3] = 255;
        }
    }
    return Image(width, height, std::size_t(width) * 4, std::move(bytes));
}

TEST_F(RecordViewTest, Screenshots)
{
    view->show();
    // The assertion leaves just this lambda: a fade that never ends is reported as a failure, and
    // the test goes on to the next picture.
    const auto settle = [&] { ASSERT_TRUE(handleEventsUntil([&] { return !view->isFading(); })); };
    const auto shoot = [&](const QString& name, const QString& look) {
        settle();
        // Widgets that came with the change show on the next turn of the event loop.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        saveScreenshot(*view, "record-" + name + "-" + look);
    };
    const auto window = pickOf(ContentFilter::Style::window);
    const auto text = folder / "notes.txt";
    // The stream is a temporary, so the file is written and closed by the end of this line.
    std::ofstream(text) << "words";

    for (const auto& look : looks()) {
        PaletteForTest palette(look.palette);
        probe->setNotice(std::nullopt);
        probe->setPhase(Phase::choosing);
        shoot("choosing", look.name);
        probe->setNotice(Notice::failed("Couldn't open the picker: the windows and screens could not be listed"));
        shoot("choosing-banner", look.name);

        probe->setNotice(std::nullopt);
        probe->setFilter(window);
        probe->setSourceName("A window");
        probe->setPreview(slide(960, 540));
        probe->setPhase(Phase::ready);
        shoot("ready-window", look.name);

        // 1805 seconds, which is 30:05, and sound without video.
        probe->setFile(RecordModel::File {folder / "Weekly sync.m4a", {"Weekly sync.m4a", 1805, false, true}});
        probe->setSourceName("Weekly sync.m4a");
        probe->setPreview(std::nullopt);
        model->setQuality(CaptureQuality::soundOnly);
        shoot("ready-audio-file", look.name);

        // Clears the file and later restores the quality; with sound only left on, the recording
        // would be captioned "Listening…".
        probe->setFile(std::nullopt);
        probe->setSourceName("A window");
        probe->setPreview(slide(960, 540));
        model->setQuality(CaptureQuality::standard);
        probe->setPhase(Phase::recording);
        shoot("recording", look.name);

        probe->setPhase(Phase::paused);
        probe->setVideoArea(Rect {0.1, 0.1, 0.8, 0.8});
        probe->setNotice(Notice::protectedVideo());
        shoot("paused-notice-video", look.name);

        probe->setNotice(std::nullopt);
        probe->setVideoArea(std::nullopt);
        // Taken from the clock the view was given, so that both measure the same time.
        probe->setFinishingStartedAt(sleep.clock()->now());
        probe->setLooksAtPictures(true);
        probe->setPhase(Phase::finishing);
        shoot("finishing", look.name);

        Transcript heard;
        heard.segments = {{0, 4, "Welcome to the quarterly review.", std::nullopt},
            {4.5, 9, "Sales grew in every region.", std::nullopt}};
        heard.duration = 9;
        probe->setTranscript(heard);
        probe->setSummary("In short: sales grew everywhere.\n\n0:00 Welcome\nThe review opens.\n\n0:04 Sales\nEvery "
                          "region grew.");
        probe->setPhase(Phase::done);
        shoot("done", look.name);
        // The results are removed again so that the next look starts without them.
        probe->setSummary(std::nullopt);
        probe->setTranscript(std::nullopt);

        probe->setFilter(nullptr);
        probe->setPreview(std::nullopt);
        probe->setPhase(Phase::choosing);
        settle();
        // Passing false stops after the hover, which leaves the highlight on for the picture;
        // `leave` then ends the drag before the next look.
        drag({QUrl::fromLocalFile(QString::fromStdString(text.string()))}, false);
        shoot("drop-highlight", look.name);
        leave();
    }
}

} // namespace
