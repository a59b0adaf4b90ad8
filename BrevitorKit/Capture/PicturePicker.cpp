/*
 * Thins a list of screen pictures: text pictures pass straight through, while the others are
 * grouped by chapter and give up only their longest-shown few. An overall cap then applies to both
 * kinds together, and the survivors are put back in time order.
 */
#include "BrevitorKit/Capture/PicturePicker.h"

namespace BrevitorKit::PicturePicker {

namespace {

// A negative number cast directly would become a huge size, lifting the limit instead of closing
// it.
std::size_t count(std::int64_t number) { return number < 0 ? 0 : static_cast<std::size_t>(number); }

bool longer(const ScreenPicture& a, const ScreenPicture& b) { return Detail::earlier(b.seconds, a.seconds); }

} // namespace

std::size_t chapter(double time, const std::vector<double>& ascendingStarts)
{
    // Searched from the latest start back: with starts 0, 10 and 20, a time of 9.6 reaches to 10.1
    // and gives index 1.
    for (std::size_t index = ascendingStarts.size(); index > 0; --index)
        if (ascendingStarts[index - 1] <= time + chapterLead) return index - 1;
    return 0;
}

std::vector<ScreenPicture> choose(const std::vector<ScreenPicture>& pictures, const std::vector<double>& chapterStarts,
    std::int64_t perChapter, std::int64_t maximum)
{
    std::vector<double> starts = chapterStarts;
    std::stable_sort(starts.begin(), starts.end(), Detail::earlier);

    std::vector<ScreenPicture> chosen;
    // Chapter groups are visited in chapter order.
    std::map<std::size_t, std::vector<ScreenPicture>> others;
    for (const auto& picture : pictures) {
        if (picture.isText)
            chosen.push_back(picture);
        else
            others[chapter(picture.time, starts)].push_back(picture);
    }
    for (auto& [index, group] : others) {
        std::stable_sort(group.begin(), group.end(), longer);
        const std::size_t taken = std::min(group.size(), count(perChapter));
        chosen.insert(chosen.end(), group.begin(), group.begin() + static_cast<std::ptrdiff_t>(taken));
    }
    // Text pictures were added first, so on equal durations the stable sort keeps them ahead at
    // the cut.
    if (chosen.size() > count(maximum)) {
        std::stable_sort(chosen.begin(), chosen.end(), longer);
        chosen.resize(count(maximum));
    }
    std::stable_sort(chosen.begin(), chosen.end(),
        [](const ScreenPicture& a, const ScreenPicture& b) { return Detail::earlier(a.time, b.time); });
    return chosen;
}

} // namespace BrevitorKit::PicturePicker
