// Choosing a window of another process from the X server's real listing, its preview, and the
// recording of it, under the test display and sound server.
#include "RecordModelFixture.h"

#include "Brevitor/Controller/ContentSharingPicker.h"
#include "support/CaptureServices.h"
#include "support/HelperWindows.h"
#include "support/X11TestWindow.h"

#include <cstdlib>
#include <thread>

using namespace Brevitor;
using namespace Brevitor::Testing;
using namespace BrevitorKit;
using BrevitorKit::Testing::HelperWindows;

namespace {

// Stands for the picker dialog: lists what it may offer, on a thread of its own, and picks the
// window with that title.
class ListingPicker final : public ContentSharingPicker {
public:
    explicit ListingPicker(std::string title)
        : title_(std::move(title))
    {
    }
    // The thread uses this object and its title, and a std::thread destroyed while joinable ends
    // the program, so the listing is waited for here.
    ~ListingPicker() override
    {
        if (lister_.joinable()) lister_.join();
    }

    void present() override
    {
        // Assigning to a thread that is still joinable would end the program, so a second call
        // first waits for the earlier listing.
        if (lister_.joinable()) lister_.join();
        lister_ = std::thread([this] {
            try {
                const auto offer = ContentSharingPicker::offer(defaultConfiguration());
                for (const auto& window : offer.windows) {
                    if (window.title == title_) {
                        // The first window with the title wins, and the return keeps the cancel
                        // below from being reported as well: one listing gives one answer.
                        reportPicked(X11ShareableContent::filter(window));
                        return;
                    }
                }
                reportCancelled();
            } catch (...) {
                // An exception that left the thread's function would end the whole program, so it
                // is handed on as the picker's failure.
                reportFailed(std::current_exception());
            }
        });
    }

private:
    std::string title_;
    std::thread lister_;
};

class ChoosingRealTest : public RecordModelTest {
protected:
    ChoosingRealTest()
    {
        ::setenv("XDG_CACHE_HOME", (folder.path() / "cache").c_str(), 1);
        // The picker is a member with an initialiser, so it exists before this body runs and is
        // the shared one before the model is made.
        ContentSharingPicker::setShared(picker);
        makeModel();
        // An empty function leaves the model with nothing to make a live transcriber with.
        model->makeLiveTranscriber = {};
        model->onReady = [this] { ++readies; };
        model->onProblem
            = [this](const std::string& code, const std::optional<std::string>&) { problems.push_back(code); };
    }
    ~ChoosingRealTest() override
    {
        // The model's callbacks write to members of this class, which are destroyed before the
        // base class's, so it is let go while they still exist.
        model.reset();
        ContentSharingPicker::setShared(nullptr);
        ::unsetenv("XDG_CACHE_HOME");
    }

    // Names both the helper's window and the one to pick. The escaped bytes are UTF-8 outside
    // ASCII, so the pick succeeds only if the title comes through the listing unchanged.
    static constexpr const char* title = "Glanceway test page \xE2\x80\x94 choose me";
    std::shared_ptr<ListingPicker> picker = std::make_shared<ListingPicker>(title);
    int readies = 0;
    std::vector<std::string> problems;
};

TEST_F(ChoosingRealTest, HelperWindowPickedFromTheListingIsReadyWithItsPreviewAndRecords)
{
    BREVITOR_REQUIRE_SERVICE(BrevitorKit::Testing::missingXServer());
    BREVITOR_REQUIRE_SERVICE(BrevitorKit::Testing::missingSoundServer());
    HelperWindows helpers({{title, "helper-page", "Helper-page", 60, 60, 320, 240}});

    model->choose();
    // The phase can be ready before the preview has arrived, so both are waited for. If that
    // fails, the first problem code tells why.
    ASSERT_TRUE(handleEventsUntil([&] { return model->phase() == Phase::ready && model->preview(); }))
        << (problems.empty() ? "no pick" : problems.front());
    EXPECT_EQ(readies, 1);
    EXPECT_EQ(model->sourceName(), "A window");
    const auto& filter = *model->filter();
    EXPECT_EQ(filter.content.window, helpers.ids().front());
    ASSERT_EQ(filter.includedWindows.size(), 1u);
    EXPECT_EQ(filter.includedWindows[0].owningApplicationID, "Helper-page");
    EXPECT_EQ(filter.includedWindows[0].processID, helpers.processID());
    EXPECT_EQ(filter.includedWindows[0].frame, (Rect {60, 60, 320, 240}));
    // The helper fills its first window with this colour.
    const auto& preview = *model->preview();
    // The preview has one pixel for each pixel of the 320 by 240 window, so 160, 120 is its
    // middle, well away from the edges.
    EXPECT_EQ(preview.size(), (PixelSize {320, 240}));
    EXPECT_EQ(BrevitorKit::Testing::colourAt(preview, 160, 120), 0x5080e0u);

    model->start();
    ASSERT_EQ(model->phase(), Phase::recording);
    // Three frames show that the capture goes on after its first picture.
    ASSERT_TRUE(handleEventsUntil([&] { return model->stats().frames() >= 3; }));
    model->stop();
    ASSERT_TRUE(handleEventsUntil([&] { return model->phase() != Phase::finishing; }, 60000));
    EXPECT_TRUE(problems.empty());
}

TEST_F(ChoosingRealTest, WindowGoneBetweenThePickAndTheStartFailsWithNothingToRecord)
{
    BREVITOR_REQUIRE_SERVICE(BrevitorKit::Testing::missingXServer());
    HelperWindows helpers({{title, "helper-page", "Helper-page", 60, 60, 200, 150}});
    model->choose();
    // Waiting for the preview too means its snapshot is over before the window goes away, so the
    // failure below belongs to the start alone.
    ASSERT_TRUE(handleEventsUntil([&] { return model->phase() == Phase::ready && model->preview(); }));
    helpers.end();

    model->start();
    // The model may already be in the recording phase when the window turns out to be missing, so
    // the test waits for it to leave that phase and then expects the pick to be ready again.
    ASSERT_TRUE(handleEventsUntil([&] { return model->phase() != Phase::recording; }));
    EXPECT_EQ(model->phase(), Phase::ready);
    EXPECT_EQ(model->notice(),
        Notice::failed("Couldn't start recording because there's nothing to record there any more. Pick the "
                       "window or screen again."));
    EXPECT_EQ(problems, (std::vector<std::string> {"recording_start_failed"}));
}

} // namespace
