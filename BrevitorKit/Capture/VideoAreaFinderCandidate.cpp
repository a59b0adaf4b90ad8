// The candidate rectangle: boxes of video cells, joined when close, moved onto the still,
// sharp borders that frame a video.
#include "BrevitorKit/Capture/VideoAreaFinder.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace BrevitorKit {

// A border at x is the brightness step between columns x − 1 and x; `outside` is the column that
// has to be still.
std::optional<VideoAreaFinder::Way> VideoAreaFinder::verticalBorder(std::int64_t x, std::int64_t outside,
                                                                    Range rows) const
{
    return borderAt(x, outside, rows, true);
}

std::optional<VideoAreaFinder::Way> VideoAreaFinder::horizontalBorder(std::int64_t y, std::int64_t outside,
                                                                      Range columns) const
{
    return borderAt(y, outside, columns, false);
}

// Tells whether a lasting edge runs along `span` at line `at` with a still line beside it, and in
// which direction its brightness steps. The result is empty when there is no such border.
std::optional<VideoAreaFinder::Way> VideoAreaFinder::borderAt(
    std::int64_t at, std::int64_t outside, Range span, bool vertical) const
{
    const auto [t0, t1] = span;
    const auto lines = vertical ? width : height; // the lines a border may lie on
    const auto length = vertical ? height : width;
    if (at < 1 || at >= lines || outside < 0 || outside >= lines || t0 >= t1 || t0 < 0 || t1 > length)
        return std::nullopt;
    const auto& risingEdges = vertical ? risingRight : risingDown;
    const auto& fallingEdges = vertical ? fallingRight : fallingDown;
    const auto& slowRising = vertical ? slowRisingRight : slowRisingDown;
    const auto& slowFalling = vertical ? slowFallingRight : slowFallingDown;
    // Only this memory's size is checked; the others are indexed with the same positions, so all
    // of them must be sized together.
    if (risingEdges.size() != std::size_t(width * height)) return std::nullopt;
    // The pixel `t` along the line `line`, a column for a vertical border, a row for a horizontal one.
    const auto pixel = [&](std::int64_t line, std::int64_t t) {
        return std::size_t(vertical ? t * width + line : line * width + t);
    };
    // A border held from the last search is treated leniently: half the presence, slow edges
    // once the picture has been watched long enough, and the next line out may be the still one.
    const bool lenient
        = held && (vertical ? at == held->left || at == held->right : at == held->top || at == held->bottom);
    auto presence = settings.edgePresence;
    // Infinity keeps the slow edges out of the count until the lenient case sets a real threshold.
    auto slowPresence = std::numeric_limits<float>::infinity();
    std::optional<std::int64_t> further;
    if (lenient) {
        presence = settings.edgePresence * 0.5f;
        // With the default 10 and 60 seconds the bar is 1 − 2^(−1/6), about 0.11. The slow
        // threshold scales with the time watched, so a memory that is still filling is not held to
        // its final level.
        if (slowWatched >= static_cast<float>(1 - std::exp2(-settings.slowEdgeSeconds / settings.slowEdgeHalfLife)))
            slowPresence = slowWatched * settings.slowEdgePresence;
        const auto next = outside < at ? outside - 1 : outside + 1;
        if (next >= 0 && next < lines) further = next;
    }
    std::int64_t rising = 0, falling = 0, still = 0;
    for (auto t = t0; t < t1; ++t) {
        const auto i = pixel(at, t);
        // The two directions are counted apart, so a line that is half rising and half falling is
        // no border: of 100 pixels, 50 and 50 both miss the 80 needed by default.
        if (risingEdges[i] >= presence || slowRising[i] >= slowPresence) ++rising;
        if (fallingEdges[i] >= presence || slowFalling[i] >= slowPresence) ++falling;
        if (movement[pixel(outside, t)] < settings.stillMovement
            || (further && movement[pixel(*further, t)] < settings.stillMovement))
            ++still;
    }
    const auto needed = settings.edgeSpan * double(t1 - t0);
    if (double(still) < needed) return std::nullopt;
    if (double(rising) >= needed) return Way::rising;
    if (double(falling) >= needed) return Way::falling;
    return std::nullopt;
}

// Finds the pixel position of one side of a box. Without `from` it looks inward from the box's
// edge over two cells, then outward; with `from` it only walks outward from there. If no border is
// found, the side is the picture's edge. Left and top are the first line inside, right and bottom
// the first line after.
std::int64_t VideoAreaFinder::side(const CellBox& box, std::optional<std::int64_t> from, Range span, bool vertical,
                                   bool low) const
{
    const auto size = settings.cellSize;
    const auto n = vertical ? width : height;           // pixels along the searched axis
    const auto count = vertical ? columns : rows;       // cells along it
    // Cells across it, as plain names: clang 14's lambdas cannot capture structured bindings.
    const Range across = cellRange(span, vertical ? rows : columns);
    const std::int64_t o0 = across.first, o1 = across.second;
    const auto boxMin = vertical ? box.minColumn : box.minRow;
    const auto boxMax = vertical ? box.maxColumn : box.maxRow;
    const auto reach = reachPixels();
    // With cells of 4 pixels, a box over columns 5 to 9 has g = 20 and e = 40; e is clipped
    // because the last cell may reach past the picture.
    const auto g = boxMin * size;
    const auto e = std::min((boxMax + 1) * size, n);

    const auto videoBeyond = [&](std::int64_t p) {
        // Takes the next whole cell outward from p and skips the one p cuts through. With g = 20,
        // p = 18 lies in cell 4 and cell 3 is tested; with e = 40, p = 42 lies in cell 10 and cell
        // 11 is tested. A border with video behind it would be a line within the video.
        const auto cell = low ? (p < g ? p / size - 1 : boxMin - 1) : (p > e ? (p + size - 1) / size : boxMax + 1);
        if (cell < 0 || cell >= count) return false;
        for (auto o = o0; o <= o1; ++o)
            if (isVideoCell(vertical ? o * columns + cell : cell * columns + o)) return true;
        return false;
    };
    const auto border = [&](std::int64_t p) {
        // A low side's outside is the line before the step. A high side is an excluded bound, so
        // its outside is the line p itself.
        const auto outside = low ? p - 1 : p;
        return borderAt(p, outside, span, vertical).has_value();
    };
    // The furthest further border within reach that has no video beyond it.
    const auto extension = [&](std::int64_t p0) {
        // The walk goes on to the end of the reach and overwrites `best`, so an outer frame wins
        // over a nearer line.
        auto best = p0;
        if (low) {
            for (auto p = p0 - 1; p >= 1 && p0 - p <= reach; --p)
                if (!videoBeyond(p) && border(p)) best = p;
        } else {
            for (auto p = p0 + 1; p <= n - 1 && p - p0 <= reach; ++p)
                if (!videoBeyond(p) && border(p)) best = p;
        }
        return best;
    };
    const auto atEdge = [&](std::int64_t p) { return low ? p < 2 : p + 1 >= n; };
    // Walks away from the box to the first acceptable border. It is extended further only when the
    // search did not begin at a given position and the border is not already at the picture's
    // edge.
    const auto outward = [&](std::int64_t p, bool started) {
        if (low) {
            for (; p > 0; --p)
                if (!videoBeyond(p) && border(p)) return started || atEdge(p) ? p : extension(p);
            return std::int64_t(0);
        }
        for (; p < n; ++p)
            if (!videoBeyond(p) && border(p)) return started || atEdge(p) ? p : extension(p);
        return n;
    };

    if (from) return outward(*from, true);
    if (low) {
        if (g <= 0) return 0;
        // Cells are coarser than borders: a video starting at pixel 22 marks cell 5, so the box
        // begins at 20 and the border lies inside it. Going from 20 to 28, the outermost border is
        // met first.
        for (auto p = g; p <= std::min(g + 2 * size, n - 1); ++p) {
            if (videoBeyond(p)) continue;
            if (border(p)) return atEdge(p) ? p : extension(p);
        }
        return outward(g - 1, false);
    }
    // A box that touches the picture's far edge has no line outside it to test, so the edge is the
    // side.
    if ((boxMax + 1) * size >= n) return n;
    for (auto p = e; p >= std::max<std::int64_t>(e - 2 * size, 1); --p) {
        if (videoBeyond(p)) continue;
        if (border(p)) return atEdge(p) ? p : extension(p);
    }
    return outward(e + 1, false);
}

// The last two arguments choose the search: the first of them is true for columns and false for
// rows, the second true for the side with the smaller coordinate.
std::int64_t VideoAreaFinder::leftSide(const CellBox& box, std::optional<std::int64_t> from, Range rows) const
{
    return side(box, from, rows, true, true);
}

std::int64_t VideoAreaFinder::rightSide(const CellBox& box, std::optional<std::int64_t> from, Range rows) const
{
    return side(box, from, rows, true, false);
}

std::int64_t VideoAreaFinder::topSide(const CellBox& box, std::optional<std::int64_t> from, Range columns) const
{
    return side(box, from, columns, false, true);
}

std::int64_t VideoAreaFinder::bottomSide(const CellBox& box, std::optional<std::int64_t> from, Range columns) const
{
    return side(box, from, columns, false, false);
}

// Marks the video cells, boxes their groups, joins close boxes, moves each box onto its borders
// and unites the results into one rectangle in shares of the picture. The borders found are kept
// in `held`, which makes the next search lenient at the same places; with no box left they are
// forgotten.
std::optional<Rect> VideoAreaFinder::findCandidate()
{
    const auto cells = columns * rows;
    if (cells <= 0 || evidence.size() != std::size_t(cells)) {
        held.reset();
        return std::nullopt;
    }
    Flags video(static_cast<std::size_t>(cells));
    for (std::int64_t i = 0; i < cells; ++i)
        video[std::size_t(i)] = isVideoCell(i);
    std::vector<CellBox> boxes;
    for (const auto& group : groups(video, columns))
        if (std::int64_t(group.cells.size()) >= settings.minVideoCells) boxes.push_back(group.box);

    // Boxes at most one empty cell apart join, and the look starts over.
    for (bool joined = true; joined;) {
        joined = false;
        for (std::size_t j = 0; j < boxes.size() && !joined; ++j)
            for (std::size_t k = j + 1; k < boxes.size() && !joined; ++k) {
                auto& a = boxes[j];
                const auto& b = boxes[k];
                // Columns 3 to 5 and 7 to 9 join, since 7 ≤ 5 + 2; starting at column 8 the second
                // box would stay apart. Rows must be as close as columns.
                if (b.maxColumn >= std::max<std::int64_t>(a.minColumn - 2, 0)
                    && b.minColumn <= std::min(a.maxColumn + 2, columns - 1)
                    && b.maxRow >= std::max<std::int64_t>(a.minRow - 2, 0) && b.minRow <= std::min(a.maxRow + 2, rows - 1)) {
                    a = {std::min(a.minColumn, b.minColumn), std::min(a.minRow, b.minRow),
                         std::max(a.maxColumn, b.maxColumn), std::max(a.maxRow, b.maxRow)};
                    // Since k is above j, erasing leaves box j in place. Both loops then end,
                    // because the grown box may now be close to boxes that were already compared
                    // with it.
                    boxes.erase(boxes.begin() + std::ptrdiff_t(k));
                    joined = true;
                }
            }
    }
    if (boxes.empty()) {
        held.reset();
        return std::nullopt;
    }

    const auto size = settings.cellSize;
    std::optional<Held> united;
    for (const auto& box : boxes) {
        // The cell bounds stand unless the border search below gives a usable rectangle.
        auto left = box.minColumn * size, top = box.minRow * size;
        auto right = std::min((box.maxColumn + 1) * size, width), bottom = std::min((box.maxRow + 1) * size, height);
        // Only boxes at least three cells wide and high are moved onto borders.
        if (box.maxColumn - box.minColumn > 1 && box.maxRow - box.minRow > 1) {
            const auto l = leftSide(box, std::nullopt, {top, bottom});
            const auto r = rightSide(box, std::nullopt, {top, bottom});
            // Both inward searches may go two cells deep, so in a narrow box they can cross; the
            // cell bounds then stay. Top and bottom are searched along the width just found,
            // because a border has to cover most of its span.
            if (r >= l) {
                const auto t = topSide(box, std::nullopt, {l, r});
                const auto b = bottomSide(box, std::nullopt, {l, r});
                if (l < r && t < b) left = l, top = t, right = r, bottom = b;
            }
        }
        if (!united)
            united = Held{left, top, right, bottom};
        else
            united = Held{std::min(united->left, left), std::min(united->top, top), std::max(united->right, right),
                          std::max(united->bottom, bottom)};
    }
    // Replaced only after all boxes are done, so that each search compares with the borders of the
    // previous call. It is kept even when the size check below refuses the candidate.
    held = united;

    // One pixel of margin, clipped to the picture.
    const auto left = std::max<std::int64_t>(united->left - 1, 0), top = std::max<std::int64_t>(united->top - 1, 0);
    // In a picture of 160 × 90, borders at 20 and 60 across and 20 and 48 down become 19 to 61 and
    // 19 to 49. That is 42 × 30 pixels, a share of 0.0875, which lies within the default limits of
    // 0.04 and 0.92.
    const auto right = std::min(united->right + 1, width), bottom = std::min(united->bottom + 1, height);
    const auto w = double(width), h = double(height);
    const auto share = double((right - left) * (bottom - top)) / (w * h);
    if (!(settings.minShare <= share && share <= settings.maxShare)) return std::nullopt;
    return Rect{double(left) / w, double(top) / h, double(right - left) / w, double(bottom - top) / h};
}

} // namespace BrevitorKit
