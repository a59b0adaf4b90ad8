/*
 * Checks that the distance between two feature prints separates pictures a viewer would call the
 * same from those with new content. Helpers draw synthetic screens, and each test turns pairs of
 * them into prints and bounds the distance between the two. The main test is a table of named
 * pairs lying on either side of the threshold, and the others cover scaling and degenerate
 * pictures. Because the pictures are drawn in code, a changed distance points to the print or to
 * the drawing helpers.
 */
#include "BrevitorKit/Capture/FeaturePrint.h"
#include "BrevitorKit/Platform/JPEG/JPEGEncoder.h"
#include "support/DrawnPictures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

using namespace BrevitorKit;
namespace Drawn = BrevitorKit::Testing::DrawnPictures;

namespace {

const std::vector<std::string> bullets = {"Revenue grew by twelve percent", "Costs stayed flat against plan",
                                          "Two new markets opened in May", "Hiring continues in the autumn"};

// A desktop-like screen: a top bar with a clock, and a slide below it.
Image screenWithClock(const std::string& clock)
{
    // The layout is fixed so that two calls differ in the clock text alone. The bullets start at y
    // = 170 and follow every 56 pixels, so the fourth is at 338.
    std::vector<Drawn::Line> lines = {{"Quarterly results", 60, 70, 44, "black"}};
    for (std::size_t i = 0; i < bullets.size(); ++i)
        lines.push_back({"• " + bullets[i], 80, 170 + 56 * int(i), 30, "0x202020"});
    lines.push_back({clock, 940, 6, 16, "black"});
    const auto picture = Drawn::text(1024, 576, "white", lines);
    // The bar's rule under the clock.
    return Drawn::withBlock(picture, 0, 28, 1024, 2, 96, 96, 96);
}

// Both prints are computed afresh on each call, so the symmetry check below also repeats the whole
// calculation.
double distance(const Image& a, const Image& b)
{
    return FeaturePrint::of(a).distance(FeaturePrint::of(b));
}

} // namespace

// The table the funnel's change threshold of 0.5 is calibrated on. Measured distances are
// written beside each pair; the bounds leave a clear margin on both sides of 0.5.
TEST(FeaturePrint, CalibrationTable)
{
    const auto base = screenWithClock("10:41");
    // The limit of 1024 equals the picture's width, so the round trip adds compression loss
    // without any scaling.
    const auto jpeg = JPEGEncoder::encode(base, 1024, 0.7);
    ASSERT_TRUE(jpeg);
    const auto roundTrip = Drawn::decodedJPEG(*jpeg);

    // Title and bullets change while positions, sizes, clock and rule stay as in the base picture.
    // The distance therefore has to come from the words and not from the layout.
    const auto otherSlide = [] {
        std::vector<Drawn::Line> lines = {{"Roadmap for next year", 60, 70, 44, "black"}};
        const std::vector<std::string> others = {"Move the billing system off the mainframe",
                                                 "Ship the mobile client to every region", "Retire the old reports",
                                                 "Open an office in Lisbon"};
        for (std::size_t i = 0; i < others.size(); ++i)
            lines.push_back({"• " + others[i], 80, 170 + 56 * int(i), 30, "0x202020"});
        lines.push_back({"10:41", 940, 6, 16, "black"});
        return Drawn::withBlock(Drawn::text(1024, 576, "white", lines), 0, 28, 1024, 2, 96, 96, 96);
    }();
    // This screen differs in every respect: a dark background, fourteen indented lines of code 38
    // pixels apart, and a brown panel over the right-hand 264 pixels.
    const auto otherScreen = [] {
        std::vector<Drawn::Line> lines;
        for (int i = 0; i < 14; ++i)
            lines.push_back({std::string(i % 3 == 0 ? "fn " : "    let ") + "value" + std::to_string(i) + " = compute(" +
                                 std::to_string(i * 7) + ");",
                             20 + 12 * (i % 4), 20 + 38 * i, 22, "0x9CDCFE"});
        return Drawn::withBlock(Drawn::text(1024, 576, "0x1E1E1E", lines), 760, 0, 264, 576, 60, 50, 40);
    }();

    // The changed-part path: one area of a slide, before and after two more bullets appeared.
    const auto built = [](std::size_t count) {
        std::vector<Drawn::Line> lines = {{"Quarterly results", 60, 70, 44, "black"}};
        const std::vector<std::string> all = {"Revenue grew by twelve percent", "Costs stayed flat against plan",
                                              "Two new markets opened in May", "Hiring continues in the autumn"};
        for (std::size_t i = 0; i < count; ++i)
            lines.push_back({"• " + all[i], 80, 170 + 56 * int(i), 30, "0x202020"});
        return Drawn::text(1024, 576, "white", lines);
    };
    // The crop covers y 200 … 399. Bullets three and four are drawn at y = 282 and 338, inside it,
    // while the title at y = 70 stays outside. The new lines thus take up a large part of the
    // compared area.
    const auto twoBullets = *built(2).cropped(64, 200, 640, 200);
    const auto fourBullets = *built(4).cropped(64, 200, 640, 200);

    struct Pair {
        const char* name;
        Image a, b;
        double below, above; // the distance must lie in (above, below)
    };
    // Pairs that count as the same must stay below 0.3 and those with new content must exceed
    // 0.75, which keeps 0.2 and 0.25 clear of the threshold. A lower bound of -1 switches that
    // check off; 0 would fail for identical pictures, since the comparison is strict. The upper
    // bound of 10 is merely generous.
    const std::vector<Pair> table = {
        // Measured: 0.000
        {"the same picture", base, base, 0.001, -1},
        // Measured: 0.021
        {"the same picture after a JPEG round trip", base, roundTrip, 0.3, -1},
        // Measured: 0.109
        {"a moved pointer arrow", Drawn::withPointer(base, 300, 200), Drawn::withPointer(base, 620, 380), 0.3, -1},
        // Measured: 0.006
        {"a clock whose digits changed", base, screenWithClock("10:42"), 0.3, -1},
        // Measured: 0.007
        {"a brightness shift of 4 levels", base, Drawn::shifted(base, -4), 0.3, -1},
        // Measured: 0.918
        {"a slide with other text", base, otherSlide, 10, 0.75},
        // Measured: 1.619
        {"a different screen", base, otherScreen, 10, 0.75},
        // Measured: 1.408
        {"one area where new bullet lines appeared", twoBullets, fourBullets, 10, 0.75},
    };
    for (const auto& pair : table) {
        const auto d = distance(pair.a, pair.b);
        // Printing each distance lets the measured values noted in the table be compared and
        // renewed after a change to the print.
        std::printf("  %-44s %.3f\n", pair.name, d);
        EXPECT_LT(d, pair.below) << pair.name;
        EXPECT_GT(d, pair.above) << pair.name;
        EXPECT_DOUBLE_EQ(d, distance(pair.b, pair.a)) << pair.name << " is not symmetric";
    }
}

TEST(FeaturePrint, DoesNotDependOnThePicturesSize)
{
    const auto small = Drawn::slide(1024, 576, "Quarterly results", bullets);
    const auto large = Drawn::slide(2048, 1152, "Quarterly results", bullets);
    // The bound is tighter than the 0.3 allowed for small changes above. Both prints must also
    // hold the same number of values, whatever the size of the picture.
    EXPECT_LT(distance(small, large), 0.2);
    EXPECT_EQ(FeaturePrint::of(small).values().size(), FeaturePrint::of(large).values().size());
}

TEST(FeaturePrint, IsDefinedForEveryPicture)
{
    // The shapes are extreme: a single pixel, lines one pixel wide or high, and a picture of 3 ×
    // 2. Four are one flat colour and offer no contrast at all. The fifth has just five white rows
    // in 4000 black ones, detail that scaling down could easily lose.
    const std::vector<Image> pictures = {
        Image::filled(1, 1, 0, 0, 0),        Image::filled(1, 4000, 255, 255, 255),
        Image::filled(4000, 1, 10, 200, 30), Image::filled(3, 2, 255, 0, 255),
        Drawn::withBlock(Image::filled(1, 4000, 0, 0, 0), 0, 1000, 1, 5, 255, 255, 255),
    };
    for (const auto& a : pictures)
        for (const auto& b : pictures) {
            // All 25 ordered pairs are tried, including each picture with itself. A division by
            // zero inside the print would show up here as NaN or infinity.
            const auto d = distance(a, b);
            EXPECT_TRUE(std::isfinite(d));
            EXPECT_GE(d, 0);
            if (a == b) {
                // Exactly zero is required, with no tolerance for rounding.
                EXPECT_EQ(d, 0);
            }
        }
    // Deterministic: the same picture gives the same print.
    EXPECT_EQ(FeaturePrint::of(pictures[4]), FeaturePrint::of(pictures[4]));
}
