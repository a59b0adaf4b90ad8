#pragma once

#include "BrevitorKit/Capture/BrowserTab.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace BrevitorKit {

// One browser window as the listing script gives it.
struct BrowserWindow {
    // Screen points, origin at the top left of the main display: the space of a picked window's frame.
    struct Bounds {
        std::int64_t left = 0;
        std::int64_t top = 0;
        std::int64_t right = 0;
        std::int64_t bottom = 0;

        bool operator==(const Bounds&) const = default;
    };

    std::string id;
    Bounds bounds;
    std::string name;
    std::vector<BrowserTab> tabs;
    // The id of the tab in front; present only when one of `tabs` has exactly that id.
    std::optional<std::string> showing;

    bool operator==(const BrowserWindow&) const = default;
};

} // namespace BrevitorKit
