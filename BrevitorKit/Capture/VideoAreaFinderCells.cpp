// The finder's data model, grid helpers, per-cell change analysis and the operations that
// start, restart and age its memory.
#include "BrevitorKit/Capture/PixelDifference.h"
#include "BrevitorKit/Capture/VideoAreaFinder.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace BrevitorKit {

namespace {
// Lays a grid of square cells over a grey thumbnail and compares each new picture with the
// previous one, cell by cell. The grid and the per-pixel and per-cell memories take their sizes
// from begin(), so it must run before any comparison. For each thumbnail, changedCells() flags the
// cells that differ and its result goes to shiftedCells(), which marks those that vertical
// scrolling explains. Both read the stored previous picture, so add() replaces it only after they
// and the learning steps have run. The static helpers join flagged cells into groups and measure
// how far two rectangles agree.
constexpr std::int64_t largestSetting = std::int64_t(1) << 31;
} // namespace

VideoAreaFinder::VideoAreaFinder() : VideoAreaFinder(Settings()) {}

VideoAreaFinder::VideoAreaFinder(Settings settings) : settings(settings)
{
    // The upper limit of 2^31 leaves 64-bit products such as column * cellSize and sums such as
    // width + cellSize - 1 ample room. The lower limit keeps cellSize usable as a divisor.
    if (settings.cellSize < 1 || settings.shiftReach < 1 || settings.cellSize > largestSetting
        || settings.shiftReach > largestSetting)
        throw std::invalid_argument("VideoAreaFinder: cellSize and shiftReach must be at least 1");
}

// Row-major indices of a box whose bounds are inclusive: columns 2 to 3 of row 1 in a 10-column
// grid give 12 and 13. Columns are not checked against the grid, and one past its edge would run
// into the next row, so callers pass boxes already clamped by cellBox() or grown().
std::vector<std::int64_t> VideoAreaFinder::CellBox::cells(std::int64_t columns) const
{
    std::vector<std::int64_t> indices;
    if (maxRow < minRow || maxColumn < minColumn) return indices;
    indices.reserve(std::size_t((maxRow - minRow + 1) * (maxColumn - minColumn + 1)));
    for (auto row = minRow; row <= maxRow; ++row)
        for (auto column = minColumn; column <= maxColumn; ++column)
            indices.push_back(row * columns + column);
    return indices;
}

// Reads from the input and writes to a copy, so flags spread by exactly one cell in the eight
// directions; updating in place would let a new flag spread further in the same pass.
VideoAreaFinder::Flags VideoAreaFinder::dilated(const Flags& flags, std::int64_t columns, std::int64_t rows)
{
    auto result = flags;
    if (rows <= 0 || columns <= 0) return result;
    const auto cells = std::min<std::int64_t>(std::int64_t(flags.size()), columns * rows);
    for (std::int64_t index = 0; index < cells; ++index) {
        if (!flags[std::size_t(index)]) continue;
        const auto row = index / columns, column = index % columns;
        for (auto r = std::max<std::int64_t>(row - 1, 0); r <= std::min(row + 1, rows - 1); ++r)
            for (auto c = std::max<std::int64_t>(column - 1, 0); c <= std::min(column + 1, columns - 1); ++c)
                if (r * columns + c < cells) result[std::size_t(r * columns + c)] = true;
    }
    return result;
}

// Flood fill with an explicit stack, joining cells that touch by a side or a corner. With 4
// columns, cells 0 and 5 form one group with columns 0 to 1 and rows 0 to 1. Flags beyond the last
// complete row are ignored, and the cells of a group come in visiting order, not sorted.
std::vector<VideoAreaFinder::Group> VideoAreaFinder::groups(const Flags& flags, std::int64_t columns)
{
    std::vector<Group> found;
    if (columns <= 0) return found;
    const auto count = std::int64_t(flags.size());
    const auto rows = count / columns;
    const auto cells = rows * columns;
    std::vector<bool> visited(flags.size());
    std::vector<std::int64_t> stack;
    for (std::int64_t start = 0; start < cells; ++start) {
        if (!flags[std::size_t(start)] || visited[std::size_t(start)]) continue;
        Group group;
        group.box = {start % columns, start / columns, start % columns, start / columns};
        visited[std::size_t(start)] = true;
        stack.push_back(start);
        while (!stack.empty()) {
            const auto cell = stack.back();
            stack.pop_back();
            group.cells.push_back(cell);
            const auto row = cell / columns, column = cell % columns;
            group.box.minColumn = std::min(group.box.minColumn, column);
            group.box.maxColumn = std::max(group.box.maxColumn, column);
            group.box.minRow = std::min(group.box.minRow, row);
            group.box.maxRow = std::max(group.box.maxRow, row);
            for (std::int64_t dr = -1; dr <= 1; ++dr)
                for (std::int64_t dc = -1; dc <= 1; ++dc) {
                    if (dr == 0 && dc == 0) continue;
                    const auto r = row + dr, c = column + dc;
                    // The column test matters as much as the row test: with 4 columns, cells 3 and
                    // 4 are adjacent as indices but lie at opposite ends of different rows.
                    if (r < 0 || r >= rows || c < 0 || c >= columns) continue;
                    const auto neighbour = std::size_t(r * columns + c);
                    if (flags[neighbour] && !visited[neighbour]) {
                        // Marked when pushed rather than when popped, so a cell with several
                        // flagged neighbours enters the stack, and the group, only once.
                        visited[neighbour] = true;
                        stack.push_back(std::int64_t(neighbour));
                    }
                }
        }
        found.push_back(std::move(group));
    }
    return found;
}

// Shared area divided by the area of the union, from 0 for disjoint to 1 for equal rectangles. Two
// 0.4 by 0.4 squares offset sideways by 0.2 share 0.08, giving 0.08 / 0.24, a third. Leaving early
// without a shared area also avoids dividing zero by zero.
double VideoAreaFinder::overlap(const Rect& a, const Rect& b)
{
    const auto common = a.intersection(b);
    if (!common || common->width <= 0 || common->height <= 0) return 0;
    const auto shared = common->width * common->height;
    const auto areaA = (a.maxX() - a.minX()) * (a.maxY() - a.minY());
    const auto areaB = (b.maxX() - b.minX()) * (b.maxY() - b.minY());
    return shared / (areaA + areaB - shared);
}

// Converts a rectangle in unit coordinates to the cells it touches. At width 160 and cell size 8,
// x from 0.25 to 0.5 becomes positions 5 and 10, hence columns 5 to 9: the far edge is exclusive,
// so ending on a boundary does not take in the next cell.
VideoAreaFinder::CellBox VideoAreaFinder::cellBox(const Rect& rect) const
{
    const auto size = static_cast<double>(settings.cellSize);
    // Kept on the grid, so that a rectangle reaching past the unit square (or one that is not
    // a number) never names a cell beyond it.
    const auto cell = [](double position, std::int64_t count) {
        // The negated comparison also catches NaN. Limiting the value before the cast matters
        // because converting an out-of-range double to an integer is undefined.
        if (!(position >= 0)) return std::int64_t(0);
        return static_cast<std::int64_t>(std::min(position, static_cast<double>(std::max<std::int64_t>(count - 1, 0))));
    };
    const auto last = [](double position, std::int64_t count) {
        if (!(position >= 1)) return std::int64_t(0);
        return static_cast<std::int64_t>(std::min(position, static_cast<double>(std::max<std::int64_t>(count, 1)))) - 1;
    };
    CellBox box;
    box.minColumn = cell(std::floor(rect.minX() * double(width) / size), columns);
    // Never below minColumn, so even an empty rectangle yields one cell.
    box.maxColumn = std::max(std::min(last(std::ceil(rect.maxX() * double(width) / size), columns), columns - 1), box.minColumn);
    box.minRow = cell(std::floor(rect.minY() * double(height) / size), rows);
    box.maxRow = std::max(std::min(last(std::ceil(rect.maxY() * double(height) / size), rows), rows - 1), box.minRow);
    return box;
}

// Takes a half-open pixel range and returns inclusive cell indices: pixels 8 to 24 with cell size
// 8 give cells 1 to 2. Raising count to 1 keeps the clamp bounds in order.
VideoAreaFinder::Range VideoAreaFinder::cellRange(Range pixels, std::int64_t count) const
{
    count = std::max<std::int64_t>(count, 1);
    const auto first = std::clamp<std::int64_t>(pixels.first / settings.cellSize, 0, count - 1);
    const auto last = std::min(std::max((pixels.second - 1) / settings.cellSize, first), count - 1);
    return {first, last};
}

VideoAreaFinder::Flags VideoAreaFinder::changedCells(const Pixels& pixels) const
{
    Flags changed(std::size_t(columns * rows));
    // Without a previous picture of the same size there is nothing to compare, so no cell counts
    // as changed.
    if (pixels.size() != previous.size() || std::int64_t(pixels.size()) != width * height) return changed;
    const auto size = settings.cellSize;
    for (std::int64_t row = 0; row < rows; ++row)
        for (std::int64_t column = 0; column < columns; ++column) {
            // Cells at the right and bottom edges may be cut short; n holds their real pixel
            // count, so the means stay comparable.
            const auto x0 = column * size, x1 = std::min(x0 + size, width);
            const auto y0 = row * size, y1 = std::min(y0 + size, height);
            const auto n = double((x1 - x0) * (y1 - y0));
            std::int64_t absolute = 0, signedSum = 0;
            for (auto y = y0; y < y1; ++y) {
                const auto* now = pixels.data() + y * width;
                const auto* before = previous.data() + y * width;
                for (auto x = x0; x < x1; ++x) {
                    const int d = int(now[x]) - int(before[x]);
                    absolute += std::abs(d);
                    signedSum += d;
                }
            }
            if (double(absolute) / n < settings.cellChange) continue;
            // A change that brightens or darkens the cell evenly (a fade) does not count.
            const auto mean = double(signedSum) / n;
            // Mean distance of the differences from their own mean. A uniform +30 gives 0, while
            // half +30 and half -30 gives 30, although both have a mean absolute change of 30.
            double deviation = 0;
            for (auto y = y0; y < y1; ++y) {
                const auto* now = pixels.data() + y * width;
                const auto* before = previous.data() + y * width;
                for (auto x = x0; x < x1; ++x)
                    deviation += std::abs(double(int(now[x]) - int(before[x])) - mean);
            }
            if (deviation / n >= settings.cellTexture) changed[std::size_t(row * columns + column)] = true;
        }
    return changed;
}

VideoAreaFinder::Flags VideoAreaFinder::shiftedCells(const Flags& changed, const Pixels& pixels) const
{
    Flags shifted(std::size_t(columns * rows));
    if (pixels.size() != previous.size() || std::int64_t(pixels.size()) != width * height
        || changed.size() != shifted.size())
        return shifted;
    const auto size = settings.cellSize;
    for (std::int64_t row = 0; row < rows; ++row)
        for (std::int64_t column = 0; column < columns; ++column) {
            if (!changed[std::size_t(row * columns + column)]) continue;
            // Two extra pixels on each side, clipped to the picture, give the match some
            // surroundings.
            const auto x0 = std::max<std::int64_t>(column * size - 2, 0);
            const auto x1 = std::min((column + 1) * size + 2, width);
            const auto y0 = std::max<std::int64_t>(row * size - 2, 0);
            const auto y1 = std::min((row + 1) * size + 2, height);
            const auto w = x1 - x0;
            const auto windowArea = double(w * (y1 - y0));
            std::int64_t base = 0;
            for (auto y = y0; y < y1; ++y)
                base += PixelDifference::sum(pixels.data() + y * width + x0, previous.data() + y * width + x0, w);
            if (base == 0) continue;
            // Shifted when some displacement (or none) leaves at most shiftMatch of the
            // difference and a small mean. The least sum decides, so the first sum that does is
            // enough; and since a larger sum never does, a sum stops once it cannot.
            const auto explains = [&](std::int64_t sum) {
                return settings.shiftMatch * double(base) >= double(sum)
                    && double(sum) / windowArea < settings.shiftDifference;
            };
            // The window against the previous picture moved by dy rows (content moved up for dy > 0).
            const auto shiftExplains = [&](std::int64_t dy) {
                std::int64_t sum = 0;
                for (auto y = y0; y < y1; ++y) {
                    sum += PixelDifference::sum(pixels.data() + y * width + x0,
                                                previous.data() + (y + dy) * width + x0, w);
                    if (!explains(sum)) return false;
                }
                return true;
            };
            bool found = explains(base);
            for (std::int64_t j = 1; !found && j <= settings.shiftReach; ++j) {
                // Keeps every row read from the previous picture inside it. For window rows 6 to
                // 17 of 90, content can have moved up by at most 72 and down by at most 6. Once
                // neither direction fits, no larger step can, so the loop ends however large
                // shiftReach is.
                const bool up = y1 + j <= height, down = y0 - j >= 0;
                if (!up && !down) break;
                found = (up && shiftExplains(j)) || (down && shiftExplains(-j));
            }
            if (found) shifted[std::size_t(row * columns + column)] = true;
        }
    return shifted;
}

void VideoAreaFinder::begin(const LumaThumbnail& thumbnail, double time)
{
    width = thumbnail.width();
    height = thumbnail.height();
    // Rounded up, so a width of 161 with cell size 8 gives 21 columns, the last one pixel wide.
    columns = (width + settings.cellSize - 1) / settings.cellSize;
    rows = (height + settings.cellSize - 1) / settings.cellSize;
    previous = thumbnail.pixels();
    if (std::isfinite(time)) lastTime = time;
    evidence.assign(std::size_t(columns * rows), 0.0);
    // Must follow the new sizes, because it allocates the per-pixel memories from width and
    // height.
    restart(time);
}

// Forgets everything learned but keeps the grid, the previous picture and lastTime, so comparison
// goes on with the next thumbnail.
void VideoAreaFinder::restart(double time)
{
    std::fill(evidence.begin(), evidence.end(), 0.0);
    resetAccumulators();
    recentChanged.clear();
    states.clear();
    anchor.reset();
    candidate.reset();
    // The time moves only when an area is really lost; decide() measures the narrowEvery wait from
    // it.
    if (area) {
        area.reset();
        areaChangedAt = time;
    }
}

// Halves the evidence once per half-life: after two half-lives 1.0 has become 0.25. The result
// depends on the time passed, not on how many thumbnails divided it.
void VideoAreaFinder::decay(double elapsed)
{
    if (!(elapsed > 0)) return;
    const auto factor = std::exp2(-elapsed / settings.evidenceHalfLife);
    for (auto& value : evidence)
        value *= factor;
}

// Also resizes the memories to the current picture; updateSteps() and updateMovement() do nothing
// while sizes disagree. Cell evidence is left alone, so add() can call this for a picture replaced
// as a whole without losing it.
void VideoAreaFinder::resetAccumulators()
{
    const auto pixels = std::size_t(width * height);
    for (auto* memory : {&risingRight, &fallingRight, &risingDown, &fallingDown, &slowRisingRight, &slowFallingRight,
                         &slowRisingDown, &slowFallingDown, &movement})
        memory->assign(pixels, 0.0f);
    slowWatched = 0;
}

// The index is not checked and must lie on the grid. Evidence rises in learn() and fades in
// decay(), so the answer can change with time alone.
bool VideoAreaFinder::isVideoCell(std::int64_t index) const
{
    return evidence[std::size_t(index)] >= settings.videoEvidence;
}

VideoAreaFinder::CellBox VideoAreaFinder::grown(const CellBox& box, std::int64_t cells) const
{
    // The values follow the field order minColumn, minRow, maxColumn, maxRow. At a picture edge
    // the box simply stops growing on that side.
    return {std::max<std::int64_t>(box.minColumn - cells, 0), std::max<std::int64_t>(box.minRow - cells, 0),
            std::min(box.maxColumn + cells, columns - 1), std::min(box.maxRow + cells, rows - 1)};
}

std::int64_t VideoAreaFinder::reachPixels() const
{
    // Saturated: a reach beyond any picture reaches the whole picture.
    const auto limit = std::numeric_limits<std::int64_t>::max() / settings.cellSize;
    // Clamped before multiplying, since limiting the product afterwards would come too late to
    // prevent signed overflow.
    return std::clamp(settings.reach, -limit, limit) * settings.cellSize;
}

} // namespace BrevitorKit
