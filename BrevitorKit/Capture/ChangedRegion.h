#pragma once

#include "BrevitorKit/Capture/LumaThumbnail.h"
#include "BrevitorKit/Capture/VideoAreaFinder.h"
#include "BrevitorKit/Common/Geometry.h"
#include "BrevitorKit/Common/Image.h"

#include <cstdint>
#include <optional>
#include <utility>

namespace BrevitorKit {

// The one rectangle of a picture that changed in place between two thumbnails while the rest
// stayed, told apart from content that moved (scrolling, a sliding panel). Pure functions:
// reentrant, reading only their arguments.
namespace ChangedRegion {

struct Settings {
    std::int64_t cellSize = 5;  // side of a square cell, in thumbnail pixels
    double cellChange = 10;     // mean absolute difference of a changed cell
    double minShare = 0.04;     // least share of all cells changed inside the box
    double minFill = 0.4;       // least share of the box's own cells changed
    double maxShare = 0.8;      // largest share of all cells the box may cover
    double shiftGain = 0.5;     // how much a displacement must lower the difference to be movement
    double gutter = 0.1;        // share of a column's rows above which the column is busy

    bool operator==(const Settings&) const = default;
};

using Range = std::pair<std::int64_t, std::int64_t>; // lower, upper (excluded)

// The changed rectangle in the unit square, on whole cells; none when the thumbnails differ in
// size, nothing changed, the change is movement, or it is too small, too sparse or too large.
// Thumbnails smaller than a cell on a side, and cells below 1 pixel, give none.
std::optional<Rect> find(const LumaThumbnail& from, const LumaThumbnail& to, const Settings& settings = Settings());

// The area-averaged grey thumbnail of a picture, longestSide pixels on its longer side.
std::optional<LumaThumbnail> thumbnail(const Image& picture, std::int64_t longestSide);

// The part of a picture under a rectangle of the unit square, widened to whole pixels and
// clipped to the picture: a view into its pixels. None when the rectangle is empty, not
// finite or wholly outside.
std::optional<Image> crop(const Image& picture, const Rect& rect);

// Steps of find. Whether the change of cell (column, row) is a vertical move.
bool isShifted(std::int64_t column, std::int64_t row, const LumaThumbnail& from, const LumaThumbnail& to,
               const Settings& settings);
// Whether the change inside the box of pixels x × y is a move of the whole box.
bool isShift(const LumaThumbnail& from, const LumaThumbnail& to, Range x, Range y, double gain);
// The box narrowed to its busiest run of columns and the rows that change in it.
VideoAreaFinder::CellBox mainColumns(const VideoAreaFinder::CellBox& of, const VideoAreaFinder::Flags& changed,
                                     std::int64_t columns, const Settings& settings);

} // namespace ChangedRegion

} // namespace BrevitorKit
