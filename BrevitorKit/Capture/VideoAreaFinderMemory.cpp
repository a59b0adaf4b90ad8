// The finder's memories between thumbnails: edges and movement per pixel, video evidence per
// cell, recent fresh-cell masks and remembered pictures.
#include "BrevitorKit/Capture/PixelDifference.h"
#include "BrevitorKit/Capture/VideoAreaFinder.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace BrevitorKit {

namespace {

// A memory updated with weight w and an observation: the time-weighted share of recent time
// during which the observation held.
inline void remember(float& memory, float weight, float keep, bool observed)
{
    memory = (observed ? weight : 0.0f) + keep * memory;
}

} // namespace

void VideoAreaFinder::updateSteps(const Pixels& pixels, float weight, float slowWeight)
{
    if (!(weight > 0)) return;
    const auto count = std::size_t(width * height);
    if (pixels.size() != count || risingRight.size() != count) return;
    slowWatched = slowWeight + (1 - slowWeight) * slowWatched;
    const auto contrast = static_cast<float>(settings.edgeContrast);
    const auto keep = 1 - weight, slowKeep = 1 - slowWeight;
    // Each memory against a neighbour `back` entries before it (left: 1, above: width), for
    // the pixels from `first` on: four plain loops over contiguous rows.
    const auto update = [&](std::vector<float>& rising, std::vector<float>& falling, std::vector<float>& slowRising,
                            std::vector<float>& slowFalling, std::size_t from, std::size_t to, std::size_t back) {
        const auto* v = pixels.data();
        auto* r = rising.data();
        auto* f = falling.data();
        auto* sr = slowRising.data();
        auto* sf = slowFalling.data();
        auto i = from;
#ifdef __SSE2__
        // Four pixels at a time, with the very same single-precision steps as below.
        const auto c4 = _mm_set1_ps(contrast), w4 = _mm_set1_ps(weight), k4 = _mm_set1_ps(keep);
        const auto sw4 = _mm_set1_ps(slowWeight), sk4 = _mm_set1_ps(slowKeep);
        const auto zero = _mm_setzero_si128();
        const auto floats = [&](const std::uint8_t* at) {
            std::int32_t word;
            std::memcpy(&word, at, 4);
            return _mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(word), zero), zero));
        };
        for (; i + 4 <= to; i += 4) {
            const auto d = _mm_sub_ps(floats(v + i), floats(v + i - back));
            const auto up = _mm_cmpge_ps(d, c4);
            const auto down = _mm_cmpge_ps(_mm_sub_ps(_mm_setzero_ps(), d), c4);
            _mm_storeu_ps(r + i, _mm_add_ps(_mm_and_ps(up, w4), _mm_mul_ps(k4, _mm_loadu_ps(r + i))));
            _mm_storeu_ps(f + i, _mm_add_ps(_mm_and_ps(down, w4), _mm_mul_ps(k4, _mm_loadu_ps(f + i))));
            _mm_storeu_ps(sr + i, _mm_add_ps(_mm_and_ps(up, sw4), _mm_mul_ps(sk4, _mm_loadu_ps(sr + i))));
            _mm_storeu_ps(sf + i, _mm_add_ps(_mm_and_ps(down, sw4), _mm_mul_ps(sk4, _mm_loadu_ps(sf + i))));
        }
#endif
        for (; i < to; ++i) {
            const auto d = static_cast<float>(v[i]) - static_cast<float>(v[i - back]);
            r[i] = (d >= contrast ? weight : 0.0f) + keep * r[i];
            f[i] = (-d >= contrast ? weight : 0.0f) + keep * f[i];
            sr[i] = (d >= contrast ? slowWeight : 0.0f) + slowKeep * sr[i];
            sf[i] = (-d >= contrast ? slowWeight : 0.0f) + slowKeep * sf[i];
        }
    };
    const auto w = std::size_t(width);
    for (std::size_t row = 0; row < std::size_t(height); ++row)
        update(risingRight, fallingRight, slowRisingRight, slowFallingRight, row * w + 1, row * w + w, 1);
    if (height > 1) update(risingDown, fallingDown, slowRisingDown, slowFallingDown, w, count, w);
}

void VideoAreaFinder::updateMovement(const Pixels& pixels, const Flags& fresh, float weight)
{
    if (!(weight > 0)) return;
    const auto count = std::size_t(width * height);
    if (pixels.size() != count || previous.size() != count || movement.size() != count
        || fresh.size() != std::size_t(columns * rows))
        return;
    const auto threshold = static_cast<float>(settings.cellChange);
    const auto keep = 1 - weight;
    for (std::int64_t y = 0; y < height; ++y) {
        const auto cellRow = (y / settings.cellSize) * columns;
        for (std::int64_t x0 = 0; x0 < width; x0 += settings.cellSize) {
            const auto x1 = std::min(x0 + settings.cellSize, width);
            const bool isFresh = fresh[std::size_t(cellRow + x0 / settings.cellSize)];
            for (auto i = std::size_t(y * width + x0); i < std::size_t(y * width + x1); ++i) {
                const bool moved =
                    isFresh && static_cast<float>(std::abs(int(pixels[i]) - int(previous[i]))) >= threshold;
                remember(movement[i], weight, keep, moved);
            }
        }
    }
}

void VideoAreaFinder::learn(const std::vector<Group>& groups, const Flags& fresh, const Pixels& pixels, double time)
{
    const auto cells = std::size_t(columns * rows);
    if (fresh.size() != cells || evidence.size() != cells) return;

    // Wholesale changes: content replaced by something not seen lately.
    bool examined = false;
    for (const auto& group : groups) {
        if (isShift(group.box, pixels)) continue;
        const auto boxSize = (group.box.maxColumn - group.box.minColumn + 1) * (group.box.maxRow - group.box.minRow + 1);
        if (double(group.cells.size()) < settings.wholesaleFill * double(boxSize)) continue;
        examined = true;
        std::vector<std::int64_t> freshCells;
        for (auto cell : group.cells)
            if (cell >= 0 && std::size_t(cell) < cells && fresh[std::size_t(cell)]) freshCells.push_back(cell);
        if (isNew(freshCells, pixels, time))
            for (auto cell : freshCells)
                evidence[std::size_t(cell)] += 1.0;
    }

    // Motion: cells that keep changing frame after frame.
    recentChanged.push_back({time, fresh});
    std::erase_if(recentChanged, [&](const Mask& mask) { return mask.time <= time - settings.motionSeconds; });
    while (recentChanged.size() > keptMasks)
        recentChanged.pop_front();
    const auto masks = std::int64_t(recentChanged.size());
    if (masks >= settings.motionFrames)
        for (std::size_t cell = 0; cell < cells; ++cell) {
            if (!fresh[cell]) continue;
            std::int64_t freshIn = 0;
            for (const auto& mask : recentChanged)
                if (mask.cells.size() == cells && mask.cells[cell]) ++freshIn;
            if (double(freshIn) >= settings.motionShare * double(masks)) evidence[cell] += 0.5;
        }

    // Remembered pictures, both sides of an examined change.
    if (examined) {
        states.push_back({time, previous});
        states.push_back({time, pixels});
        std::erase_if(states, [&](const Picture& state) { return state.time < time - settings.noveltySeconds; });
        while (states.size() > 32)
            states.pop_front();
    }
}

bool VideoAreaFinder::isShift(const CellBox& box, const Pixels& pixels) const
{
    const auto count = std::size_t(width * height);
    if (pixels.size() != count || previous.size() != count || box.minColumn < 0 || box.minRow < 0
        || box.minColumn >= columns || box.minRow >= rows)
        return false;
    const auto size = settings.cellSize;
    const auto x0 = box.minColumn * size, x1 = std::min((box.maxColumn + 1) * size, width);
    const auto y0 = box.minRow * size, y1 = std::min((box.maxRow + 1) * size, height);
    const auto w = x1 - x0, h = y1 - y0;
    if (w <= 0 || h <= 0) return false;

    // Σ |new(x, y) − previous(x + dx, y + dy)| over every second new column from nx and every
    // second new row from ny, n columns and m rows wide; false once the mean cannot qualify.
    const auto sampled = [&](std::int64_t nx, std::int64_t ny, std::int64_t n, std::int64_t m, std::int64_t dx,
                             std::int64_t dy, auto&& qualifies) -> std::optional<double> {
        const auto samples = double(((n + 1) / 2) * ((m + 1) / 2));
        if (samples <= 0) return std::nullopt;
        std::int64_t sum = 0;
        for (auto y = ny; y < ny + m; y += 2) {
            sum += PixelDifference::sumOfEven(pixels.data() + y * width + nx, previous.data() + (y + dy) * width + nx + dx, n);
            if (!qualifies(double(sum) / samples)) return std::nullopt;
        }
        return double(sum) / samples;
    };
    const auto base = sampled(x0, y0, w, h, 0, 0, [](double) { return true; });
    if (!base || !(*base > 0)) return false;
    // A shift explains the change when its mean difference is small against the base and in
    // itself; the least mean decides, so the first shift that qualifies is enough.
    const auto qualifies = [&](double mean) {
        return mean <= settings.shiftMatch * *base && mean < settings.novelDifference;
    };
    if (qualifies(*base)) return true;
    const auto verticalShifts = std::clamp<std::int64_t>(h / 2, 1, 32);
    for (std::int64_t k = 1; k <= verticalShifts; ++k) {
        if (2 * (h - k) < h) continue;
        if (sampled(x0, y0, w, h - k, 0, k, qualifies)) return true;
        if (sampled(x0, y0 + k, w, h - k, 0, -k, qualifies)) return true;
    }
    const auto horizontalShifts = std::clamp<std::int64_t>(w / 2, 1, 32);
    for (std::int64_t k = 1; k <= horizontalShifts; ++k) {
        if (2 * (w - k) < w) continue;
        if (sampled(x0, y0, w - k, h, k, 0, qualifies)) return true;
        if (sampled(x0 + k, y0, w - k, h, -k, 0, qualifies)) return true;
    }
    return false;
}

bool VideoAreaFinder::isNew(const std::vector<std::int64_t>& cells, const Pixels& pixels, double time) const
{
    if (cells.empty()) return false;
    const auto count = std::size_t(width * height);
    if (pixels.size() != count) return false;
    // The row pieces of the cells, cell by cell, each row by row.
    struct Piece {
        std::int64_t start, length;
    };
    std::vector<Piece> pieces;
    std::int64_t n = 0;
    const auto size = settings.cellSize;
    for (auto cell : cells) {
        if (cell < 0 || cell >= columns * rows) continue;
        const auto x0 = (cell % columns) * size, x1 = std::min(x0 + size, width);
        const auto y0 = (cell / columns) * size, y1 = std::min(y0 + size, height);
        for (auto y = y0; y < y1; ++y)
            pieces.push_back({y * width + x0, x1 - x0});
        n += (x1 - x0) * (y1 - y0);
    }
    if (n == 0) return true;
    for (const auto& state : states) {
        if (!(state.time >= time - settings.noveltySeconds) || state.pixels.size() != count) continue;
        // Seen before when the mean difference is small; a sum that has grown past that stops.
        std::int64_t sum = 0;
        bool seen = true;
        for (const auto& piece : pieces) {
            sum += PixelDifference::sum(pixels.data() + piece.start, state.pixels.data() + piece.start, piece.length);
            if (!(double(sum) / double(n) < settings.novelDifference)) {
                seen = false;
                break;
            }
        }
        if (seen) return false;
    }
    return true;
}

} // namespace BrevitorKit
