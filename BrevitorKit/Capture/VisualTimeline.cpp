/*
 * Picks subsets of a finished timeline's moments and removes its folders from disk. The selections
 * return copies in the order of the moments, and the deletions leave the timeline's own fields
 * unchanged, so the paths stay set after their folders are gone.
 */
#include "BrevitorKit/Capture/VisualTimeline.h"

#include <system_error>

namespace BrevitorKit {

namespace {

// A link in the folder's place is unlinked; remove_all never descends into links.
void removeFolder(const std::filesystem::path& folder)
{
    // An empty path means there is no folder, so nothing is touched.
    if (folder.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

} // namespace

std::vector<VisualMoment> VisualTimeline::described() const
{
    std::vector<VisualMoment> chosen;
    for (const auto& moment : moments)
        if (moment.use == FrameDecision::Use::describe) chosen.push_back(moment);
    return chosen;
}

std::vector<VisualMoment> VisualTimeline::textMoments() const
{
    std::vector<VisualMoment> chosen;
    for (const auto& moment : moments)
        if (!moment.text.empty()) chosen.push_back(moment);
    return chosen;
}

void VisualTimeline::deleteFrames() const { removeFolder(folder); }

void VisualTimeline::deletePictures() const
{
    if (picturesFolder) removeFolder(*picturesFolder);
}

void VisualTimeline::deleteFiles() const
{
    deleteFrames();
    deletePictures();
}

} // namespace BrevitorKit
