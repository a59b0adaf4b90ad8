/*
 * Finds the part of a picture that changes in place between two thumbnails of equal size, and cuts
 * such a part out of a picture. find() flags the grid cells that differ enough, clears those that
 * isShifted() explains by a vertical move, groups the rest and narrows the group with the most
 * changed cells through mainColumns(). The box must then pass the share and fill limits and must
 * not be a displaced copy according to isShift(). The result is a rectangle in fractions of the
 * thumbnail, which crop() can apply to a picture of another size.
 */
#include "BrevitorKit/Capture/ChangedRegion.h"

#include "BrevitorKit/Capture/PixelDifference.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace BrevitorKit::ChangedRegion {

namespace {

using CellBox = VideoAreaFinder::CellBox;
using Flags = VideoAreaFinder::Flags;

// Σ |to(x, y) − from(x + dx, y + dy)| over rows y0 … y1 − 1 and n columns from x; false once
// `keepsGoing` refuses a partial sum (a larger sum never does better).
template <typename Check>
bool rowSums(const LumaThumbnail& from, const LumaThumbnail& to, std::int64_t x, std::int64_t n, std::int64_t y0,
             std::int64_t y1, std::int64_t dx, std::int64_t dy, std::int64_t& sum, Check&& keepsGoing)
{
    // One width serves as the row stride of both thumbnails, and nothing here checks bounds:
    // callers compare the sizes first and pass only rows and columns whose displaced positions
    // also lie inside. On an early false, sum holds just the rows added so far.
    const auto width = to.width();
    sum = 0;
    for (auto y = y0; y < y1; ++y) {
        sum += PixelDifference::sum(to.pixels().data() + y * width + x, from.pixels().data() + (y + dy) * width + x + dx, n);
        if (!keepsGoing(sum)) return false;
    }
    return true;
}

} // namespace

bool isShifted(std::int64_t column, std::int64_t row, const LumaThumbnail& a, const LumaThumbnail& b,
               const Settings& settings)
{
    const auto size = settings.cellSize;
    const auto width = b.width(), height = b.height();
    if (a.width() != width || a.height() != height || size < 1 || column < 0 || row < 0) return false;
    const auto x0 = column * size;
    if (x0 + size > width) return false;
    // The compared band takes one extra row above and below the cell where the picture has them.
    // For cell size 4 and row 2 it covers rows 7 to 12, which is 6 rows of 4 pixels.
    const auto g = std::max<std::int64_t>(row * size - 1, 0);
    const auto e = std::min((row + 1) * size + 1, height);
    if (g >= e) return false;
    std::int64_t d0 = 0;
    rowSums(a, b, x0, size, g, e, 0, 0, d0, [](std::int64_t) { return true; });
    // Were shiftGain 0.5 and cellChange 10, a band of 24 pixels with d0 = 480 would count as
    // shifted at a displaced sum of 96: 96 is at most 240, and its mean of 4 is below 5.
    const auto band = double(size * (e - g));
    // Shifted when the best displacement leaves at most shiftGain of the difference and a small
    // mean; the least sum decides, so the first that does is enough.
    const auto explains = [&](std::int64_t sum) {
        return settings.shiftGain * double(d0) >= double(sum) && double(sum) / band < settings.cellChange * 0.5;
    };
    const auto reach = height > 2 ? height / 3 : 1;
    std::int64_t sum = 0;
    // Distances grow from 1 up to a third of the height, down and up in turn. The whole band has
    // to stay inside the picture at each distance, so every sum covers the same number of pixels
    // as d0 and can be compared with it directly.
    for (std::int64_t k = 1; k <= reach; ++k) {
        if (e + k <= height && rowSums(a, b, x0, size, g, e, 0, k, sum, explains)) return true;
        if (g >= k && rowSums(a, b, x0, size, g, e, 0, -k, sum, explains)) return true;
    }
    // No displacement tried, or none good enough: the best stays at its start.
    return explains(std::numeric_limits<std::int64_t>::max());
}

bool isShift(const LumaThumbnail& a, const LumaThumbnail& b, Range x, Range y, double gain)
{
    const auto width = b.width(), height = b.height();
    if (a.width() != width || a.height() != height) return false;
    // Plain names rather than structured bindings, which clang 14's lambdas cannot capture.
    const std::int64_t x0 = x.first, x1 = x.second;
    const std::int64_t y0 = y.first, y1 = y.second;
    const auto w = x1 - x0, h = y1 - y0;
    // An empty box has no difference at all.
    if (w <= 0 || h <= 0) return false;
    const auto area = double(w) * double(h);
    const auto infinity = std::numeric_limits<double>::infinity();

    // The box pixels that lie in the picture and whose displaced position does too.
    struct Span {
        std::int64_t x, n, y0, y1;
        double count;
    };
    const auto span = [&](std::int64_t dx, std::int64_t dy) {
        // For width 192, a box from 180 to 192 and dx = 5, the right end falls to 187, so 7 of its
        // 12 columns are compared.
        const auto left = std::max({x0, std::int64_t(0), -dx}), right = std::min({x1, width, width - dx});
        const auto top = std::max({y0, std::int64_t(0), -dy}), bottom = std::min({y1, height, height - dy});
        const auto n = std::max<std::int64_t>(right - left, 0), m = std::max<std::int64_t>(bottom - top, 0);
        return Span{left, n, top, top + m, double(n) * double(m)};
    };
    // A mean over fewer than a quarter of the box's pixels counts as +∞.
    const auto tooFew = [&](const Span& s) { return s.count * 4 < area || s.count == 0; };

    const auto whole = span(0, 0);
    double base = infinity;
    // Boxes from find() lie wholly inside the thumbnail, so their base is finite. A box mostly
    // outside keeps an infinite base, and with a positive gain the first displacement then
    // qualifies.
    if (!tooFew(whole)) {
        std::int64_t sum = 0;
        rowSums(a, b, whole.x, whole.n, whole.y0, whole.y1, 0, 0, sum, [](std::int64_t) { return true; });
        base = double(sum) / whole.count;
    }
    // Without any difference in place there is no move to explain.
    if (std::isfinite(base) && !(base > 0)) return false;
    const auto bound = gain * base;
    const auto qualifies = [&](double mean) { return mean <= bound; };
    // The least mean decides, so the first displacement that qualifies is enough.
    const auto tries = [&](std::int64_t dx, std::int64_t dy) {
        const auto s = span(dx, dy);
        if (tooFew(s)) return qualifies(infinity);
        std::int64_t sum = 0;
        // Means are compared rather than sums because the overlap shrinks as the displacement
        // grows. The partial sum is already divided by the full count, so it can only rise towards
        // the final mean and stopping early is exact.
        return rowSums(a, b, s.x, s.n, s.y0, s.y1, dx, dy, sum,
                       [&](std::int64_t partial) { return qualifies(double(partial) / s.count); });
    };
    const auto vertical = h > 1 ? h / 2 : 1;
    for (std::int64_t dy = 1; dy <= vertical; ++dy)
        if (tries(0, dy) || tries(0, -dy)) return true;
    const auto horizontal = w >= 2 ? w / 2 : 1;
    // Displacements run along one axis at a time, up to half the box; diagonal moves are not
    // tried.
    for (std::int64_t dx = 1; dx <= horizontal; ++dx)
        if (tries(dx, 0) || tries(-dx, 0)) return true;
    return qualifies(infinity);
}

CellBox mainColumns(const CellBox& box, const Flags& changed, std::int64_t columns, const Settings& settings)
{
    if (columns < 1 || box.minColumn < 0 || box.minRow < 0 || box.maxColumn < box.minColumn
        || box.maxRow < box.minRow || box.maxColumn >= columns
        || (box.maxRow + 1) * columns > std::int64_t(changed.size()))
        return box;
    const auto rowsTall = box.maxRow - box.minRow + 1;
    const auto isChanged = [&](std::int64_t column, std::int64_t row) { return bool(changed[std::size_t(row * columns + column)]); };

    struct Run {
        std::int64_t first, last, total;
    };
    std::optional<Run> best, current;
    // The extra step past maxColumn counts as a quiet column and closes a run that reaches the
    // right edge.
    for (auto column = box.minColumn; column <= box.maxColumn + 1; ++column) {
        std::int64_t k = 0;
        bool busy = false;
        if (column <= box.maxColumn) {
            for (auto row = box.minRow; row <= box.maxRow; ++row)
                k += isChanged(column, row);
            // In a box 10 rows tall with a gutter of 0.1, a column needs more than 1 changed cell.
            // Column counts of 5, 6, 1, 8, 9 thus split into runs totalling 11 and 17, and the
            // second is kept.
            busy = double(k) > settings.gutter * double(rowsTall);
        }
        if (busy) {
            if (!current) current = Run{column, column, 0};
            current->last = column;
            current->total += k;
        } else if (current) {
            // The largest total wins; on a tie the leftmost, which came first.
            if (!best || current->total > best->total) best = current;
            current.reset();
        }
    }
    if (!best) return box;
    CellBox narrowed{best->first, box.minRow, best->last, box.maxRow};
    // Dropping columns can leave rows at the top or bottom without a changed cell, so the rows are
    // trimmed to the kept run.
    std::optional<std::int64_t> firstRow, lastRow;
    for (auto row = box.minRow; row <= box.maxRow; ++row)
        for (auto column = best->first; column <= best->last; ++column)
            if (isChanged(column, row)) {
                if (!firstRow) firstRow = row;
                lastRow = row;
                break;
            }
    if (firstRow) narrowed.minRow = *firstRow, narrowed.maxRow = *lastRow;
    return narrowed;
}

std::optional<Rect> find(const LumaThumbnail& a, const LumaThumbnail& b, const Settings& settings)
{
    const auto width = b.width(), height = b.height();
    const auto size = settings.cellSize;
    if (a.width() != width || a.height() != height) return std::nullopt;
    // Left open by the rule: a cell must fit inside the thumbnail.
    if (size < 1 || width < size || height < size) return std::nullopt;
    // Pixels beyond the last whole cell are ignored: 192 pixels at cell size 5 make 38 columns,
    // and the last 2 pixels are never compared.
    const auto columns = std::max<std::int64_t>(1, width / size);
    const auto rows = std::max<std::int64_t>(1, height / size);
    const auto cells = columns * rows;
    const auto cellArea = double(size) * double(size);

    Flags changed(static_cast<std::size_t>(cells));
    for (std::int64_t row = 0; row < rows; ++row)
        for (std::int64_t column = 0; column < columns; ++column) {
            std::int64_t sum = 0;
            rowSums(a, b, column * size, size, row * size, (row + 1) * size, 0, 0, sum, [](std::int64_t) { return true; });
            if (double(sum) / cellArea >= settings.cellChange) changed[std::size_t(row * columns + column)] = true;
        }
    // Movement filter: a changed cell whose change is a vertical move is not a change.
    for (std::int64_t cell = 0; cell < cells; ++cell)
        if (changed[std::size_t(cell)] && isShifted(cell % columns, cell / columns, a, b, settings))
            changed[std::size_t(cell)] = false;

    // Dilated flags serve only to form the groups; the counts below go back to the cells that
    // really changed.
    const auto groups = VideoAreaFinder::groups(VideoAreaFinder::dilated(changed, columns, rows), columns);
    if (groups.empty()) return std::nullopt;
    const VideoAreaFinder::Group* chosen = nullptr;
    std::int64_t most = -1;
    for (const auto& group : groups) {
        const auto count = std::count_if(group.cells.begin(), group.cells.end(),
                                         [&](std::int64_t cell) { return bool(changed[std::size_t(cell)]); });
        // Starting from −1 lets the first group win even with a count of 0, so chosen is set
        // whenever groups exist. On a tie the earlier group stays.
        if (count > most) most = count, chosen = &group;
    }
    const auto box = mainColumns(chosen->box, changed, columns, settings);

    std::int64_t n = 0;
    for (auto cell : box.cells(columns))
        n += changed[std::size_t(cell)];
    const auto boxCells = double((box.maxColumn - box.minColumn + 1) * (box.maxRow - box.minRow + 1));
    const auto all = double(cells);
    // Were minShare 0.02, minFill 0.5 and maxShare 0.9, a box of 10 × 8 cells among 798 would need
    // 40 changed cells, as half of 80 exceeds the share of 15.96. The negated form also refuses
    // settings that are not numbers.
    if (!(settings.minShare * all <= double(n) && settings.minFill * boxCells <= double(n)
          && boxCells <= settings.maxShare * all))
        return std::nullopt;

    const auto x0 = box.minColumn * size, x1 = (box.maxColumn + 1) * size;
    const auto y0 = box.minRow * size, y1 = (box.maxRow + 1) * size;
    // The cell filter saw only vertical moves of single cells; this test takes the box as a whole
    // and tries sideways moves as well.
    if (isShift(a, b, {x0, x1}, {y0, y1}, settings.shiftGain)) return std::nullopt;
    const auto w = double(width), h = double(height);
    return Rect{double(x0) / w, double(y0) / h, double(x1 - x0) / w, double(y1 - y0) / h};
}

std::optional<LumaThumbnail> thumbnail(const Image& picture, std::int64_t longestSide)
{
    return LumaThumbnail::make(picture, longestSide);
}

std::optional<Image> crop(const Image& picture, const Rect& rect)
{
    const auto w = double(picture.width()), h = double(picture.height());
    // Edges round outwards so that the area is covered whole: on a picture 1000 wide, 25/192 to
    // 100/192 gives 130.2 to 520.8 and becomes 130 to 521.
    const auto left = std::floor(rect.minX() * w), right = std::ceil(rect.maxX() * w);
    const auto top = std::floor(rect.minY() * h), bottom = std::ceil(rect.maxY() * h);
    if (!std::isfinite(left) || !std::isfinite(right) || !std::isfinite(top) || !std::isfinite(bottom)) return std::nullopt;
    // Clipped before converting, so that nothing converts out of range.
    const auto x0 = static_cast<int>(std::clamp(left, 0.0, w)), x1 = static_cast<int>(std::clamp(right, 0.0, w));
    const auto y0 = static_cast<int>(std::clamp(top, 0.0, h)), y1 = static_cast<int>(std::clamp(bottom, 0.0, h));
    // A rectangle wholly outside the picture has both ends clipped to the same edge and ends here
    // as none.
    if (x1 <= x0 || y1 <= y0) return std::nullopt;
    return picture.cropped(x0, y0, x1 - x0, y1 - y0);
}

} // namespace BrevitorKit::ChangedRegion
