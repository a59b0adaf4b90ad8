// The per-thumbnail update and the decisions taken on the way: a new layout, an area carried
// away by scrolling, and when a candidate becomes the area.
#include "BrevitorKit/Capture/VideoAreaFinder.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace BrevitorKit {

namespace {

bool inside(const VideoAreaFinder::CellBox& box, std::int64_t cell, std::int64_t columns)
{
    const auto row = cell / columns, column = cell % columns;
    return row >= box.minRow && row <= box.maxRow && column >= box.minColumn && column <= box.maxColumn;
}

std::int64_t outsideCount(const VideoAreaFinder::Group& group, const VideoAreaFinder::CellBox& box, std::int64_t columns)
{
    return std::count_if(group.cells.begin(), group.cells.end(),
                         [&](std::int64_t cell) { return !inside(box, cell, columns); });
}

// "changed C fresh F big B": cheap, no formatting library, one short text.
void describe(std::string& note, std::size_t changed, std::size_t fresh, std::size_t big)
{
    char text[64];
    char* at = text;
    const auto put = [&](const char* label, std::size_t value) {
        for (; *label; ++label)
            *at++ = *label;
        at = std::to_chars(at, text + sizeof text, value).ptr;
    };
    put("changed ", changed);
    put(" fresh ", fresh);
    put(" big ", big);
    note.assign(text, at);
}

} // namespace

std::optional<Rect> VideoAreaFinder::add(const LumaThumbnail& thumbnail, double time)
{
    // A time that is not finite counts as no time passing and is never kept.
    const auto now = std::isfinite(time) ? time : lastTime.value_or(0.0);
    const auto& pixels = thumbnail.pixels();

    // 1. A new grid for the first thumbnail and for every change of size.
    if (thumbnail.width() != width || thumbnail.height() != height || previous.empty()) {
        const auto kept = lastTime;
        begin(thumbnail, now);
        if (!std::isfinite(time)) lastTime = kept;
        return area;
    }

    // 2. Age.
    auto elapsed = lastTime ? now - *lastTime : 0.0;
    if (!(elapsed > 0)) elapsed = 0;
    decay(elapsed);
    const auto weight = elapsed > 0 ? static_cast<float>(1 - std::exp2(-elapsed / settings.edgeHalfLife)) : 0.0f;
    const auto slowWeight = elapsed > 0 ? static_cast<float>(1 - std::exp2(-elapsed / settings.slowEdgeHalfLife)) : 0.0f;
    if (std::isfinite(time)) lastTime = time;

    // 3. Cells.
    const auto changed = changedCells(pixels);
    const auto shifted = shiftedCells(changed, pixels);
    const auto cells = std::size_t(columns * rows);
    Flags fresh(cells);
    std::size_t changedCount = 0, freshCount = 0;
    for (std::size_t i = 0; i < cells; ++i) {
        fresh[i] = changed[i] && !shifted[i];
        changedCount += changed[i];
        freshCount += fresh[i];
    }
    const auto bigSize = settings.bigShare * double(cells);

    // 4. Big groups of the dilated fresh cells, sized by their fresh cells.
    std::vector<Group> big;
    for (auto& group : groups(dilated(fresh, columns, rows), columns)) {
        const auto freshIn =
            std::count_if(group.cells.begin(), group.cells.end(), [&](std::int64_t cell) { return fresh[std::size_t(cell)]; });
        if (double(freshIn) >= bigSize) big.push_back(std::move(group));
    }

    // 5.
    describe(note, changedCount, freshCount, big.size());

    // 6. A new layout forgets everything.
    if (isNewLayout(changed)) {
        restart(now);
        updateSteps(pixels, weight, slowWeight);
        previous = pixels;
        return area;
    }

    // 7. An area carried away by a shift, or a big change beside it.
    if (area) {
        if (movedInside(*area, changed, shifted)) {
            restart(now);
            updateSteps(pixels, weight, slowWeight);
            previous = pixels;
            return std::nullopt;
        }
        const auto around = grown(cellBox(*area), 1);
        for (const auto& group : big) {
            const auto outside = double(outsideCount(group, around, columns));
            if (outside >= bigSize || outside >= settings.outsideShare * double(group.cells.size())) {
                area.reset();
                areaChangedAt = now;
                break;
            }
        }
    }

    // 8. Memories; a picture replaced as a whole teaches nothing.
    if (settings.newPictureShare * double(cells) <= double(changedCount)) {
        resetAccumulators();
        updateSteps(pixels, weight, slowWeight);
    } else {
        updateSteps(pixels, weight, slowWeight);
        updateMovement(pixels, fresh, weight);
        std::vector<Group> freshGroups;
        for (auto& group : groups(fresh, columns))
            if (double(group.cells.size()) >= bigSize) freshGroups.push_back(std::move(group));
        learn(freshGroups, fresh, pixels, now);
    }

    // 9 to 11.
    candidate = findCandidate();
    const auto result = decide(now, big);
    previous = pixels;
    return result;
}

bool VideoAreaFinder::isNewLayout(const Flags& changed) const
{
    const auto& reference = area ? area : candidate;
    if (!reference || columns <= 0 || rows <= 0 || changed.size() != std::size_t(columns * rows)) return false;
    const auto around = grown(cellBox(*reference), 1);
    std::int64_t outside = 0;
    for (std::size_t cell = 0; cell < changed.size(); ++cell)
        if (changed[cell] && !inside(around, std::int64_t(cell), columns)) ++outside;
    return double(outside) >= settings.layoutShare * double(changed.size());
}

bool VideoAreaFinder::movedInside(const Rect& area, const Flags& changed, const Flags& shifted) const
{
    const auto cells = std::size_t(columns * rows);
    if (columns <= 0 || rows <= 0 || changed.size() != cells || shifted.size() != cells) return false;
    const auto box = cellBox(area);
    const auto within = box.cells(columns);
    if (within.empty()) return false;
    std::int64_t changedInside = 0, shiftedInside = 0;
    for (auto cell : within) {
        changedInside += changed[std::size_t(cell)];
        shiftedInside += changed[std::size_t(cell)] && shifted[std::size_t(cell)];
    }
    if (shiftedInside < 8 || double(shiftedInside) < settings.movedShare * double(changedInside)) return false;
    const auto ring = grown(box, 2);
    std::int64_t ringCells = 0, ringShifted = 0;
    for (auto cell : ring.cells(columns)) {
        if (inside(box, cell, columns)) continue;
        ++ringCells;
        ringShifted += shifted[std::size_t(cell)];
    }
    // An area that nearly fills the picture has too small a ring to tell: it moved.
    if (double(ringCells) < 4.0 * double(settings.movedAround)) return true;
    return ringShifted >= settings.movedAround;
}

std::optional<Rect> VideoAreaFinder::decide(double time, const std::vector<Group>& big)
{
    if (!candidate) {
        anchor.reset();
        if (area) {
            area.reset();
            areaChangedAt = time;
        }
        return std::nullopt;
    }
    if (!anchor || overlap(*anchor, *candidate) < settings.stableOverlap) {
        anchor = candidate;
        anchorSince = time;
    }
    if (area) {
        if (overlap(*area, *candidate) >= 0.95) return area;
        // A candidate that grows around the area replaces it at once.
        if (candidate->insetBy(-0.001, -0.001).contains(*area)) {
            area = candidate;
            areaChangedAt = time;
            return area;
        }
    }
    if (time - anchorSince >= settings.stableSeconds && time - areaChangedAt >= settings.narrowEvery) {
        const auto around = grown(cellBox(*candidate), 1);
        for (const auto& group : big)
            if (double(outsideCount(group, around, columns)) >= settings.narrowingOutsideShare * double(group.cells.size()))
                return area;
        area = candidate;
        areaChangedAt = time;
        return area;
    }
    return area;
}

} // namespace BrevitorKit
