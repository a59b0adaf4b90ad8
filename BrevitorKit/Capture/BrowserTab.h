#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace BrevitorKit {

// One tab of a browser window, as the browser's listing script gives it.
struct BrowserTab {
    // Its position in the window for the Safari family, the browser's own tab id for the Chromium family.
    std::string id;
    std::string title;
    std::string url;

    bool operator==(const BrowserTab&) const = default;
};

} // namespace BrevitorKit

template <> struct std::hash<BrevitorKit::BrowserTab> {
    std::size_t operator()(const BrevitorKit::BrowserTab& tab) const noexcept;
};
