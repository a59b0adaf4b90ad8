// The picker dialog over the X server's real listing, with windows of another process: on the
// bare test display, and once more (the PickerDialog@wm run) on a display that openbox manages.
#include "PickerFixture.h"

#include "Brevitor/Controller/RecordModelFixture.h"
#include "Brevitor/Record/PickerService.h"
#include "Brevitor/Record/RecordView.h"

#include "Brevitor/Controller/RecordModel.h"
#include "BrevitorKit/Capture/CaptureSession.h"
#include "BrevitorKit/Platform/X11/X11Content.h"
#include "BrevitorKit/Platform/X11/X11ShareableContent.h"
#include "support/CaptureServices.h"
#include "support/HelperWindows.h"
#include "support/X11TestWindow.h"

#include <QPushButton>
#include <QStandardItemModel>

#include <cstdlib>

using namespace Brevitor;
using namespace Brevitor::Testing;
using namespace BrevitorKit;
using BrevitorKit::Testing::HelperWindows;

namespace {

class PickerDialogRealTest : public PickerDialogTest {
protected:
    PickerDialogRealTest() { configuration.excludedApplicationIDs = {RecordModel::ownApplicationID()}; }

    // Waits until the listing has every one of the helper's windows: a window manager takes
    // them in a moment after they are mapped.
    bool listed(const HelperWindows& helpers)
    {
        return handleEventsUntil([&] {
            const auto offer = ContentSharingPicker::offer(configuration);
            return std::ranges::all_of(helpers.ids(), [&](std::uint32_t id) {
                return std::ranges::find(offer.windows, id, &Window::id) != offer.windows.end();
            });
        });
    }

    static bool managed() { return std::getenv("BREVITOR_EXPECTS_WINDOW_MANAGER") != nullptr; }

    PickerDialog::Configuration configuration;
};

TEST_F(PickerDialogRealTest, HelperWindowsAreListedAndOneIsChosenByTypingWhileOurOwnWindowsStayOut)
{
    BREVITOR_REQUIRE_SERVICE(BrevitorKit::Testing::missingXServer());
    if (managed()) {
        ASSERT_TRUE(handleEventsUntil([] { return X11ShareableContent::list().fromWindowManager; }))
            << "openbox does not manage the display";
    }
    QWidget own;
    own.setWindowTitle("Glanceway own window");
    own.resize(200, 100);
    own.show();
    HelperWindows helpers({{"Helper notes", "helper-notes", "Helper-notes", 40, 40, 300, 200},
        {"Helper player", "helper-player", "Helper-player", 360, 40, 300, 200}});
    ASSERT_TRUE(listed(helpers));

    dialog->present(configuration);
    ASSERT_TRUE(handleEventsUntil([&] { return !dialog->isListing(); }));
    ASSERT_TRUE(answers.failed.empty());
    const auto rows = dialog->shownRows();
    EXPECT_TRUE(rows.contains("Helper notes, Helper-notes")) << rows.join(" | ").toStdString();
    EXPECT_TRUE(rows.contains("Helper player, Helper-player"));
    for (const auto& row : rows)
        EXPECT_FALSE(row.contains("Glanceway own window") || row.contains(PickerDialog::titleText))
            << row.toStdString();
    // Every screen of the server is offered, with its size.
    for (const auto& display : X11Content::displays())
        EXPECT_TRUE(rows.contains(PickerDialog::oneLine(display.monitor) + ", " + PickerDialog::sizeOf(display)));

    type("helper pl");
    EXPECT_EQ(dialog->shownRows(), QStringList {"Helper player, Helper-player"});
    press(Qt::Key_Return);
    ASSERT_EQ(answers.picked.size(), 1u);
    const auto& filter = *answers.picked[0];
    EXPECT_EQ(filter.content.window, helpers.ids()[1]);
    EXPECT_EQ(filter.includedWindows[0].title, "Helper player");
    EXPECT_EQ(filter.includedWindows[0].owningApplicationID, "Helper-player");
    EXPECT_EQ(filter.includedWindows[0].processID, helpers.processID());
    EXPECT_EQ(filter.content.size(), (Size {300, 200}));
}

TEST_F(PickerDialogRealTest, AWindowGoneAfterTheListingKeepsItsPlaceholderAndCanStillBePicked)
{
    BREVITOR_REQUIRE_SERVICE(BrevitorKit::Testing::missingXServer());
    HelperWindows helpers({{"Helper leaving", "helper-leaving", "Helper-leaving", 40, 40, 200, 150},
        {"Helper staying", "helper-staying", "Helper-staying", 300, 40, 200, 150}});
    ASSERT_TRUE(listed(helpers));
    dialog->snapshot = snapshots.function();
    dialog->present(configuration);
    ASSERT_TRUE(handleEventsUntil([&] { return !dialog->isListing(); }));
    type("helper leaving");
    ASSERT_EQ(dialog->shownRows(), QStringList {"Helper leaving, Helper-leaving"});
    helpers.end();

    // Its real snapshot now finds no window, and the row keeps its placeholder.
    const auto leaving = helpers.ids()[0];
    ASSERT_TRUE(handleEventsUntil([&] { return !snapshots.asked().empty(); }));
    std::optional<Image> picture;
    try {
        picture = CaptureSession::snapshot(CaptureContent::forWindow(leaving, {200, 150}), 240, 1.5);
    } catch (const std::exception&) {
    }
    EXPECT_FALSE(picture);
    snapshots.answer(leaving, std::move(picture));
    snapshots.answer(helpers.ids()[1], std::nullopt);
    ASSERT_TRUE(handleEventsUntil([&] { return dialog->thumbnailsRunning() == 0; }));
    EXPECT_FALSE(dialog->rows()->findItems("Helper leaving").front()->data(PickerDialog::thumbnailRole).isValid());

    // Picked all the same: the recording's start then says there is nothing to record.
    press(Qt::Key_Return);
    ASSERT_EQ(answers.picked.size(), 1u);
    EXPECT_EQ(answers.picked[0]->content.window, leaving);
}

TEST_F(PickerDialogRealTest, RealThumbnailsShowTheWindowsPicture)
{
    BREVITOR_REQUIRE_SERVICE(BrevitorKit::Testing::missingXServer());
    HelperWindows helpers({{"Helper coloured", "helper-coloured", "Helper-coloured", 40, 40, 320, 200}});
    ASSERT_TRUE(listed(helpers));
    dialog->present(configuration);
    ASSERT_TRUE(handleEventsUntil([&] { return !dialog->isListing(); }));
    type("helper coloured");
    auto* row = dialog->rows()->findItems("Helper coloured").front();
    ASSERT_TRUE(handleEventsUntil([&] { return row->data(PickerDialog::thumbnailRole).isValid(); }));
    const auto image = row->data(PickerDialog::thumbnailRole).value<QImage>();
    // At most 240 on its longer side (a window manager may have sized the window its own way).
    EXPECT_LE(std::max(image.width(), image.height()), 240) << image.width() << "x" << image.height();
    EXPECT_FALSE(image.isNull());
    // The helper fills its first window with this colour.
    EXPECT_EQ(image.pixel(image.width() / 2, image.height() / 2) & 0xffffff, 0x5080e0u);
    dialog->reject();
}

// The whole road over the real layers: the record view's button, the model's choice, the
// dialog over the real listing, a pick by keys, and the model ready with the window's snapshot.
class PickerDialogRecordTest : public RecordModelTest {
protected:
    PickerDialogRecordTest()
    {
        makeModel();
        model->makeLiveTranscriber = {};
        model->onProblem
            = [this](const std::string& code, const std::optional<std::string>&) { problems.push_back(code); };
    }
    ~PickerDialogRecordTest() override
    {
        model.reset();
        ContentSharingPicker::setShared(nullptr);
    }

    std::shared_ptr<PickerService> service = PickerService::install();
    std::vector<std::string> problems;
};

TEST_F(PickerDialogRecordTest, ChoosingInTheViewPicksARealWindowAndTheModelIsReadyWithItsSnapshot)
{
    BREVITOR_REQUIRE_SERVICE(BrevitorKit::Testing::missingXServer());
    HelperWindows helpers({{"Helper choose me", "helper-choose", "Helper-choose", 80, 60, 320, 240}});
    PickerDialog::Configuration configuration {{RecordModel::ownApplicationID()}, true};
    ASSERT_TRUE(handleEventsUntil([&] {
        const auto offer = ContentSharingPicker::offer(configuration);
        return std::ranges::find(offer.windows, helpers.ids()[0], &Window::id) != offer.windows.end();
    }));
    RecordView view(*model);
    view.show();
    QTest::mouseClick(view.chooseButton(), Qt::LeftButton);
    ASSERT_TRUE(handleEventsUntil([&] { return service->dialog() && !service->dialog()->isListing(); }));
    auto* dialog = service->dialog();
    // The keys go to the dialog once it is the active window, as a user's do.
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
    QTest::keyClicks(dialog->filterField(), "choose me");
    QTest::keyClick(dialog->filterField(), Qt::Key_Return);

    ASSERT_TRUE(handleEventsUntil([&] { return model->phase() == Phase::ready && model->preview(); }))
        << (problems.empty() ? "no pick" : problems.front());
    EXPECT_EQ(model->filter()->content.window, helpers.ids()[0]);
    EXPECT_EQ(model->sourceName(), "A window");
    // The helper fills its first window with this colour.
    EXPECT_EQ(BrevitorKit::Testing::colourAt(*model->preview(), 160, 120), 0x5080e0u);
    EXPECT_EQ(view.currentLayout(), view.layoutFor(Phase::ready));
    EXPECT_TRUE(view.readyPreview()->property("hasPicture").toBool());
}

} // namespace
