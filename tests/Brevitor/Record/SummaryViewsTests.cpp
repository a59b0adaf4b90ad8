/*
 * Exercises the summary and transcript views from text or rows to finished widgets. The layout
 * tests build a body from a summary and pictures, flatten it with describe() and compare the
 * lines. The thumbnail and strip tests write picture files into a temporary folder and wait for
 * results that come through the event loop from a thread pool. The lazy list tests scroll a real
 * scroll area and check which rows exist and where they sit. Geometry is read only after posted
 * layout requests are delivered, since positions before that can be out of date.
 */
#include "Brevitor/Record/LazyTimedRows.h"
#include "Brevitor/Record/MinutesBody.h"
#include "Brevitor/Record/PictureStrip.h"
#include "Brevitor/Record/PictureThumbnail.h"
#include "Brevitor/Record/SelectableText.h"
#include "Brevitor/Record/SummaryBody.h"
#include "Brevitor/Record/SymbolLabel.h"
#include "Brevitor/Record/TimedRows.h"
#include "Brevitor/Shell/Looks.h"

#include "BrevitorKit/Input/Transcript.h"

#include "Brevitor/Platform/RecordingDesktop.h"
#include "Brevitor/Record/SummaryViewsFixtures.h"
#include "Brevitor/Screenshots.h"
#include "support/EventWait.h"
#include "support/TemporaryFolder.h"

#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QThreadPool>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

using namespace Brevitor;
using namespace Brevitor::Testing;
using BrevitorKit::Testing::TemporaryFolder;

TEST(SummaryBody, ChoosesItsLayoutFromTheTextAlone)
{
    TemporaryFolder folder;
    // These files are never written: describe() lists only the times of a strip's pictures, so the
    // paths need not exist.
    const NotePicture early {5, folder / "early.jpg"}, nearTen {9.6, folder / "near-ten.jpg"},
        thirty {35, folder / "thirty.jpg"}, minute {61, folder / "minute.jpg"};
    // Traced through the chapters at 10, 60 and 30 seconds: 35 falls between 30 and 60 and goes to
    // row 0:30 although that row comes last in the text, 61 goes to 1:00, and 5 and 9.6, before
    // every chapter, go to the earliest row.
    const std::vector<NotePicture> pictures {early, nearTen, thirty, minute};
    const struct {
        const char* name;
        std::string summary;
        std::vector<NotePicture> pictures;
        QStringList expected;
    } cases[] = {
        {"only an In short: line is no minutes: the lead above the whole text", "In short: Only this.", pictures,
            {"lead: Only this.", "text: In short: Only this.", "strip: 5 9.6 35 61"}},
        {"the whole text as typed, marks and all", "**Bold** and # hash\n- a dash\n* star", {},
            {"text: **Bold** and # hash\n- a dash\n* star"}},
        {"an empty summary without pictures", "", {}, {"text: "}},
        {"an empty summary with pictures", "", {early}, {"text: ", "strip: 5"}},
        {"chapters: the lead, then rows with their own pictures whatever the order of their times",
            "In short: **The** day\n[0:10] Intro - Hello\n[1:00] Late\n[0:30] **Mid** # - x - y", pictures,
            {"lead: The day", "row 0:10 | ⟨Intro⟩ — Hello | 5 9.6", "row 1:00 | ⟨Late⟩ | 61",
                "row 0:30 | ⟨**Mid** #⟩ — x - y | 35"}},
        {"a chapter with no pictures has no strip", "[0:00] One - first\n[2:00] Two", {early},
            {"row 0:00 | ⟨One⟩ — first | 5", "row 2:00 | ⟨Two⟩"}},
        {"minutes", "In short: We met.\nAttendees: Ana, Ben\nDecisions:\n- Ship it [0:05]", pictures,
            {"overview: We met.", "attendees: person.2 Ana · Ben", "heading: checkmark.seal Decisions",
                "item: Ship it | 0:05"}},
    };
    for (const auto& c : cases) {
        // The body is not shown here. describe() skips a hidden widget only under a visible
        // parent, so nothing is left out of the list for being hidden.
        SummaryBody body(c.summary, c.pictures);
        EXPECT_EQ(describe(body), c.expected) << c.name;
    }

    SummaryBody lead("In short: A lead", {});
    const auto* view = lead.findChild<SelectableText*>(QStringLiteral("lead"));
    // findChild() gives null when no SelectableText has that name, so the test must stop before
    // the pointer is used.
    ASSERT_TRUE(view);
    EXPECT_EQ(view->font().pointSizeF(), Looks::font(Looks::TextStyle::title3, lead.font()).pointSizeF());
    EXPECT_TRUE(view->isReadOnly());
    EXPECT_TRUE(view->textInteractionFlags() & Qt::TextSelectableByMouse);
}

TEST(MinutesBody, ShowsEachPartOnlyWhenItHasSomething)
{
    TemporaryFolder folder;
    // With topics at 90, 0 and 50 seconds, the picture at 100 belongs to row 1:30 and the one at 1
    // to row 0:00, which leaves row 0:50 without a strip.
    const NotePicture zero {1, folder / "a.jpg"}, late {100, folder / "b.jpg"};
    const struct {
        const char* name;
        std::string summary;
        QStringList expected;
    } cases[] = {
        {"owners first only in action items; only the first separator cuts",
            "Decisions:\n- Ana - send the notes\nAction items:\n- Ana - send the notes [1:05]\n- A - B - C\n"
            "- Send the e-mail\n- Pages 9 -10\nOpen questions:\n- Who - and why?",
            {"heading: checkmark.seal Decisions", "item: Ana - send the notes", "heading: checklist Action items",
                "item: ⟨Ana⟩ — send the notes | 1:05", "item: ⟨A⟩ — B - C", "item: Send the e-mail",
                "item: Pages 9 -10", "heading: questionmark.circle Open questions", "item: Who - and why?"}},
        {"an empty overview is still the first part", "In short:\nDecisions:\n- Go",
            {"overview: ", "heading: checkmark.seal Decisions", "item: Go"}},
        {"no topics: no pictures, however many", "Attendees: Ana\nDecisions:\n- Go [0:01]",
            {"attendees: person.2 Ana", "heading: checkmark.seal Decisions", "item: Go | 0:01"}},
        {"a topic without a time shows 0:00 and starts at 0",
            "Topics:\n[1:30] A - B - C\nNo time here\n- [0:50] e-mail - fine",
            {"heading: Topics", "row 1:30 | ⟨A⟩ — B - C | 100", "row 0:00 | ⟨No time here⟩ | 1",
                "row 0:50 | ⟨e-mail⟩ — fine"}},
    };
    for (const auto& c : cases) {
        SummaryBody body(c.summary, {zero, late});
        // Makes sure the text was taken as minutes before its lines are compared. A failure ends
        // the whole test, not just this case.
        ASSERT_TRUE(qobject_cast<MinutesBody*>(body.content())) << c.name;
        EXPECT_EQ(describe(body), c.expected) << c.name;
    }
    // With nothing to list, section() returns null rather than a widget with a lone heading, so a
    // caller has to check the result before adding it to a layout.
    EXPECT_EQ(MinutesBody::section(QStringLiteral("Decisions"), QStringLiteral("checkmark.seal"), {}, false), nullptr);
}

namespace {

// `times` must not be negative: the cast would turn it into an enormous reservation. For the case
// below, 5 bytes times 2 * 1024 * 1024 make 10 MB.
std::string repeated(const std::string& piece, int times)
{
    std::string all;
    all.reserve(piece.size() * std::size_t(times));
    for (int time = 0; time < times; ++time)
        all += piece;
    return all;
}

} // namespace

TEST(SummaryBody, BadTextsShowWholeWithoutHanging)
{
    std::string manyChapters;
    // Chapters are two seconds apart, so from chapter 1800 on the times pass one hour and the
    // stamps need their longer form.
    for (int chapter = 0; chapter < 20000; ++chapter)
        manyChapters += "[" + BrevitorKit::Transcript::timestamp(chapter * 2) + "] Chapter\n";
    const struct {
        const char* name;
        std::string summary;
        std::size_t rows;
    } cases[] = {
        {"one 10 MB line", std::string(10 * 1024 * 1024, 'x'), 0},
        {"one 10 MB line of words", repeated("word ", 2 * 1024 * 1024), 0},
        {"20,000 chapter lines", manyChapters, 20000},
        {"brackets that never close", "[0:05 Unclosed\n[[[[\n[1:00", 0},
        {"ill-formed UTF-8 and NUL", std::string("a\xff\xfe\0b [0:0\xc3", 12), 0},
        {"right-to-left text", "\u05e9\u05dc\u05d5\u05dd \u0645\u0631\u062d\u0628\u0627", 0},
    };
    for (const auto& c : cases) {
        // Held by pointer so that the body can be destroyed inside the loop, at a chosen point, as
        // part of what each case tests.
        auto owned = std::make_unique<SummaryBody>(c.summary, std::vector<NotePicture> {});
        auto& body = *owned;
        const auto* rows = body.findChild<TimedRows*>();
        // A body without TimedRows counts as zero rows; it must then show the entire text in one
        // view, which the next block checks.
        EXPECT_EQ(rows ? rows->rows().size() : 0, c.rows) << c.name;
        if (!rows) {
            const auto* whole = body.findChild<SelectableText*>(QStringLiteral("text"));
            ASSERT_TRUE(whole) << c.name;
            // The explicit size keeps a NUL from ending the expected text early, and fromUtf8()
            // puts replacement characters for ill-formed bytes. EXPECT_TRUE on the comparison
            // keeps 10 MB of text out of a failure message.
            EXPECT_TRUE(whole->text() == QString::fromUtf8(c.summary.data(), qsizetype(c.summary.size()))) << c.name;
        }
        // Laid out and shown at a width, then gone.
        body.resize(600, 400);
        body.show();
        // Delivers the queued layout requests first, so that the events processed next and the
        // size hint work on a finished layout.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        EXPECT_GT(body.sizeHint().height(), 0) << c.name;
        owned.reset();
    }
}

TEST(PictureThumbnail, DecodesASmallPictureOrNothing)
{
    TemporaryFolder folder;
    const auto wide = writePicture(folder / "wide.jpg", QSize(1920, 1080));
    const auto small = writePicture(folder / "small.jpg", QSize(200, 100));
    // Past the size read at once, the file is read as the decoding goes.
    const auto large = writePicture(folder / "large.jpg", QSize(1920, 1080));
    // Growing the file appends zero bytes after the end of the JPEG data, so the picture itself is
    // unchanged and must give the same size as wide.jpg.
    std::filesystem::resize_file(large, std::uintmax_t(17) << 20);
    const auto turn = QImageIOHandler::TransformationRotate90;
    // The longer side is brought down to 440 and a smaller picture is not enlarged. 1920 × 1080
    // gives 1080 * 440 / 1920 = 247.5, rounded to 248. The turned 800 × 400 file counts as 400 ×
    // 800 and gives 220 × 440.
    const struct {
        std::filesystem::path path;
        QSize size;
    } decoded[] = {
        {wide, {440, 248}},
        {small, {200, 100}},
        {large, {440, 248}},
        // The file's orientation is applied, before or after a reduction.
        {writePicture(folder / "turned.jpg", QSize(800, 400), turn), {220, 440}},
        {writePicture(folder / "turned-wide.jpg", QSize(1920, 1080), turn), {248, 440}},
    };
    for (const auto& [path, size] : decoded) {
        const auto image = PictureThumbnail::thumbnail(path);
        // A missing image is compared as an invalid QSize, so a failed decoding is reported as a
        // mismatch instead of an empty optional being read.
        EXPECT_EQ(image ? image->size() : QSize(), size) << path;
    }

    const auto empty = folder / "empty.jpg";
    std::ofstream {empty};
    const auto text = folder / "text.jpg";
    std::ofstream(text) << "not a picture at all";
    const auto truncated = folder / "truncated.jpg";
    // The cut leaves the start of a real JPEG, so the file looks like a picture but has no
    // complete image data.
    cutCopy(wide, truncated, 600);
    const auto huge = folder / "huge.jpg";
    // Only the declared size changes: 60000 × 60000 is 3.6 billion pixels, about 14 GB at four
    // bytes each, and both numbers still fit the header's 16-bit fields.
    declareSize(small, huge, 60000, 60000);
    const auto fifo = folder / "fifo.jpg";
    // Opening a FIFO for reading normally blocks until a writer comes, and /dev/zero never ends.
    // For these two, returning at all is part of the check.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_directory(folder / "folder.jpg");
    for (const auto& path : {folder / "missing.jpg", empty, text, truncated, huge, fifo, folder / "folder.jpg",
             std::filesystem::path("/dev/zero")})
        EXPECT_FALSE(PictureThumbnail::thumbnail(path).has_value()) << path;
}

TEST(PictureThumbnail, ShowsThePlaceholderUntilItsPictureArrivesAndDropsAStaleOne)
{
    TemporaryFolder folder;
    const auto first = writePicture(folder / "first.jpg", QSize(400, 400));
    const auto second = writePicture(folder / "second.jpg", QSize(400, 100));
    PictureThumbnail view(first);
    // The width follows from the height: 110 * 16 / 9 = 195.6, rounded to 196.
    EXPECT_EQ(view.sizeHint(), QSize(196, 110)) << "a 16:9 placeholder, 110 high";
    int loads = 0;
    QObject::connect(&view, &PictureThumbnail::loaded, [&] { ++loads; });

    // Both decodings wait behind a held pool; the first one's picture comes too late to count.
    PoolHold hold;
    view.show();
    view.setUrl(second);
    // Returns only when the pool has run dry, so both decodings are over. Their results still need
    // the event loop to reach the view.
    hold.release();
    ASSERT_TRUE(handleEventsUntil([&] { return loads == 1; }));
    // Gives a stale result one more chance to arrive: if it were counted, loads would become 2.
    PictureThumbnail::decoders().waitForDone();
    QCoreApplication::processEvents();
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(view.image().size(), QSize(400, 100));
    // The height stays 110 and the width follows the picture: 110 * 400 / 100 = 440.
    EXPECT_EQ(view.sizeHint(), QSize(440, 110));

    // While the next url loads, the picture shown stays; a missing file then brings back the
    // placeholder.
    view.setUrl(folder / "gone.jpg");
    // Read before any events run, so the failed load cannot have been delivered yet.
    EXPECT_FALSE(view.image().isNull());
    // A load that finds no file emits loaded() as well, which is what ends this wait.
    ASSERT_TRUE(handleEventsUntil([&] { return loads == 2; }));
    EXPECT_TRUE(view.image().isNull());
    EXPECT_EQ(view.sizeHint(), QSize(196, 110));
}

TEST(PictureStrip, AClickOpensThePictureFileThroughTheDesktop)
{
    TemporaryFolder folder;
    const auto kept = writePicture(folder / "kept.jpg", QSize(320, 180));
    RecordingDesktop desktop;
    // The second file is never written. Its time is 3600 + 2 * 60 + 5 = 3725, to show the form
    // with hours.
    PictureStrip strip({{65, kept}, {3725, folder / "deleted.jpg"}});
    strip.resize(600, strip.height());
    strip.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&strip));
    ASSERT_EQ(strip.items().size(), 2u);
    EXPECT_EQ(strip.items()[0]->toolTip(), "Shown at 1:05. Click to open it full size.");
    EXPECT_EQ(strip.items()[0]->accessibleName(), "Picture of the screen at 1:05");
    EXPECT_EQ(strip.items()[1]->accessibleName(), "Picture of the screen at 1:02:05");

    // Nothing has waited for the thumbnails yet, so opening the file must not depend on a finished
    // decoding.
    QTest::mouseClick(strip.items()[0], Qt::LeftButton);
    ASSERT_EQ(desktop.opened().size(), 1u);
    EXPECT_EQ(desktop.opened()[0], QUrl::fromLocalFile(QString::fromStdString(kept.string())));
    // A deleted picture shows the placeholder, and a click on it opens nothing.
    QTest::mouseClick(strip.items()[1], Qt::LeftButton);
    EXPECT_EQ(desktop.opened().size(), 1u);
    ASSERT_TRUE(handleEventsUntil([&] { return !strip.items()[0]->thumbnail()->image().isNull(); }));
    EXPECT_TRUE(strip.items()[1]->thumbnail()->image().isNull());
    // The keyboard presses it too.
    strip.items()[0]->setFocus();
    QTest::keyClick(strip.items()[0], Qt::Key_Space);
    // The space key opens the first picture a second time, so the count goes from 1 to 2; the
    // click on the deleted one added nothing.
    EXPECT_EQ(desktop.opened().size(), 2u);
}

TEST(LazyTimedRows, BuildsOnlyTheRowsInViewAndScrollsWithTheKeys)
{
    std::vector<TimedRows::Row> rows;
    // Texts run through 5, 35, 65, 95 and 125 words, so row heights differ and cannot be derived
    // from a row's index. Paragraph 0 gets speaker 1 and 5 words, which is what is read back
    // below.
    for (int paragraph = 0; paragraph < 2000; ++paragraph)
        rows.push_back({paragraph * 7.0,
            {{QStringLiteral("Speaker %1: ").arg(paragraph % 3 + 1), true},
                {longWords(paragraph % 5 * 30 + 5), false}}});
    QScrollArea area;
    area.setWidgetResizable(true);
    auto* list = new LazyTimedRows(rows);
    // The scroll area takes ownership of the list, so it is not deleted here.
    area.setWidget(list);
    area.resize(520, 400);
    area.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&area));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    const auto* bar = area.verticalScrollBar();

    // What fits in 400 pixels and the margins above and below, from a few rows to some dozens.
    const auto bounded = [&] { return list->builtCount() > 0 && list->builtCount() < 60; };
    EXPECT_TRUE(bounded()) << list->builtCount();
    ASSERT_TRUE(list->builtRow(0));
    EXPECT_EQ(list->builtRow(0)->parts()[0].time->text(), "0:00");
    EXPECT_EQ(marked(list->builtRow(0)->parts()[0].text), "⟨Speaker 1: ⟩" + QString(longWords(5)));

    area.setFocus();
    const int before = bar->value();
    QTest::keyClick(&area, Qt::Key_PageDown);
    EXPECT_GT(bar->value(), before);
    QTest::keyClick(&area, Qt::Key_End);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    // Rows built at the end replace estimated heights with real ones, which can move the maximum
    // after the jump. A few more presses let it settle, and the limit of five keeps a list that
    // never settles from hanging the test.
    for (int settle = 0; settle < 5 && bar->value() != bar->maximum(); ++settle)
        QTest::keyClick(&area, Qt::Key_End);
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_TRUE(list->builtRow(rows.size() - 1)) << "the last row is built at the end";
    // Rows that leave the view are given up again, so a pointer from builtRow() may not be kept
    // across scrolling unless something holds the row.
    EXPECT_FALSE(list->builtRow(0));
    EXPECT_TRUE(bounded()) << list->builtCount();
    // Keys reach the list from a row's text too.
    auto* text = list->builtRow(rows.size() - 1)->parts()[0].text;
    // The focus is what keeps this row built, and with it the `text` pointer valid, while the keys
    // below scroll far away from it.
    text->setFocus();
    QTest::keyClick(text, Qt::Key_Home);
    EXPECT_EQ(bar->value(), 0);
    EXPECT_TRUE(list->builtRow(rows.size() - 1)) << "the row that holds the focus stays";
    QTest::keyClick(text, Qt::Key_PageDown);
    EXPECT_GT(bar->value(), 0);
    QTest::keyClick(text, Qt::Key_PageUp);
    EXPECT_EQ(bar->value(), 0);

    // Every row in view sits where the one above it ends, 14 below it.
    for (std::size_t index = 1; index < rows.size(); ++index) {
        // Rows are compared only in built pairs: the last row, kept by the focus, may have no
        // built neighbour.
        if (!list->builtRow(index) || !list->builtRow(index - 1)) continue;
        // QRect::bottom() is the last row of pixels inside, hence the + 1. A row at 0 that is 20
        // high has bottom 19, and the next one starts at 34.
        EXPECT_EQ(list->builtRow(index)->y(), list->builtRow(index - 1)->geometry().bottom() + 1 + 14) << index;
    }
}

TEST(LazyTimedRows, ACorrectedRowAboveTheViewDoesNotMoveWhatIsShown)
{
    // Rows whose estimates are far off: long texts of line breaks.
    std::vector<TimedRows::Row> rows;
    // The odd texts have 11 characters but six lines, so the length of a text says little about
    // its height.
    for (int paragraph = 0; paragraph < 300; ++paragraph)
        rows.push_back(
            {double(paragraph), {{paragraph % 2 ? QStringLiteral("a\nb\nc\nd\ne\nf") : QStringLiteral("x"), false}}});
    QScrollArea area;
    area.setWidgetResizable(true);
    auto* list = new LazyTimedRows(rows);
    area.setWidget(list);
    area.resize(400, 300);
    area.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&area));
    auto* bar = area.verticalScrollBar();
    // Jumping to the middle passes over the rows above without building them, so their heights are
    // still estimates when the scrolling up begins. The 20 steps cover 800 pixels, so the middle
    // must lie further down than that or the value would stop at 0.
    bar->setValue(bar->maximum() / 2);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    // Scroll up step by step: rows corrected above the view move the scroll position with them, so
    // what was 40 pixels above the view's top is now at its top.
    for (int step = 0; step < 20; ++step) {
        const int top = bar->value();
        std::size_t shown = 0;
        // Finds the last row that starts at or above the view's top. With tops 0, 50 and 120 and
        // the bar at 130, that is row 2 with an offset of 10.
        while (shown + 1 < rows.size() && list->rowTop(shown + 1) <= top)
            ++shown;
        const int offset = top - list->rowTop(shown);
        bar->setValue(top - 40);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        // rowTop() is read again after the correction. If row 2 moved from 120 to 150, the bar has
        // to stand at 150 + 10 - 40 = 120 rather than at the 90 that was set.
        EXPECT_EQ(bar->value(), list->rowTop(shown) + offset - 40) << step;
    }
}

TEST(SummaryViewsScreenshots, PlainTextWithAStripAndMinutesWithPictures)
{
    TemporaryFolder folder;
    std::vector<NotePicture> pictures;
    // Times are 0, 30, 60, 90 and 120, so in the minutes the topic at 0:00 gets the first two
    // pictures and the one at 1:00 the other three.
    for (int index = 0; index < 5; ++index)
        pictures.push_back(
            {index * 30.0, writePicture(folder / ("s" + std::to_string(index) + ".jpg"), QSize(1280, 720))});
    const struct {
        const char* name;
        std::string summary;
    } shots[] = {
        {"summary-plain-text-strip",
            "A summary without chapter lines.\n**Stars**, # hashes and\n- dashes show as typed."},
        {"summary-minutes-pictures",
            "In short: Plans agreed.\nAttendees: Ana, Ben\nOpen questions:\n- Who pays? [0:50]\n"
            "Topics:\n[0:00] Welcome - names\n[1:00] Budget - the numbers - and more"},
    };
    for (const auto& look : looks()) {
        // Set before any page of this look is built and destroyed after the last one, so no page
        // outlives its palette.
        PaletteForTest palette(look.palette);
        for (const auto& shot : shots) {
            QWidget page;
            auto* column = new QVBoxLayout(&page);
            auto* body = new SummaryBody(shot.summary, pictures);
            column->addWidget(body);
            // The stretch takes the spare height, so the body stays at the top instead of being
            // pulled apart.
            column->addStretch(1);
            page.resize(600, 520);
            page.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
            // Pictures arrive through the event loop, so a shot taken at once could show
            // placeholders. The wait ends when every strip item has its image, or after 5000
            // milliseconds.
            handleEventsUntil(
                [&] {
                    for (auto* strip : page.findChildren<PictureStrip*>())
                        for (auto* item : strip->items())
                            if (item->thumbnail()->image().isNull()) return false;
                    return true;
                },
                5000);
            // The look's name is part of the file name, so shots of different looks do not
            // overwrite each other.
            EXPECT_TRUE(saveScreenshot(page, QString::fromUtf8(shot.name) + u'-' + look.name)) << shot.name;
        }
    }
}
