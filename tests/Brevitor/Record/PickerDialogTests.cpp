// The dialog that picks what to record, as a user meets it, over a listing and thumbnails the
// test holds (for what an X server can't be made to do on cue), and the service that presents it.
#include "PickerFixture.h"

#include "Brevitor/Record/PickerService.h"
#include "BrevitorKit/Common/ErrorIdentity.h"

#include <QAccessible>
#include <QListView>
#include <QPushButton>
#include <QStandardItemModel>

#include <thread>

using namespace Brevitor;
using namespace Brevitor::Testing;
using namespace BrevitorKit;

namespace {

// An offer becomes one flat model in which the section headings are rows too. With the two screens
// of offerOf, row 0 is "Screens", rows 1 and 2 are the screens, row 3 is "Windows" and the first
// window is row 4. Later tests index rows() by this arithmetic, while shownRows() leaves the
// headings out.
TEST_F(PickerDialogTest, ShowsScreensWithTheirSizesAndWindowsWithTheirClassesUnderItsOwnTexts)
{
    // The three windows cover a label's fallbacks. Without a title the class stands in for it,
    // giving "Terminal, Terminal"; an empty title without a class gives "A window".
    useListing(offerOf({windowOf(1, "Quarterly review \xE2\x80\x94 Slides", "Presenter"),
        windowOf(2, std::nullopt, "Terminal"), windowOf(3, "", std::nullopt)}));
    presentAndWait();

    EXPECT_EQ(dialog->windowTitle(), "Choose What to Record");
    EXPECT_FALSE(dialog->isModal());
    EXPECT_EQ(dialog->filterField()->placeholderText(), "Type to filter");
    EXPECT_EQ(dialog->chooseButton()->text(), "Choose");
    EXPECT_TRUE(dialog->chooseButton()->isDefault());
    EXPECT_EQ(dialog->cancelButton()->text(), "Cancel");
    EXPECT_EQ(dialog->shownRows(),
        (QStringList {QStringLiteral("DP-1, 1920 \u00D7 1080"), QStringLiteral("HDMI-2, 2560 \u00D7 1440"),
            QStringLiteral("Quarterly review \u2014 Slides, Presenter"), "Terminal, Terminal", "A window"}));
    // The sections head their rows.
    EXPECT_EQ(dialog->rows()->item(0)->text(), "Screens");
    EXPECT_EQ(dialog->rows()->item(3)->text(), "Windows");
    // The first row is chosen until the user moves.
    EXPECT_EQ(dialog->selectedRow(), QStringLiteral("DP-1, 1920 \u00D7 1080"));
}

// The typing and the arrow keys all go to the filter field, not to the list, so the dialog has to
// act on Up, Down and Return while the field receives the keys.
TEST_F(PickerDialogTest, TypingFiltersAndTheArrowsAndReturnChooseTheNamedWindow)
{
    useListing(offerOf({windowOf(1, "Notes \xE2\x80\x94 draft", "Editor"), windowOf(2, "Music", "Player"),
        windowOf(3, "Notes \xE2\x80\x94 final", "Editor"), windowOf(4, "Inbox", "Mail")}));
    presentAndWait();

    type("notes");
    EXPECT_EQ(dialog->shownRows(),
        (QStringList {QStringLiteral("Notes \u2014 draft, Editor"), QStringLiteral("Notes \u2014 final, Editor")}));
    EXPECT_TRUE(dialog->list()->isRowHidden(0)) << "the screens' section goes with its last row";
    // The class is matched too, whatever the case.
    dialog->filterField()->clear();
    // type() adds to what the field holds, so it was cleared first; otherwise the search would be
    // for "notesPLAYER".
    type("PLAYER");
    EXPECT_EQ(dialog->shownRows(), QStringList {"Music, Player"});
    // Nothing matches: nothing can be chosen, and Return does nothing.
    dialog->filterField()->clear();
    type("zzz");
    EXPECT_TRUE(dialog->shownRows().isEmpty());
    EXPECT_FALSE(dialog->chooseButton()->isEnabled());
    press(Qt::Key_Return);
    // count() sums picks, cancels and failures, so 0 means that Return gave no answer of any kind.
    EXPECT_EQ(answers.count(), 0);

    dialog->filterField()->clear();
    type("notes");
    press(Qt::Key_Down);
    press(Qt::Key_Down); // stays on the last
    EXPECT_EQ(dialog->selectedRow(), QStringLiteral("Notes \u2014 final, Editor"));
    // Up goes back to the draft and Down to the final one, so Return must take the row the arrows
    // reached last, window 3, and not the first match.
    press(Qt::Key_Up);
    press(Qt::Key_Down);
    press(Qt::Key_Return);

    ASSERT_EQ(answers.picked.size(), 1u);
    // Choosing also hides the dialog, and hiding it without a choice counts as cancelling. A total
    // of 1 shows that a pick isn't followed by a cancel.
    EXPECT_EQ(answers.count(), 1);
    EXPECT_FALSE(dialog->isVisible());
    const auto& filter = *answers.picked.front();
    EXPECT_EQ(filter.style, ContentFilter::Style::window);
    EXPECT_EQ(filter.content.window, 3u);
    ASSERT_EQ(filter.includedWindows.size(), 1u);
    EXPECT_EQ(filter.includedWindows[0].title, "Notes \xE2\x80\x94 final");
    EXPECT_EQ(filter.includedWindows[0].owningApplicationID, "Editor");
    // windowOf uses the id as the frame's x, so the 3 ties this rectangle to the chosen window.
    EXPECT_EQ(filter.includedWindows[0].frame, (Rect {3, 10, 640, 400}));
}

// A click on a row moves the selection and leaves the answer to the Choose button, while a double
// click answers by itself. Both halves use the same dialog and its answers add up, so the second
// pick is picked[1].
TEST_F(PickerDialogTest, ScreensAreChosenWithTheMouseAndByDoubleClick)
{
    useListing(offerOf({windowOf(1, "Page", "Browser")}));
    presentAndWait();
    auto* list = dialog->list();
    const auto second = dialog->rows()->item(2)->index();
    list->scrollTo(second);
    // visualRect() is in the viewport's coordinates, so the click is sent to the viewport and not
    // to the list around it.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(second).center());
    EXPECT_EQ(dialog->selectedRow(), QStringLiteral("HDMI-2, 2560 \u00D7 1440"));
    QTest::mouseClick(dialog->chooseButton(), Qt::LeftButton);
    ASSERT_EQ(answers.picked.size(), 1u);
    EXPECT_EQ(answers.picked[0]->style, ContentFilter::Style::display);
    // The filter carries the screen's place on the desktop as well as its size: HDMI-2 starts at x
    // 1920, where DP-1 ends.
    EXPECT_EQ(answers.picked[0]->content, CaptureContent::forDisplay("HDMI-2", Rect {1920, 0, 2560, 1440}));

    presentAndWait();
    // Row 4 is the first window. Its index is fetched after the second presentation, as a
    // QModelIndex isn't meant to be kept while its model changes.
    const auto window = dialog->rows()->item(4)->index();
    list->scrollTo(window);
    // The rows may get their places later, through the event loop, so the click waits until the
    // middle of the row is inside the viewport. A click outside it would miss the row.
    ASSERT_TRUE(
        handleEventsUntil([&] { return list->viewport()->rect().contains(list->visualRect(window).center()); }));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(window).center());
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(window).center());
    ASSERT_EQ(answers.picked.size(), 2u);
    EXPECT_EQ(answers.picked[1]->content.window, 1u);
}

// The ways are tried in turn on one dialog, presented afresh each time, so the cancelled count
// must grow by exactly one a round. A button that cancelled and then closed with a second answer
// would show as a step of two.
TEST_F(PickerDialogTest, EveryWayOfClosingWithoutChoosingCancelsOnce)
{
    const std::vector<std::pair<const char*, std::function<void()>>> ways = {
        {"Escape", [&] { press(Qt::Key_Escape); }},
        {"Cancel", [&] { QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton); }},
        {"the window's close button", [&] { dialog->close(); }},
    };
    useListing(offerOf({windowOf(1, "Page", "Browser")}));
    for (const auto& [name, close] : ways) {
        SCOPED_TRACE(name);
        const int before = answers.cancelled;
        presentAndWait();
        close();
        EXPECT_EQ(answers.cancelled, before + 1);
        EXPECT_FALSE(dialog->isVisible());
        EXPECT_TRUE(answers.picked.empty());
    }
    // Hiding it once more answers nothing further.
    dialog->reject();
    // Three ways make three answers, and reject() on the hidden dialog must leave it at that.
    EXPECT_EQ(answers.count(), int(ways.size()));
}

TEST_F(PickerDialogTest, PresentingAgainWhileShownRaisesItWithoutASecondAnswerOrListing)
{
    // Counted inside the lister, so a second listing would show even if the dialog dropped its
    // result.
    int listings = 0;
    dialog->lister = [&](const PickerDialog::Configuration&) {
        ++listings;
        // Without windows the offer still has its two screens, so Return has a first row to choose
        // below.
        return offerOf({});
    };
    presentAndWait();
    dialog->present({});
    // Had the second present() started a listing, this would let it run and be counted before the
    // check.
    handleEventsUntil([&] { return !dialog->isListing(); });
    EXPECT_EQ(listings, 1);
    EXPECT_TRUE(dialog->isVisible());
    press(Qt::Key_Return);
    ASSERT_EQ(answers.picked.size(), 1u);
    EXPECT_EQ(answers.count(), 1);
}

TEST_F(PickerDialogTest, AListingThatCannotBeMadeAnswersFailedWithThePickersIdentity)
{
    // A display that no server answers.
    dialog->lister = [](const PickerDialog::Configuration& configuration) {
        return ContentSharingPicker::offer(configuration, ":4711");
    };
    dialog->present({});
    // The wait is for the answer itself, which is what an observer gets, and not for the listing
    // to end.
    ASSERT_TRUE(handleEventsUntil([&] { return answers.count() > 0; }));
    ASSERT_EQ(answers.failed.size(), 1u);
    EXPECT_EQ(answers.count(), 1);
    EXPECT_FALSE(dialog->isVisible());
    // The identity is a domain and a number, so the check doesn't hang on the wording of a
    // message.
    EXPECT_EQ(ErrorIdentity::of(answers.failed[0]).text(), "Brevitor.PickerError 2");

    // Any other failure of the listing is the same failure.
    dialog->lister = [](const PickerDialog::Configuration&) -> PickerDialog::Offer { throw std::runtime_error("odd"); };
    // The same dialog can be presented again after a failure. The failures add up, so the new one
    // is failed[1], and its identity is the picker's rather than that of the std::runtime_error
    // thrown above.
    dialog->present({});
    ASSERT_TRUE(handleEventsUntil([&] { return answers.failed.size() == 2; }));
    EXPECT_EQ(ErrorIdentity::of(answers.failed[1]).text(), "Brevitor.PickerError 2");
}

// Titles and class names come from other programs and can hold markup, line breaks, ill-formed
// UTF-8 or a huge length. The model must keep the whole text, even 100000 characters; cutting it
// short is left to the drawing.
TEST_F(PickerDialogTest, OtherProgramsTextIsShownAsPlainTextOnOneLine)
{
    const std::string huge(100000, 'x');
    // Each pair holds the raw bytes and the row's expected text. Markup stays literal and a
    // newline or tab becomes a space. fromUtf8 puts U+FFFD for what it can't decode, so C3 28
    // turns into that character followed by "(".
    const std::vector<std::pair<std::string, QString>> titles = {
        {"<b>bold</b> &amp; <a href='x'>link</a>", "<b>bold</b> &amp; <a href='x'>link</a>"},
        {"two\nlines\tand a tab", "two lines and a tab"},
        {"bad \xC3\x28 bytes \xFF", QString::fromUtf8("bad \xC3\x28 bytes \xFF")},
        {huge, QString::fromStdString(huge)},
    };
    std::vector<Window> windows;
    for (std::size_t at = 0; at < titles.size(); ++at)
        windows.push_back(windowOf(std::uint32_t(at + 1), titles[at].first, "Class\nName"));
    useListing(offerOf(windows));
    presentAndWait();
    for (std::size_t at = 0; at < titles.size(); ++at) {
        // Two headings and two screens come first, so titles[0] is row 4 and the ill-formed
        // titles[2] is row 6, which is checked again below.
        const auto* item = dialog->rows()->item(int(at) + 4);
        EXPECT_EQ(item->text(), titles[at].second) << at;
        EXPECT_EQ(item->data(PickerDialog::detailRole).toString(), "Class Name");
    }
    // U+00FF is what the last byte would give if it were read as Latin-1 instead of UTF-8.
    EXPECT_FALSE(dialog->rows()->item(6)->text().contains(QChar(0xFF))) << "ill-formed bytes are replaced";
    // The rows are drawn (elided) without trouble.
    saveScreenshot(*dialog, "picker-hostile-titles");
}

// The snapshots are held, so the test decides when a worker ends and can look at the dialog in
// between. It goes from a full set of workers, through two answers and a scroll to the end, to
// closing.
TEST_F(PickerDialogTest, ThumbnailsComeAFewAtATimeOnlyForRowsInViewAndClosingDropsTheRest)
{
    std::vector<Window> windows;
    for (std::uint32_t id = 1; id <= 3000; ++id)
        windows.push_back(windowOf(id, "Window " + std::to_string(id), "Many"));
    useListing(offerOf(windows));
    // Tall enough for more rows in view than are asked for at once.
    dialog->resize(520, 1000);
    presentAndWait();
    // That is 3000 windows and two screens.
    ASSERT_EQ(dialog->shownRows().size(), 3002);

    // Nothing has been answered yet, so the number running climbs to the limit and stays there.
    ASSERT_TRUE(handleEventsUntil([&] { return snapshots.running() == PickerDialog::thumbnailsAtOnce; }));
    // Events go on being handled for a while, to give a request over the limit time to turn up.
    handleEventsFor(50);
    EXPECT_EQ(snapshots.asked().size(), std::size_t(PickerDialog::thumbnailsAtOnce)) << "no more than a few at once";
    EXPECT_EQ(snapshots.largest(), 240);
    // Each answer lets the next row in view be asked for, and never one out of view.
    const auto before = dialog->thumbnailsAsked();
    snapshots.answer(1, Image::filled(240, 150, 200, 40, 40));
    snapshots.answer(2, std::nullopt); // a window that gave no picture keeps its placeholder
    ASSERT_TRUE(
        handleEventsUntil([&] { return dialog->rows()->item(4)->data(PickerDialog::thumbnailRole).isValid(); }));
    // The two answers free two places, which the next rows in view must take.
    ASSERT_TRUE(handleEventsUntil([&] { return dialog->thumbnailsAsked().size() >= 5; }));
    EXPECT_FALSE(dialog->rows()->item(5)->data(PickerDialog::thumbnailRole).isValid());
    // Ids follow the row order from 1, so an id under 40 is a row near the top of the list, which
    // hasn't been scrolled. The other 2961 windows must not have been asked for.
    for (const auto window : dialog->thumbnailsAsked())
        EXPECT_LT(window, 40u) << "only rows in view are asked for";
    const auto image = dialog->rows()->item(4)->data(PickerDialog::thumbnailRole).value<QImage>();
    EXPECT_EQ(image.size(), QSize(240, 150));
    // The mask drops the alpha. The first colour given to filled() was 200, or 0xC8, and it comes
    // out in the lowest byte, which is blue in a QRgb; the two 40s are the 0x28 bytes for red and
    // green.
    EXPECT_EQ(image.pixel(10, 10) & 0xffffff, 0x2828c8u);

    // The GUI thread goes on meanwhile: typing still filters.
    type("Window 2999");
    EXPECT_EQ(dialog->shownRows(), QStringList {"Window 2999, Many"});
    dialog->filterField()->clear();

    // Scrolled to the end, the last rows are asked for.
    ASSERT_TRUE(handleEventsUntil([&] {
        // The rows are laid out in batches, so the bottom moves until they all are.
        dialog->list()->scrollToBottom();
        // asked() returns a copy, so the loop can call answer(), which locks the same mutex,
        // without a deadlock. Answering whatever was asked frees the workers; held ones would keep
        // their places, and the last rows might never get a turn.
        for (const auto window : snapshots.asked())
            snapshots.answer(window, std::nullopt);
        const auto& asked = dialog->thumbnailsAsked();
        return std::ranges::find(asked, 3000u) != asked.end();
    }));
    // peak() keeps the highest number seen during the whole test, so it catches a moment over the
    // limit that running() would miss.
    EXPECT_LE(snapshots.peak(), PickerDialog::thumbnailsAtOnce);

    // Closing stops the workers still waiting for a picture, and their late answers are dropped.
    press(Qt::Key_Escape);
    // The dialog counts no workers as soon as it closes, but they leave their wait on their own
    // threads once the stop reaches them, so the held side has to be waited for.
    EXPECT_EQ(dialog->thumbnailsRunning(), 0);
    ASSERT_TRUE(handleEventsUntil([&] { return snapshots.running() == 0; }));
    EXPECT_EQ(answers.cancelled, 1);
}

TEST_F(PickerDialogTest, TheRowsAndTheFilterFieldHaveAccessibleNames)
{
    useListing(offerOf({windowOf(1, "Page", "Browser")}));
    presentAndWait();
    EXPECT_EQ(dialog->filterField()->accessibleName(), "Type to filter");
    auto* list = QAccessible::queryAccessibleInterface(dialog->list());
    ASSERT_NE(list, nullptr);
    // The names are gathered from the list's accessible children, as a screen reader would meet
    // them, and are printed when one is missing.
    QStringList names;
    for (int at = 0; at < list->childCount(); ++at)
        if (auto* child = list->child(at)) names << child->text(QAccessible::Name);
    EXPECT_TRUE(names.contains(QStringLiteral("DP-1, 1920 \u00D7 1080"))) << names.join(" | ").toStdString();
    EXPECT_TRUE(names.contains("Page, Browser")) << names.join(" | ").toStdString();
    EXPECT_EQ(QAccessible::queryAccessibleInterface(dialog->chooseButton())->text(QAccessible::Name), "Choose");
    EXPECT_EQ(QAccessible::queryAccessibleInterface(dialog->cancelButton())->text(QAccessible::Name), "Cancel");
}

TEST_F(PickerDialogTest, Screenshots)
{
    std::vector<Window> windows = {windowOf(1, "Quarterly review \xE2\x80\x94 Slides", "Presenter"),
        windowOf(2, "Team call", "Meetings"), windowOf(3, std::nullopt, "Terminal"),
        windowOf(4, "A very long title of a page that no row could ever show in full, so it is cut short", "Browser")};
    useListing(offerOf(windows));
    for (const auto& look : looks()) {
        PaletteForTest palette(look.palette);
        presentAndWait();
        // Window 3 gets no answer, so its row is pictured with the placeholder. The answers stay
        // in the fixture, so later looks find them ready.
        snapshots.answer(1, Image::filled(240, 135, 180, 90, 30));
        snapshots.answer(2, Image::filled(240, 150, 60, 160, 60));
        snapshots.answer(4, Image::filled(240, 160, 230, 230, 230));
        // Row 7 is window 4, the last one answered.
        handleEventsUntil([&] { return dialog->rows()->item(7)->data(PickerDialog::thumbnailRole).isValid(); });
        press(Qt::Key_Down);
        saveScreenshot(*dialog, "picker-" + look.name);
        // Closed before the lister is changed, since present() on a shown dialog raises it without
        // listing again.
        dialog->reject();

        // This offer has neither screens nor windows, unlike offerOf({}), which still has two
        // screens.
        dialog->lister = [](const PickerDialog::Configuration&) { return PickerDialog::Offer {}; };
        presentAndWait();
        saveScreenshot(*dialog, "picker-empty-" + look.name);
        dialog->reject();
        useListing(offerOf(windows));
    }
}

// The service that the controller presents: its dialog's answers reach the picker's observers.
TEST(PickerService, PresentsItsOneDialogUnderThePickersConfigurationAndRelaysTheAnswers)
{
    const auto service = std::make_shared<PickerService>();
    std::vector<PickerDialog::Configuration> seen;
    // prepare is handed the service's dialog before it lists, which lets the test put in its own
    // lister and note the configuration that arrives there.
    service->prepare = [&](PickerDialog& dialog) {
        dialog.lister = [&](const PickerDialog::Configuration& configuration) {
            seen.push_back(configuration);
            return offerOf({windowOf(9, "Page", "Browser")});
        };
        dialog.snapshot = {};
    };
    std::vector<std::uint32_t> picked;
    int cancelled = 0;
    // The callbacks are for a pick, a cancel and a failure, in that order. A failure is ignored
    // here and would show as a missing pick.
    service->add(std::make_shared<PickerObserver>(
        [&](std::shared_ptr<const ContentFilter> filter) { picked.push_back(filter->content.window); },
        [&] { ++cancelled; }, [](std::exception_ptr) {}));
    service->setDefaultConfiguration({{"Glanceway"}, true});

    // From another thread, as a system picker may be asked.
    std::thread([&] { service->present(); }).join();
    // The GUI thread was blocked in join() while present() ran, so that call can't have waited for
    // it. The dialog may not exist until events are handled here, hence the null check before
    // isListing().
    ASSERT_TRUE(handleEventsUntil([&] { return service->dialog() && !service->dialog()->isListing(); }));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen.front(), (PickerDialog::Configuration {{"Glanceway"}, true}));
    auto* dialog = service->dialog();
    QTest::keyClicks(dialog->filterField(), "page");
    QTest::keyClick(dialog->filterField(), Qt::Key_Return);
    EXPECT_EQ(picked, std::vector<std::uint32_t> {9});

    service->present();
    ASSERT_TRUE(handleEventsUntil([&] { return !dialog->isListing(); }));
    // The pointer from the first presentation is compared, so a dialog made anew for the second
    // one would fail here.
    EXPECT_EQ(service->dialog(), dialog) << "one dialog";
    QTest::keyClick(dialog->filterField(), Qt::Key_Escape);
    EXPECT_EQ(cancelled, 1);
}

} // namespace
