#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <utility>
#include <vector>

namespace BrevitorKit {

// Holds the newest captured items of a browser window until the chosen tab has been showing at
// two checks in a row; items held while it was not confirmed are dropped, never delayed. It never
// holds more than `limit` items, so a long time on another tab costs no memory; a limit of 0 or
// below holds nothing.
template <class Item> struct TabGate {
    std::deque<Item> held; // oldest first
    bool lastShowing = false;
    std::int64_t limit = 0;

    explicit TabGate(std::int64_t limit)
        : limit(limit)
    {
    }

    bool isShowing() const { return lastShowing; }

    void hold(Item item)
    {
        if (limit <= 0) return;
        held.push_back(std::move(item));
        while (held.size() > static_cast<std::uint64_t>(limit))
            held.pop_front();
    }

    // The items to use now, oldest first: all held when the tab shows at this check and showed at
    // the one before, else none. Either way the gate is emptied.
    std::vector<Item> checked(bool showing)
    {
        std::vector<Item> released;
        if (showing && lastShowing) {
            released.reserve(held.size());
            for (auto& item : held)
                released.push_back(std::move(item));
        }
        held.clear();
        lastShowing = showing;
        return released;
    }
};

} // namespace BrevitorKit
