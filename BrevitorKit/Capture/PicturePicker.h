#pragma once

#include "BrevitorKit/Capture/ScreenPicture.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <map>
#include <numeric>
#include <vector>

// Which screen pictures a history entry keeps, and under which chapter of its summary a timed
// item goes.
namespace BrevitorKit::PicturePicker {

inline constexpr std::int64_t picturesPerChapter = 2;
inline constexpr std::int64_t maxPictures = 150;
// A picture taken this little before a chapter begins counts for that chapter.
inline constexpr double chapterLead = 0.5;

// Every text picture and the `perChapter` longest-shown other pictures of each chapter; when
// that is more than `maximum`, the longest-shown `maximum` of them, text pictures competing
// alike. In time order. Negative counts read as 0. The starts may come in any order.
std::vector<ScreenPicture> choose(const std::vector<ScreenPicture>& pictures, const std::vector<double>& chapterStarts,
    std::int64_t perChapter = picturesPerChapter, std::int64_t maximum = maxPictures);

// The index of the last start at most chapterLead after the time, in ascending starts; 0 when
// none is, or there are no starts.
std::size_t chapter(double time, const std::vector<double>& ascendingStarts);

namespace Detail {
// Earlier first; a number that is not one goes last.
inline bool earlier(double a, double b) { return a < b || (std::isnan(b) && !std::isnan(a)); }
} // namespace Detail

// The items under the position, in the given starts, of their chapter: the latest start at
// most chapterLead after the item's time, else the earliest start. Items keep their order;
// a chapter without items has no key; no starts place nothing.
template <class Item, class Time>
std::map<std::size_t, std::vector<Item>> byChapter(const std::vector<Item>& items, Time time, const std::vector<double>& starts)
{
    std::map<std::size_t, std::vector<Item>> placed;
    if (starts.empty()) return placed;
    std::vector<std::size_t> order(starts.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
        [&](std::size_t a, std::size_t b) { return Detail::earlier(starts[a], starts[b]); });
    for (const Item& item : items) {
        const double limit = static_cast<double>(time(item)) + chapterLead;
        std::size_t position = order.front();
        for (auto pair = order.rbegin(); pair != order.rend(); ++pair) {
            if (starts[*pair] <= limit) {
                position = *pair;
                break;
            }
        }
        placed[position].push_back(item);
    }
    return placed;
}

} // namespace BrevitorKit::PicturePicker
