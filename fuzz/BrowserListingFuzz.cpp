// A browser's window listing, read and matched against a picked frame: every window's showing tab
// is one of its tabs, and what comes out is no larger than what went in.
#include "FuzzInput.h"

#include "BrevitorKit/Capture/BrowserTabs.h"

#include <algorithm>
#include <cstring>

using namespace BrevitorKit;

namespace {

double number(FuzzInput& input)
{
    // Eight raw bytes, so NaN, infinities and huge values come up as often as ordinary frames.
    std::uint64_t bits = 0;
    for (int index = 0; index < 8; ++index)
        bits = bits << 8 | input.byte();
    double value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzInput input(data, size);
    const bool smallFrame = input.byte() & 1;
    Rect frame;
    if (smallFrame) {
        frame = {double(std::int8_t(input.byte())), double(std::int8_t(input.byte())), double(input.byte()),
            double(input.byte())};
    } else {
        frame = {number(input), number(input), number(input), number(input)};
    }
    const auto titleText = input.text();
    const std::optional<std::string> title
        = titleText.empty() ? std::nullopt : std::optional<std::string>(std::string(titleText.substr(1)));
    const auto listing = input.rest();

    const auto windows = BrowserTabs::parseWindows(listing);
    const auto records = static_cast<std::size_t>(std::count(listing.begin(), listing.end(), '\x1e')) + 1;
    std::size_t tabs = 0;
    std::size_t bytes = 0;
    for (const auto& window : windows) {
        tabs += window.tabs.size();
        bytes += window.id.size() + window.name.size();
        for (const auto& tab : window.tabs)
            bytes += tab.id.size() + tab.title.size() + tab.url.size();
        if (window.showing) {
            FUZZ_CHECK(std::any_of(window.tabs.begin(), window.tabs.end(),
                [&](const BrowserTab& tab) { return tab.id == *window.showing; }));
        }
    }
    // Each window and tab is a record of its own, and each byte of a field came from the listing.
    FUZZ_CHECK(windows.size() + tabs <= records);
    FUZZ_CHECK(bytes <= listing.size());

    if (const auto matched = BrowserTabs::match(windows, frame, title))
        FUZZ_CHECK(std::find(windows.begin(), windows.end(), *matched) != windows.end());
    else
        FUZZ_CHECK(windows.size() != 1);
    return 0;
}
