/*
 * Checks the shared look of the views: font steps, text colours and symbol icons. Fonts and
 * colours are mostly tested by their order and limits instead of exact values, so they can be
 * tuned without rewriting the tests. Icons are rendered at 16 by 16 and judged by their pixels,
 * against a small icon theme that the tests write to a temporary folder. The last test draws the
 * known symbols on one sheet per palette and saves it as a picture for people to look at.
 */
#include "Brevitor/Shell/Looks.h"

#include "Brevitor/Shell/Brand.h"

#include "Brevitor/Screenshots.h"
#include "support/TemporaryFolder.h"

#include <QDir>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include <fstream>

using namespace Brevitor;
using Brevitor::Looks::TextStyle;
using BrevitorKit::Testing::TemporaryFolder;

namespace {

// The icon theme the tests make: one icon, "edit-copy", in plain green.
class IconThemeForTest {
public:
    // The icon theme is global to the program. The old paths and name were read by the member
    // initialisers before this body runs, so changing them here loses nothing.
    IconThemeForTest()
    {
        const auto theme = folder_ / "icons" / "look-test";
        std::filesystem::create_directories(theme / "16x16" / "actions");
        // The stream is a temporary and closes at the end of this statement, so the index is
        // complete on disk before Qt is pointed at the theme.
        std::ofstream(theme / "index.theme")
            << "[Icon Theme]\nName=look-test\nDirectories=16x16/actions\n\n[16x16/actions]\nSize=16\nType=Fixed\n";
        QImage green(16, 16, QImage::Format_ARGB32);
        green.fill(Qt::green);
        green.save(QString::fromStdString((theme / "16x16" / "actions" / "edit-copy.png").string()));
        QIcon::setThemeSearchPaths({QString::fromStdString((folder_ / "icons").string())});
        QIcon::setThemeName(QStringLiteral("look-test"));
    }
    // A copy would restore the global theme when it is destroyed, while the first object still
    // needs its own.
    IconThemeForTest(const IconThemeForTest&) = delete;
    IconThemeForTest& operator=(const IconThemeForTest&) = delete;
    ~IconThemeForTest()
    {
        // Runs before the members are destroyed, so the theme is switched away while its folder
        // still exists.
        QIcon::setThemeSearchPaths(savedPaths_);
        QIcon::setThemeName(savedName_);
    }

private:
    QStringList savedPaths_ = QIcon::themeSearchPaths();
    QString savedName_ = QIcon::themeName();
    TemporaryFolder folder_;
};

// The pixels of the icon at 16 × 16 that are drawn, and whether all of them are `colour`.
struct Ink {
    int pixels = 0;
    // Stays true when no pixel is drawn at all, so check the pixel count along with it.
    bool allOf = true;
};

Ink inkOf(const QIcon& icon, QIcon::Mode mode, const QColor& colour)
{
    // The ratio of 1 gives 16 by 16 real pixels on any screen, which keeps the pixel counts below
    // comparable.
    const QImage image = icon.pixmap(QSize(16, 16), 1, mode).toImage().convertToFormat(QImage::Format_ARGB32);
    Ink ink;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // Skips the faint pixels of smoothed edges. At low alpha, rounding can shift their
            // colour, and they would spoil the comparison.
            if (pixel.alpha() < 40) continue;
            ++ink.pixels;
            // rgb() leaves out the alpha, so a half-transparent pixel still matches when its
            // colour does.
            if (pixel.rgb() != colour.rgb()) ink.allOf = false;
        }
    return ink;
}

// The strongest alpha in the icon, from 0 to 1. The maximum ignores soft edges and empty space, so
// it shows how solid the drawing is; an empty icon gives 0.
double alphaOf(const QIcon& icon, QIcon::Mode mode)
{
    const QImage image = icon.pixmap(QSize(16, 16), 1, mode).toImage().convertToFormat(QImage::Format_ARGB32);
    int most = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            most = std::max(most, image.pixelColor(x, y).alpha());
    return most / 255.0;
}

} // namespace

TEST(Looks, TextStylesStepFromTheBaseFontAndFollowIt)
{
    // Three base sizes show that the steps follow the base font and do not come from fixed sizes.
    for (const qreal size : {10.0, 13.0, 20.0}) {
        QFont base;
        base.setPointSizeF(size);
        const auto sizeOf = [&](TextStyle style) { return Looks::font(style, base).pointSizeF(); };
        EXPECT_GT(sizeOf(TextStyle::title), sizeOf(TextStyle::title2)) << size;
        EXPECT_GT(sizeOf(TextStyle::title2), sizeOf(TextStyle::title3)) << size;
        EXPECT_GT(sizeOf(TextStyle::title3), sizeOf(TextStyle::body)) << size;
        EXPECT_EQ(sizeOf(TextStyle::body), size);
        EXPECT_EQ(sizeOf(TextStyle::headline), size);
        EXPECT_LT(sizeOf(TextStyle::callout), size);
        EXPECT_LT(sizeOf(TextStyle::caption), sizeOf(TextStyle::callout));
        // Headline and body have the same size, so weight is what sets them apart.
        EXPECT_EQ(Looks::font(TextStyle::headline, base).weight(), QFont::DemiBold);
        EXPECT_EQ(Looks::font(TextStyle::body, base).weight(), base.weight());
    }
    // A font set in pixels keeps being set in pixels.
    QFont pixels;
    // A font set in pixels reports no point size (-1), so scaling has to work on the pixel size.
    // Here the title grows from 26 to 44, about 1.69 times.
    pixels.setPixelSize(26);
    EXPECT_EQ(Looks::font(TextStyle::title, pixels).pixelSize(), 44);
}

TEST(Looks, HierarchicalColoursStepDownFromTheTextInLightAndDarkPalettes)
{
    for (const auto& look : Brevitor::Testing::looks()) {
        const QPalette& palette = look.palette;
        const QColor window = palette.color(QPalette::Window);
        // Measured against the window colour, which is what these colours are drawn on.
        const auto contrast = [&](const QColor& colour) { return Brand::contrast(colour, window); };
        const std::string name = look.name.toStdString();
        EXPECT_GE(contrast(Looks::secondary(palette)), Brand::bodyContrast) << name;
        EXPECT_GT(contrast(Looks::secondary(palette)), contrast(Looks::tertiary(palette))) << name;
        EXPECT_GT(contrast(Looks::tertiary(palette)), contrast(Looks::separator(palette))) << name;
        EXPECT_GT(contrast(Looks::separator(palette)), contrast(Looks::quaternary(palette))) << name;
        EXPECT_GT(contrast(Looks::quaternary(palette)), 1.1) << name;
        // Toward the text colour: lighter than the window in a dark palette, darker in a light one.
        const bool dark = Brand::isDark(palette);
        // Compares two truths, so it works both ways: in a dark palette the colour has to be
        // lighter than the window, in a light one it must not be.
        EXPECT_EQ(Looks::quaternary(palette).lightnessF() > window.lightnessF(), dark) << name;
        // An opaque colour looks the same over any background, so the contrast measured above is
        // the one a reader gets.
        for (const auto& colour : {Looks::tertiary(palette), Looks::quaternary(palette), Looks::separator(palette)})
            EXPECT_EQ(colour.alpha(), 255) << name;
    }
}

TEST(Looks, SymbolsComeFromTheThemeWhenItHasThemAndAreDrawnOtherwise)
{
    IconThemeForTest theme;
    // Unlike the green of the theme's icon, so the pixels tell which source was used.
    const QColor ink(200, 30, 30);

    // The theme's own icon, whatever colour was asked for.
    const Ink themed = inkOf(Looks::icon(QStringLiteral("doc.on.doc"), ink), QIcon::Normal, Qt::green);
    // The theme's icon fills its square, 256 pixels, so nearly all of them should count.
    EXPECT_GT(themed.pixels, 200);
    EXPECT_TRUE(themed.allOf);

    // Every drawn symbol, with or without a theme name the theme lacks, is drawn in the colour.
    for (const QString& name : Symbols::names()) {
        // The test theme has this one, and it would come out green.
        if (name == u"doc.on.doc") continue;
        const QIcon icon = Looks::icon(name, ink);
        ASSERT_FALSE(icon.isNull()) << name.toStdString();
        const Ink drawn = inkOf(icon, QIcon::Normal, ink);
        EXPECT_GT(drawn.pixels, 6) << name.toStdString();
        EXPECT_GT(alphaOf(icon, QIcon::Normal), 0.9) << name.toStdString();
        // The same drawing has to fade clearly when disabled: its strongest pixel drops from above
        // 0.9 to below 0.5.
        EXPECT_LT(alphaOf(icon, QIcon::Disabled), 0.5) << name.toStdString();
    }
    // Every symbol the views name is drawn, for a theme without it.
    for (const char* name :
        {"app.dashed", "arrow.clockwise", "arrow.counterclockwise", "arrow.up.left.and.arrow.down.right",
            "captions.bubble", "captions.bubble.fill", "checklist", "checkmark", "checkmark.circle.fill", "checkmark.seal", "chevron.left",
            "chevron.right", "circle", "clock", "display", "doc", "doc.on.clipboard", "doc.on.doc",
            "exclamationmark.circle", "exclamationmark.triangle", "exclamationmark.triangle.fill", "eye", "film",
            "globe", "heart.fill", "info.circle", "macwindow", "macwindow.on.rectangle", "magnifyingglass", "mic.fill", "mic.slash",
            "pause.fill", "person.2", "play.fill", "questionmark.circle", "record.circle", "rectangle.dashed",
            "sparkles", "square.and.arrow.up", "star", "star.fill", "stop.fill", "text.cursor", "text.viewfinder",
            "trash", "waveform", "xmark", "xmark.circle.fill"})
        EXPECT_TRUE(Symbols::isKnown(QString::fromLatin1(name))) << name;
    // An unknown name gives a null icon, not an empty picture.
    EXPECT_TRUE(Looks::icon(QStringLiteral("no.such.symbol"), ink).isNull());
}

TEST(LooksScreenshots, EverySymbol)
{
    const QStringList names = Symbols::names();
    const int side = 24, gap = 8, perRow = 10;
    for (const auto& look : Brevitor::Testing::looks()) {
        // Rounds up so that a part-filled row still gets its space: 41 names would give (41 + 9) /
        // 10 = 5 rows.
        const int rows = int((names.size() + perRow - 1) / perRow);
        QWidget sheet;
        sheet.setPalette(look.palette);
        sheet.resize(perRow * (side + gap) + gap, rows * (side + gap) + gap);
        QPixmap picture = Brevitor::Testing::picture(sheet);
        QPainter painter(&picture);
        for (int index = 0; index < names.size(); ++index) {
            // Each cell is 32 wide, 24 for the symbol and 8 for the gap, after a margin of 8.
            // Index 12 is column 2 of row 1, so its box starts at 8 + 64 = 72 across and 8 + 32 =
            // 40 down.
            const QRectF box(gap + (index % perRow) * (side + gap), gap + (index / perRow) * (side + gap), side, side);
            Symbols::draw(painter, names[index], box, look.palette.color(QPalette::WindowText));
        }
        // Ends the painting before the pixmap is saved and goes out of scope, since a painter must
        // not outlive what it paints on.
        painter.end();
        EXPECT_TRUE(picture.save(Brevitor::Testing::screenshotPath(QStringLiteral("symbols-") + look.name)));
    }
}
