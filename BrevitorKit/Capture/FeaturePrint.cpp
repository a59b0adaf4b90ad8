#include "BrevitorKit/Capture/FeaturePrint.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace BrevitorKit {

namespace {

constexpr int grid = 64;       // the grey grid every picture is brought to
constexpr int cell = 4;        // grid pixels per cell side
constexpr int cells = grid / cell;
constexpr int directions = 8;  // edge directions kept per cell, over the full circle
// Edge energy below which a picture counts as flat: keeps faint noise on an empty screen
// from being blown up to a full-length print.
constexpr double flatEnergy = 400;
// Brings distances to the scale the funnel's thresholds are written for.
constexpr double distanceScale = 1.5;

struct Span {
    int first = 0;
    std::vector<float> weights; // one per source position from first on
};

// For each of `count` equal parts of n source positions, the share of every position it covers.
std::vector<Span> spans(std::int64_t n, int count)
{
    std::vector<Span> result(static_cast<std::size_t>(count));
    const double step = double(n) / count;
    for (int i = 0; i < count; ++i) {
        const double start = i * step;
        const double end = (i + 1) * step;
        auto& span = result[std::size_t(i)];
        span.first = std::min<int>(int(std::floor(start)), int(n - 1));
        for (std::int64_t p = span.first; p < n && double(p) < end; ++p) {
            const double covered = std::min(end, double(p + 1)) - std::max(start, double(p));
            span.weights.push_back(float(std::max(0.0, covered) / step));
        }
        if (span.weights.empty()) span.weights.push_back(1);
    }
    return result;
}

// The thumbnail area-averaged to grid × grid grey values.
std::vector<float> greyGrid(const LumaThumbnail& thumbnail)
{
    const auto w = thumbnail.width();
    const auto h = thumbnail.height();
    const auto& pixels = thumbnail.pixels();
    // The weights depend on the thumbnail's sides only, which stay the same through a recording.
    thread_local std::int64_t spansWidth = 0, spansHeight = 0;
    thread_local std::vector<Span> across, down;
    if (spansWidth != w || spansHeight != h) {
        across = spans(w, grid);
        down = spans(h, grid);
        spansWidth = w;
        spansHeight = h;
    }

    std::vector<float> rows(std::size_t(h) * grid); // each source row, reduced across
    for (std::int64_t y = 0; y < h; ++y) {
        const std::uint8_t* row = pixels.data() + std::size_t(y * w);
        for (int i = 0; i < grid; ++i) {
            const auto& span = across[std::size_t(i)];
            const std::uint8_t* in = row + span.first;
            float sum = 0;
            for (std::size_t k = 0; k < span.weights.size(); ++k)
                sum += span.weights[k] * float(in[k]);
            rows[std::size_t(y) * grid + std::size_t(i)] = sum;
        }
    }
    std::vector<float> result(std::size_t(grid) * grid, 0.0f);
    for (int j = 0; j < grid; ++j) {
        const auto& span = down[std::size_t(j)];
        float* out = result.data() + std::size_t(j) * grid;
        for (std::size_t k = 0; k < span.weights.size(); ++k) {
            const float* in = rows.data() + (std::size_t(span.first) + k) * grid;
            for (int i = 0; i < grid; ++i)
                out[i] += span.weights[k] * in[i];
        }
    }
    return result;
}

// atan2 to within 0.004 radians, at a fraction of its cost: the direction only picks bins.
double direction(double y, double x)
{
    constexpr double quarter = std::numbers::pi / 4;
    const double ax = std::abs(x), ay = std::abs(y);
    double angle;
    if (ax >= ay) {
        const double z = ay / ax;
        angle = z * (quarter + 0.273 * (1 - z));
    } else {
        const double z = ax / ay;
        angle = std::numbers::pi / 2 - z * (quarter + 0.273 * (1 - z));
    }
    if (x < 0) angle = std::numbers::pi - angle;
    return y < 0 ? -angle : angle;
}

} // namespace

FeaturePrint FeaturePrint::of(const Image& picture)
{
    if (auto thumbnail = LumaThumbnail::make(picture, thumbnailSide)) return of(*thumbnail);
    // Not reached for a picture the kit can hold; a flat print keeps the answer defined.
    return FeaturePrint(std::vector<float>(std::size_t(cells) * cells * directions, 0.0f));
}

FeaturePrint FeaturePrint::of(const LumaThumbnail& thumbnail)
{
    const auto g = greyGrid(thumbnail);
    std::vector<double> histogram(std::size_t(cells) * cells * directions, 0.0);
    constexpr double perDirection = directions / (2 * std::numbers::pi);
    for (int y = 0; y < grid; ++y) {
        const float* row = g.data() + std::size_t(y) * grid;
        const float* above = g.data() + std::size_t(std::max(y - 1, 0)) * grid;
        const float* below = g.data() + std::size_t(std::min(y + 1, grid - 1)) * grid;
        for (int x = 0; x < grid; ++x) {
            const double gx = double(row[std::min(x + 1, grid - 1)]) - double(row[std::max(x - 1, 0)]);
            const double gy = double(below[x]) - double(above[x]);
            const double magnitude = std::sqrt(gx * gx + gy * gy);
            if (magnitude == 0) continue;
            // The direction, shared between its two nearest bins.
            const double position = (direction(gy, gx) + std::numbers::pi) * perDirection;
            const double lower = std::floor(position);
            const double upperShare = position - lower;
            const int first = std::clamp(int(lower), 0, directions) % directions;
            const int second = (first + 1) % directions;
            double* bins = histogram.data() + (std::size_t(y / cell) * cells + std::size_t(x / cell)) * directions;
            bins[first] += magnitude * (1 - upperShare);
            bins[second] += magnitude * upperShare;
        }
    }
    double energy = 0;
    for (const double value : histogram)
        energy += value * value;
    const double length = std::sqrt(energy + flatEnergy * flatEnergy);
    std::vector<float> values(histogram.size());
    for (std::size_t k = 0; k < histogram.size(); ++k)
        values[k] = float(histogram[k] / length);
    return FeaturePrint(std::move(values));
}

double FeaturePrint::distance(const FeaturePrint& other) const
{
    const auto n = std::min(values_.size(), other.values_.size());
    double sum = 0;
    for (std::size_t k = 0; k < n; ++k) {
        const double d = double(values_[k]) - double(other.values_[k]);
        sum += d * d;
    }
    const double result = distanceScale * std::sqrt(sum);
    return std::isfinite(result) ? result : 0.0;
}

} // namespace BrevitorKit
