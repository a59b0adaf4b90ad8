// The history list as it follows the model: the reloads of its showing and of its search pause,
// the empty states, the rows with their dividers, one-line cuts and spoken names, a failed load,
// and the search texts and titles that must not break it. Nothing here needs the X server's
// keyboard, so these tests also run on Qt's offscreen platform under the sanitizers.
#include "HistoryWindowFixture.h"

#include <QAbstractItemView>
#include <QScrollBar>

#include <stdexcept>

#include <string>

using namespace Brevitor;
using namespace Brevitor::Testing;
using BrevitorKit::HistorySource;

namespace {

using HistoryListStateTest = HistoryWindowTest;

// Whether the painted pixel is the divider's colour rather than the panel's.
bool isDivider(const QImage& image, int x, int y, const QPalette& palette)
{
    const QColor seen = image.pixelColor(x, y);
    const QColor line = Looks::separator(palette);
    // Each channel may differ by up to 12, so a line value of 200 accepts 188 to 212. The palette
    // has to be the one the rows were painted with.
    const auto near = [](int a, int b) { return std::abs(a - b) <= 12; };
    return near(seen.red(), line.red()) && near(seen.green(), line.green()) && near(seen.blue(), line.blue());
}

} // namespace

TEST_F(HistoryListStateTest, ShowingLoadsOnceAtOnceAndOnceMoreAfterThePause)
{
    // The second argument is the entry's age in seconds. The older entry is seeded first, so
    // finding the newer one in row 0 shows that the order comes from the dates and not from the
    // seeding.
    seed({savedEntry("Older talk", 7200), savedEntry("Weekly sync", 60)});
    open();
    EXPECT_EQ(lists(), 1u) << "the window's own reload";
    ASSERT_TRUE(handleEventsUntil([&] { return rowCount() == 2; }));
    EXPECT_EQ(rows()->rows()->row(0)->title, "Weekly sync") << "not newest first";
    EXPECT_TRUE(list()->searchPending());

    // The two steps add up to 0.21 s and so fall on either side of the 0.2 s pause.
    step(0.19);
    EXPECT_EQ(lists(), 1u);
    step(0.02);
    EXPECT_TRUE(waitForLists(2)) << "the list's pause reloads 0.2 s after it shows";
    EXPECT_FALSE(list()->searchPending());
    // A long wait with no further load shows that the pause fires once and does not repeat.
    step(5);
    EXPECT_EQ(lists(), 2u);
}

TEST_F(HistoryListStateTest, ABurstOfTypingReloadsOnceAfterItsLastKeyAndAGapOf03SecondsTwice)
{
    seed({savedEntry("Budget review", 60), savedEntry("Design talk", 120)});
    open();
    // The reload that follows showing has to be over first, or it would be counted as one caused
    // by the typing.
    step(0.2);
    ASSERT_TRUE(waitForLists(2));

    // Five characters, 0.05 s apart: one reload, 0.2 s after the last.
    for (const char typed : std::string("budge")) {
        // The five keys take 0.25 s in all, longer than the pause. A pause that ran from the first
        // key, instead of starting again with each one, would already have reloaded when the loop
        // ends.
        QTest::keyClicks(field(), QString(QChar(typed)));
        step(0.05);
    }
    EXPECT_EQ(model->query(), "budge");
    EXPECT_EQ(lists(), 2u);
    // The loop let 0.05 s pass after the last key, so this step reaches 0.19 s and the next one
    // 0.21 s.
    step(0.14);
    EXPECT_EQ(lists(), 2u);
    step(0.02);
    ASSERT_TRUE(waitForLists(3));
    EXPECT_EQ(lastMatching(), "budge");
    ASSERT_TRUE(handleEventsUntil([&] { return rowCount() == 1; }));

    // One more after a gap of 0.3 s: a second reload.
    step(0.3);
    // The letter is added to the text still in the field, so the store is asked for the whole of
    // "budget" and not for "t".
    QTest::keyClicks(field(), QStringLiteral("t"));
    step(0.2);
    ASSERT_TRUE(waitForLists(4));
    EXPECT_EQ(lastMatching(), "budget");

    // The clear button shows while there is a search text; using it reloads 0.2 s later.
    EXPECT_FALSE(list()->clearButton()->isHidden());
    // The click empties the model's query and the field at once, but the store is asked only after
    // the same pause as for typing. That is why the count is still 4 just below.
    QTest::mouseClick(list()->clearButton(), Qt::LeftButton);
    EXPECT_EQ(model->query(), "");
    EXPECT_EQ(field()->text(), "");
    EXPECT_TRUE(list()->clearButton()->isHidden());
    EXPECT_EQ(lists(), 4u);
    step(0.2);
    ASSERT_TRUE(waitForLists(5));
    EXPECT_EQ(lastMatching(), "");
    EXPECT_TRUE(handleEventsUntil([&] { return rowCount() == 2; }));
}

TEST_F(HistoryListStateTest, FiftyKeysAgainstABigStoreReloadOnceAfterTheBurst)
{
    // Large enough that a search takes real work; the benchmark has the full size.
    std::vector<BrevitorKit::HistoryEntry> many;
    // Entries lie one minute apart, from now back to 2999 minutes ago.
    for (int index = 0; index < 3000; ++index)
        many.push_back(savedEntry("Entry " + std::to_string(index), index * 60.0));
    seed(many);
    open();
    step(0.2);
    ASSERT_TRUE(waitForLists(2));

    // These 25 letters are gone through twice by the 50 keys. The typed text matches no "Entry N"
    // title, so the list has to end up empty.
    const std::string word = "abcdefghijklmnopqrstuvwxy";
    std::string typed;
    for (int key = 0; key < 50; ++key) {
        const char next = word[std::size_t(key) % word.size()];
        QTest::keyClick(field(), next);
        typed += next;
        // A gap of 0.1 s is shorter than the pause, so each key puts the reload off again, for a
        // burst of about 5 s.
        step(0.1);
        // The field takes every key at once, whatever the store is doing.
        ASSERT_EQ(field()->text().toStdString(), typed);
    }
    EXPECT_EQ(lists(), 2u) << "a reload within the burst";
    step(0.2);
    ASSERT_TRUE(waitForLists(3));
    EXPECT_EQ(lastMatching(), typed);
    // The model and the view are both awaited, since empty entries alone would not show that the
    // list has switched to its empty state.
    EXPECT_TRUE(handleEventsUntil([&] { return model->entries().empty() && list()->emptyState()->isVisible(); }));
}

TEST_F(HistoryListStateTest, TheEmptyStatesNameWhatIsMissing)
{
    struct Case {
        const char* name;
        bool stored;
        std::string query;
        QString title;
        QString symbol;
        QString description;
    };
    // The query picks the state, not the store: "talk" against an empty store gives "No Results",
    // and "No Summaries Yet" needs an empty query. Three spaces count as a search and are quoted
    // untrimmed.
    const std::vector<Case> cases {
        {"nothing stored", false, "", "No Summaries Yet", "clock", "Recordings and files you summarize appear here."},
        {"nothing stored, a search", false, "talk", "No Results", "magnifyingglass",
            "Nothing in your history matches \u201ctalk\u201d."},
        {"a search that finds nothing", true, "zebra", "No Results", "magnifyingglass",
            "Nothing in your history matches \u201czebra\u201d."},
        {"only spaces", false, "   ", "No Results", "magnifyingglass",
            "Nothing in your history matches \u201c   \u201d."},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // Each case starts over before it seeds, sets its query and opens, so that it doesn't
        // depend on the cases before it.
        restart();
        if (test.stored) seed({savedEntry("Weekly sync", 60)});
        // The query is set on the model before the window opens, so the field has to take its text
        // from the model. The check of the field's text below relies on this.
        model->setQuery(test.query);
        open();
        ASSERT_TRUE(handleEventsUntil([&] { return list()->emptyState()->isVisible(); }));
        EXPECT_TRUE(rows()->isHidden());
        EXPECT_EQ(list()->emptyTitle()->text(), test.title);
        EXPECT_EQ(list()->emptySymbol(), test.symbol);
        // The accessible name holds the full sentence, while the label's text may be cut to the
        // width. For these short queries the two must be equal.
        EXPECT_EQ(list()->emptyDescription()->accessibleName(), test.description);
        EXPECT_EQ(list()->emptyDescription()->text(), test.description) << "cut though it fits";
        EXPECT_EQ(field()->text().toStdString(), test.query);
        EXPECT_EQ(list()->clearButton()->isHidden(), test.query.empty());
        EXPECT_EQ(list()->titleLabel()->text(), "History");
    }
}

TEST_F(HistoryListStateTest, DividersStandBetweenRowsOnlyFromTheTextsEdge)
{
    // A single row must have no divider at all; three rows must have two.
    for (const int count : {1, 3}) {
        SCOPED_TRACE(count);
        restart();
        std::vector<BrevitorKit::HistoryEntry> entries;
        for (int index = 0; index < count; ++index)
            entries.push_back(savedEntry("Talk " + std::to_string(index), 60.0 * (index + 1)));
        seed(entries);
        open();
        ASSERT_TRUE(handleEventsUntil([&] { return rowCount() == count; }));
        // The rows widget is as tall as its content, here count times the row height, so it is the
        // list around it that scrolls.
        EXPECT_EQ(rows()->height(), count * rows()->rowHeight()) << "the rows scroll inside the list";
        const QImage painted = paintedRows();
        const QPalette palette = rows()->palette();
        int dividers = 0;
        for (int row = 0; row < count; ++row) {
            const QRect box = rows()->rowRect(row);
            // The divider is looked for on the top pixel line of the lower row, halfway across.
            // Row 0 has nothing above it and so no line.
            const bool line = isDivider(painted, box.width() / 2, box.top(), palette);
            dividers += line ? 1 : 0;
            EXPECT_EQ(line, row > 0) << "row " << row;
            // Inset by 54 from the leading edge: nothing left of it.
            EXPECT_FALSE(isDivider(painted, HistoryRow::dividerInset - 4, box.top(), palette)) << "row " << row;
        }
        EXPECT_EQ(dividers, count - 1);
    }
}

TEST_F(HistoryListStateTest, RowsReadTheirTitleAndMetaLineAndCutBothToOneLine)
{
    const std::string longTitle = std::string(1000, 'w');
    const std::string rightToLeft
        = "\u05e1\u05d9\u05db\u05d5\u05dd \u05e4\u05d2\u05d9\u05e9\u05d4 \u05e9\u05d1\u05d5\u05e2\u05d9\u05ea";
    // The ages are out of order on purpose, and a negative age lies in the future. The 200.5 years
    // stay half a year away from the next whole number, so the label reads 200 years.
    seed({
        savedEntry(longTitle, 60),
        savedEntry(rightToLeft, 3 * 3600, HistorySource::web("https://example.com/a")),
        savedEntry("Two\nlines\tand a tab", 2 * 86400, HistorySource::file("talk.mp4", "/tmp/talk.mp4")),
        savedEntry("From the future", -3 * 86400, HistorySource::pasted()),
        savedEntry("Long ago", 200.5 * 365.25 * 86400, HistorySource::selection("Notes")),
    });
    open(560, 640);
    ASSERT_TRUE(handleEventsUntil([&] { return rowCount() == 5; }));

    struct Expected {
        QString title;
        QString meta;
        QString symbol;
    };
    // These are in display order, newest first, so the future entry leads and the long title is
    // row 1, which the cut check at the end uses. The line break and the tab in the seeded title
    // each become a space. Entries saved without a source read as "Window".
    const std::vector<Expected> expected {
        {"From the future", "Pasted text \u00b7 30:30 \u00b7 in 3 days", "doc.on.clipboard"},
        {QString::fromStdString(longTitle), "Window \u00b7 30:30 \u00b7 1 minute ago", "macwindow"},
        {QString::fromStdString(rightToLeft), "Web page \u00b7 30:30 \u00b7 3 hours ago", "globe"},
        {"Two lines and a tab", "File \u00b7 30:30 \u00b7 2 days ago", "film"},
        {"Long ago", "Selected text \u00b7 30:30 \u00b7 200 years ago", "text.cursor"},
    };
    // Qt owns the accessible interface and its cells, so the test must not delete them.
    auto* face = QAccessible::queryAccessibleInterface(rows());
    ASSERT_TRUE(face);
    for (int index = 0; index < 5; ++index) {
        SCOPED_TRACE(index);
        const HistoryRow* row = rows()->rows()->row(index);
        ASSERT_TRUE(row);
        // The row keeps all 1000 letters. Cutting is left to the painting, which is why the spoken
        // name below can carry the full title.
        EXPECT_EQ(row->title, expected[std::size_t(index)].title);
        EXPECT_EQ(row->meta, expected[std::size_t(index)].meta);
        EXPECT_EQ(row->symbol, expected[std::size_t(index)].symbol);
        const QString spoken = expected[std::size_t(index)].title + ", " + expected[std::size_t(index)].meta;
        // As assistive technology reads the list's cell.
        auto* cell = face->child(index);
        ASSERT_TRUE(cell);
        EXPECT_EQ(cell->text(QAccessible::Name), spoken);
        // Every row one height: nothing wraps onto a second line.
        const QRect box = rows()->rowRect(index);
        EXPECT_EQ(box.height(), rows()->rowHeight());
        // The direction is an argument, so the mirrored box can be checked further down without
        // changing the widget's layout.
        const QRect title = HistoryRow::titleBox(box, rows()->font(), Qt::LeftToRight);
        EXPECT_EQ(title.height(), QFontMetrics(rows()->font()).height());
        EXPECT_LE(title.right(), box.right() - HistoryRow::inset - HistoryRow::leastGap);
        EXPECT_EQ(title.left(), box.left() + HistoryRow::dividerInset);
        // A right-to-left layout mirrors the row: the title starts at the right.
        EXPECT_EQ(
            HistoryRow::titleBox(box, rows()->font(), Qt::RightToLeft).right(), box.right() - HistoryRow::dividerInset);
    }
    // The long title is cut with an ellipsis to the width of its line.
    const QRect title = HistoryRow::titleBox(rows()->rowRect(1), rows()->font(), Qt::LeftToRight);
    // The cut is worked out here with the row's own font and title width. Of the 1000 letters
    // fewer than 200 may be left, the ellipsis included.
    const QString cut = QFontMetrics(rows()->font()).elidedText(expected[1].title, Qt::ElideRight, title.width());
    EXPECT_TRUE(cut.endsWith(QChar(0x2026)));
    EXPECT_LT(cut.size(), 200);

    EXPECT_EQ(spokenName(field()), "Search summaries");
    EXPECT_EQ(field()->placeholderText(), "Search summaries");
    EXPECT_EQ(spokenName(list()->clearButton()), "Clear the search");
    EXPECT_EQ(list()->clearButton()->toolTip(), "Clear the search");
    EXPECT_EQ(field()->objectName(), "SearchField");
    EXPECT_EQ(rows()->objectName(), "HistoryRows");
}

TEST_F(HistoryListStateTest, AFailedLoadShowsTheModelsTextInRedBelowTheRowsThatStay)
{
    seed({savedEntry("Weekly sync", 60), savedEntry("Older talk", 600)});
    open();
    ASSERT_TRUE(handleEventsUntil([&] { return rowCount() == 2; }));
    EXPECT_TRUE(list()->problemLabel()->isHidden());

    // The first load has already filled the rows, so the failure strikes the reload that follows
    // the showing. The tag in the message would vanish if the label read it as rich text, hence
    // the check for plain text.
    store->failWith(ListCall::list, std::runtime_error("The disk is full <b>"));
    step(0.2);
    ASSERT_TRUE(handleEventsUntil([&] { return model->problem().has_value(); }));
    // The model can hold the problem before the label has caught up, so pending events are handled
    // before the label is read.
    QCoreApplication::processEvents();
    auto* problem = list()->problemLabel();
    EXPECT_FALSE(problem->isHidden());
    EXPECT_EQ(problem->text(), QString::fromStdString(*model->problem()));
    EXPECT_TRUE(problem->text().startsWith("History couldn't be loaded: "));
    EXPECT_EQ(problem->textFormat(), Qt::PlainText);
    EXPECT_EQ(problem->palette().color(QPalette::WindowText), Looks::failure(list()->palette()));
    EXPECT_EQ(problem->font().pointSizeF(), Looks::font(Looks::TextStyle::callout, list()->font()).pointSizeF());
    EXPECT_EQ(rowCount(), 2) << "the earlier rows went";
    // Both points are mapped to the window, as the label and the rows have different parents'
    // coordinates to start from. The label's top must lie below the bottom edge of the rows.
    EXPECT_GT(problem->mapTo(window.get(), QPoint()).y(), rows()->mapTo(window.get(), QPoint(0, rows()->height())).y());

    // The next load that works takes it away.
    store->pass(ListCall::list);
    // Changing the query is what starts the next load. One matching row then shows that fresh
    // results arrived, and not merely that the message went away.
    model->setQuery("weekly");
    step(0.2);
    ASSERT_TRUE(handleEventsUntil([&] { return !model->problem() && rowCount() == 1; }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(list()->problemLabel()->isHidden());
}

TEST_F(HistoryListStateTest, OddSearchTextsReachTheStoreAsTheyAreAndBreakNothing)
{
    // The second title holds the SQL text that a case below searches for, so that case must find
    // exactly one entry by plain text.
    seed({savedEntry("Weekly sync", 60), savedEntry("Robert'); DROP TABLE entries;--", 120)});
    struct Case {
        const char* name;
        std::string query;
        // None: what the store makes of it is its own affair.
        std::optional<std::size_t> found;
    };
    // The wildcard case expects nothing because % and _ stand for themselves and no title contains
    // "%_%". The last case gives its length, 4 + 1 + 2 = 7, since a string built from the bare
    // literal would end at the NUL.
    const std::vector<Case> cases {
        {"a megabyte", std::string(1 << 20, 'q'), 0},
        {"SQL", "); DROP TABLE entries;--", 1},
        {"SQL wildcards", "%_%", 0},
        {"ill-formed UTF-8", std::string("sync\xff\xfe\xc3"), std::nullopt},
        {"a NUL", std::string("Week\0ly", 7), std::nullopt},
    };
    open();
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // The count is taken afresh for each case, so the wait is for one more load whatever came
        // before.
        const auto before = lists();
        model->setQuery(test.query);
        step(0.2);
        ASSERT_TRUE(waitForLists(before + 1));
        EXPECT_EQ(lastMatching(), test.query) << "the search text was changed on its way";
        // A counted call does not mean that its result has reached the model, so the test lets
        // things settle before it reads the entries.
        settle();
        if (test.found) {
            EXPECT_EQ(model->entries().size(), *test.found);
        }
        // Where no number is expected, both outcomes pass, but an empty result still has to show
        // the empty state.
        if (model->entries().empty()) {
            EXPECT_TRUE(list()->emptyState()->isVisible());
            EXPECT_EQ(list()->emptyTitle()->text(), "No Results");
            // The drawn width is measured, not the number of letters. The megabyte query is the
            // case that needs the cut.
            EXPECT_LE(list()->emptyDescription()->fontMetrics().horizontalAdvance(list()->emptyDescription()->text()),
                list()->emptyDescription()->width())
                << "the search text is not cut to the line";
        }
        // The message is evaluated only when the check fails, and then there is a problem to read,
        // so the optional is not read while empty.
        EXPECT_FALSE(model->problem()) << *model->problem();
    }
    // The store is whole: every entry is still there.
    model->setQuery("");
    step(0.2);
    EXPECT_TRUE(handleEventsUntil([&] { return rowCount() == 2; }));
}

TEST_F(HistoryListStateTest, FiveHundredLongRightToLeftAndFarDatedRowsEachKeepOneLine)
{
    // Hebrew letters take two bytes each in UTF-8, so this piece is 22 bytes but 12 characters.
    // The loop below counts bytes: 46 pieces give 1012 bytes, or 552 characters, while the Latin
    // titles reach 1001 of both.
    const std::string hebrew = "\u05e1\u05d9\u05db\u05d5\u05dd \u05e4\u05d2\u05d9\u05e9\u05d4 ";
    std::vector<BrevitorKit::HistoryEntry> entries;
    for (int index = 0; index < 500; ++index) {
        std::string title;
        while (title.size() < 1000)
            title += index % 2 ? hebrew : std::string("long title ");
        // Dates from centuries ahead to centuries back.
        const double ago = (index % 3 == 0 ? -1.0 : 1.0) * index * 365.25 * 86400;
        // Multiples of three lie ahead and the others back, one year per index: entry 498 is 498
        // years in the future and entry 499 is 499 years in the past.
        entries.push_back(savedEntry(title, ago));
    }
    seed(entries);
    open(560, 640);
    ASSERT_TRUE(handleEventsUntil([&] { return rowCount() == 500; }));
    EXPECT_EQ(rows()->height(), 500 * rows()->rowHeight());
    // Rows are numbered as displayed, so row 0 is the entry furthest ahead and row 499 the oldest,
    // which covers both extremes of the date text.
    for (const int index : {0, 1, 250, 499}) {
        SCOPED_TRACE(index);
        EXPECT_EQ(rows()->rowRect(index).height(), rows()->rowHeight());
        EXPECT_FALSE(rows()->rows()->row(index)->meta.isEmpty());
    }
    // Painted as the window shows them, scrolled to the end as well.
    EXPECT_FALSE(window->grab().isNull());
    // The list's own scroll bar is moved, since the rows widget has its full height. The second
    // grab then paints the last rows, which the first did not reach.
    list()->verticalScrollBar()->setValue(list()->verticalScrollBar()->maximum());
    EXPECT_FALSE(window->grab().isNull());
}
