/*
 * Scales BGRA images into a buffer of the caller's through libswscale. Contexts are kept per pair
 * of sizes and ordered by last use, so repeated sizes skip the setup. Calls on one scaler must not
 * overlap, as they share that list without a lock.
 */
#include "BrevitorKit/Platform/Imaging/ImageScaler.h"

extern "C" {
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

#include <climits>
#include <mutex>

namespace BrevitorKit {

namespace {
// A capture uses three pairs at once (frame, area, copy); a few more absorb size changes.
constexpr std::size_t keptContexts = 6;
} // namespace

ImageScaler::~ImageScaler()
{
    for (auto& entry : contexts_)
        sws_freeContext(entry.context);
}

SwsContext* ImageScaler::context(int sourceWidth, int sourceHeight, int width, int height)
{
    for (auto entry = contexts_.begin(); entry != contexts_.end(); ++entry)
        if (entry->sourceWidth == sourceWidth && entry->sourceHeight == sourceHeight && entry->width == width
            && entry->height == height) {
            // Copied first, as erasing ends the iterator. Moving it to the back leaves the least
            // recently used entry in front.
            const auto found = *entry;
            contexts_.erase(entry);
            contexts_.push_back(found);
            return found.context;
        }
    static std::once_flag quiet;
    // Its notes (unaligned rows and the like) are not for the user's terminal.
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });
    auto* made = sws_getContext(sourceWidth, sourceHeight, AV_PIX_FMT_BGRA, width, height, AV_PIX_FMT_BGRA, SWS_AREA,
                                nullptr, nullptr, nullptr);
    // Checked before anything is evicted, so a failure costs no kept context.
    if (!made) return nullptr;
    // A seventh pair of sizes frees the front one, so a returned context must be used before the
    // next is asked for.
    if (contexts_.size() >= keptContexts) {
        sws_freeContext(contexts_.front().context);
        contexts_.erase(contexts_.begin());
    }
    contexts_.push_back({sourceWidth, sourceHeight, width, height, made});
    return made;
}

bool ImageScaler::scale(const Image& source, std::uint8_t* destination, int width, int height,
                        std::size_t bytesPerRow)
{
    // The library takes row strides as int, hence the upper bounds. A width of 100 needs at least
    // 400 bytes per row; the product is taken as size_t so that it cannot overflow int.
    if (!destination || width <= 0 || height <= 0 || bytesPerRow > std::size_t(INT_MAX)
        || bytesPerRow < std::size_t(width) * 4 || source.bytesPerRow() > std::size_t(INT_MAX))
        return false;
    auto* scaler = context(source.width(), source.height(), width, height);
    if (!scaler) return false;
    // Packed BGRA fills only the first plane.
    const std::uint8_t* sourcePlanes[4] = {source.row(0), nullptr, nullptr, nullptr};
    const int sourceStrides[4] = {int(source.bytesPerRow()), 0, 0, 0};
    std::uint8_t* planes[4] = {destination, nullptr, nullptr, nullptr};
    const int strides[4] = {int(bytesPerRow), 0, 0, 0};
    // The call returns the rows written; fewer than the full height is a failure.
    return sws_scale(scaler, sourcePlanes, sourceStrides, 0, source.height(), planes, strides) == height;
}

} // namespace BrevitorKit
