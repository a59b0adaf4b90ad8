// The picker seam: the stand-in shared until a picker is installed, its observers, and what it
// may offer of the X server's real listing.
#include "Brevitor/Controller/ContentSharingPicker.h"

#include "BrevitorKit/Common/ErrorIdentity.h"
#include "support/HelperWindows.h"
#include "support/X11TestWindow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

using namespace Brevitor;
using namespace BrevitorKit;
using namespace BrevitorKit::Testing;

namespace {

// Searches by window id through a projection, so no Window has to be built for the comparison.
bool offers(const ContentSharingPicker::Offer& offer, std::uint32_t id)
{
    return std::ranges::find(offer.windows, id, &X11ShareableContent::Window::id) != offer.windows.end();
}

TEST(ContentSharingPicker, StandInReportsThatNoPickerIsInstalled)
{
    ContentSharingPicker::setShared(nullptr);
    const auto picker = ContentSharingPicker::shared();
    std::vector<std::exception_ptr> failures;
    int others = 0;
    const auto observer = std::make_shared<PickerObserver>([&](std::shared_ptr<const ContentFilter>) { ++others; },
        [&] { ++others; }, [&](std::exception_ptr error) { failures.push_back(error); });
    picker->add(observer);
    picker->add(observer);
    picker->present();
    // Stops the test here if nothing was reported, since front() on an empty vector is undefined.
    ASSERT_EQ(failures.size(), 1u) << "one observer, added twice, told once";
    EXPECT_EQ(others, 0);
    try {
        // The failure travels as an exception_ptr, and rethrowing it is the way to reach its type
        // and text.
        std::rethrow_exception(failures.front());
    } catch (const PickerError& error) {
        EXPECT_STREQ(error.what(), "no picker is installed");
        EXPECT_EQ(ErrorIdentity::of(error).text(), "Brevitor.PickerError 1");
    }

    // An installed picker is shared until another replaces it.
    const auto installed = std::make_shared<ContentSharingPicker>();
    ContentSharingPicker::setShared(installed);
    EXPECT_EQ(ContentSharingPicker::shared(), installed);
    ContentSharingPicker::setShared(nullptr);
    EXPECT_NE(ContentSharingPicker::shared(), installed);
}

TEST(ContentSharingPicker, OfferLeavesOutExcludedClassesAndThisProcess)
{
    BREVITOR_REQUIRE_SERVICE(missingXServer());
    HelperWindows helpers({{"Offered", "helper-offered", "Helper-offered", 20, 20, 120, 90},
        {"Excluded", "helper-excluded", "Helper-excluded", 160, 20, 120, 90}});
    // Excludes by window class, the third text of a helper window, not by title.
    const ContentSharingPicker::Configuration configuration {{"Helper-excluded"}, true};

    const auto offer = ContentSharingPicker::offer(configuration);
    EXPECT_TRUE(offers(offer, helpers.ids()[0]));
    EXPECT_FALSE(offers(offer, helpers.ids()[1]));
    EXPECT_FALSE(offer.displays.empty());

    // Seen from the helper's process, its windows are its own.
    const auto asHelper = ContentSharingPicker::offer({}, {}, helpers.processID());
    EXPECT_FALSE(offers(asHelper, helpers.ids()[0]));
    EXPECT_FALSE(offers(asHelper, helpers.ids()[1]));
}

TEST(ContentSharingPicker, OfferWithoutAnXServerFailsWithAPickerError)
{
    try {
        // Names a display number on which no server is expected, so the outcome doesn't depend on
        // the display the tests run on.
        ContentSharingPicker::offer({}, ":4711");
        FAIL() << "offered without a server";
    } catch (const PickerError& error) {
        EXPECT_EQ(error.code(), PickerError::Code::listingFailed);
        EXPECT_EQ(ErrorIdentity::of(error).text(), "Brevitor.PickerError 2");
        EXPECT_STREQ(error.what(), "No X server could be reached.");
    }
}

} // namespace
