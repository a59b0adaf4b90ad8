#include "BrevitorKit/Capture/LumaThumbnail.h"

#include "BrevitorKit/Capture/LumaThumbnailGrids.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <stdexcept>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace BrevitorKit {

namespace {

constexpr double largestThumbnailSide = 16384;
// The most rows whose bytes a 16-bit sum holds: 257 × 255 = 65 535.
constexpr std::int64_t rowsPerSum = 257;

// The first source position of each of count boxes over n positions, plus the end; a box
// is at least one position wide, so enlarging repeats positions.
std::vector<std::int64_t> boxStarts(std::int64_t n, std::int64_t count)
{
    std::vector<std::int64_t> starts(std::size_t(count) + 1);
    for (std::int64_t i = 0; i <= count; ++i)
        starts[std::size_t(i)] = i * n / count;
    return starts;
}

std::int64_t boxEnd(const std::vector<std::int64_t>& starts, std::int64_t i, std::int64_t n)
{
    return std::min(std::max(starts[std::size_t(i) + 1], starts[std::size_t(i)] + 1), n);
}

// How a row of 16-bit sums takes the sums of a few picture rows: not at all, added, or, for
// the first rows of a box, set (which spares clearing the sums first).
enum Into { none, add, set };

// to[k] (and also[k]) take the sum of Rows picture rows at byte k, for the n bytes of a row.
// The rows are read front to back, and the fixed-size blocks let the compiler turn the loop
// into vector additions.
template <int Rows, Into To, Into Also>
inline __attribute__((always_inline)) void addRowsTo(std::uint16_t* __restrict to, std::uint16_t* __restrict also,
                                                     const std::uint8_t* __restrict a, const std::uint8_t* __restrict b,
                                                     const std::uint8_t* __restrict c, const std::uint8_t* __restrict d,
                                                     std::size_t n)
{
    const auto take = [&](std::size_t i) {
        unsigned sum = a[i];
        if constexpr (Rows > 1) sum += b[i];
        if constexpr (Rows > 2) sum += c[i];
        if constexpr (Rows > 3) sum += d[i];
        to[i] = std::uint16_t(To == set ? sum : to[i] + sum);
        if constexpr (Also != none) also[i] = std::uint16_t(Also == set ? sum : also[i] + sum);
    };
    constexpr std::size_t block = 64;
    std::size_t k = 0;
    for (; k + block <= n; k += block)
        for (std::size_t i = k; i < k + block; ++i)
            take(i);
    for (; k < n; ++k)
        take(k);
}

// The same loop for every processor, kept out of line so that the compiler sees the pointers
// apart; on x86-64 also built for AVX2, which is used where the processor has it.
template <int Rows, Into To, Into Also>
__attribute__((noinline)) void addRowsPlain(std::uint16_t* __restrict to, std::uint16_t* __restrict also,
                                            const std::uint8_t* __restrict a, const std::uint8_t* __restrict b,
                                            const std::uint8_t* __restrict c, const std::uint8_t* __restrict d,
                                            std::size_t n)
{
    addRowsTo<Rows, To, Also>(to, also, a, b, c, d, n);
}

#if defined(__x86_64__) && defined(__GNUC__)
#define BREVITOR_WIDE_ROWS 1
template <int Rows, Into To, Into Also>
__attribute__((noinline, target("avx2"))) void addRowsWide(std::uint16_t* __restrict to, std::uint16_t* __restrict also,
                                                          const std::uint8_t* __restrict a, const std::uint8_t* __restrict b,
                                                          const std::uint8_t* __restrict c, const std::uint8_t* __restrict d,
                                                          std::size_t n)
{
    addRowsTo<Rows, To, Also>(to, also, a, b, c, d, n);
}
#endif

template <Into To, Into Also>
void addRows(int rows, std::uint16_t* to, std::uint16_t* also, const std::uint8_t* first, std::size_t stride,
             std::size_t n)
{
    const auto* b = first + (rows > 1 ? stride : 0);
    const auto* c = first + (rows > 2 ? 2 * stride : 0);
    const auto* d = first + (rows > 3 ? 3 * stride : 0);
#ifdef BREVITOR_WIDE_ROWS
    static const bool wide = __builtin_cpu_supports("avx2");
    if (wide) {
        switch (rows) {
        case 1: return addRowsWide<1, To, Also>(to, also, first, b, c, d, n);
        case 2: return addRowsWide<2, To, Also>(to, also, first, b, c, d, n);
        case 3: return addRowsWide<3, To, Also>(to, also, first, b, c, d, n);
        default: return addRowsWide<4, To, Also>(to, also, first, b, c, d, n);
        }
    }
#endif
    switch (rows) {
    case 1: return addRowsPlain<1, To, Also>(to, also, first, b, c, d, n);
    case 2: return addRowsPlain<2, To, Also>(to, also, first, b, c, d, n);
    case 3: return addRowsPlain<3, To, Also>(to, also, first, b, c, d, n);
    default: return addRowsPlain<4, To, Also>(to, also, first, b, c, d, n);
    }
}

// Up to four rows from first on into one or two rows of sums, each set when it is fresh.
void addRows(int rows, std::uint16_t* to, bool toFresh, std::uint16_t* also, bool alsoFresh, const std::uint8_t* first,
             std::size_t stride, std::size_t n)
{
    if (also == nullptr) {
        if (toFresh) addRows<set, none>(rows, to, also, first, stride, n);
        else addRows<add, none>(rows, to, also, first, stride, n);
    } else if (toFresh) {
        if (alsoFresh) addRows<set, set>(rows, to, also, first, stride, n);
        else addRows<set, add>(rows, to, also, first, stride, n);
    } else {
        if (alsoFresh) addRows<add, set>(rows, to, also, first, stride, n);
        else addRows<add, add>(rows, to, also, first, stride, n);
    }
}

// The rounded mean sum / count by a 32-bit fixed-point reciprocal (exact for one colour, and
// never more than one level from the exact rounding); an exact division for huge boxes.
struct Mean {
    std::uint64_t count;
    std::uint64_t reciprocal; // round(2^32 / count), 0 when the division is used

    explicit Mean(std::uint64_t count)
        : count(count)
        , reciprocal(count < (std::uint64_t(1) << 24) ? ((std::uint64_t(1) << 32) + count / 2) / count : 0)
    {
    }
    std::uint64_t operator()(std::uint64_t sum) const
    {
        if (reciprocal == 0) return (sum + count / 2) / count;
        return (sum * reciprocal + (std::uint64_t(1) << 31)) >> 32;
    }
};

inline __attribute__((always_inline)) std::uint8_t luma(const Mean& mean, std::uint64_t blue, std::uint64_t green,
                                                        std::uint64_t red)
{
    return std::uint8_t((77 * mean(red) + 150 * mean(green) + 29 * mean(blue)) >> 8);
}

// One thumbnail being made in the shared pass: its boxes, and the byte sums of the picture
// rows read so far for its current row of boxes.
class Grid {
public:
    Grid(std::int64_t w, std::int64_t h, std::int64_t tw, std::int64_t th)
        : tw_(tw)
        , th_(th)
        , h_(h)
        , rows_(boxStarts(h, th))
        , rowBytes_(std::size_t(w) * 4)
        , sums_(rowBytes_, 0)
        , luma_(std::size_t(tw * th))
    {
        const auto columns = boxStarts(w, tw);
        for (std::int64_t i = 0; i < tw; ++i) {
            const auto x0 = columns[std::size_t(i)], x1 = boxEnd(columns, i, w);
            firstByte_.push_back(std::size_t(x0) * 4);
            endByte_.push_back(std::size_t(x1) * 4);
            boxWidth_.push_back(std::uint64_t(x1 - x0));
        }
        narrow_ = w / tw < 65536;
    }

    // The end of the rows of the current row of boxes.
    std::int64_t end() const { return boxEnd(rows_, j_, h_); }
    // How many more rows the 16-bit sums take before they are flushed.
    std::int64_t room() const { return rowsPerSum - summed_; }
    std::uint16_t* sums() { return sums_.data(); }
    // Whether the sums hold no rows yet, so that the next rows are set rather than added.
    bool fresh() const { return fresh_; }
    void taken() { fresh_ = false; }

    // After rows up to y were added: the row of boxes is done when y is its end, and the
    // sums are moved to 32-bit totals when they are full.
    void added(std::int64_t count, std::int64_t y)
    {
        summed_ += count;
        if (y == end()) finishRow();
        else if (summed_ == rowsPerSum) flush();
    }

    LumaThumbnail take() { return LumaThumbnail(tw_, th_, std::move(luma_)); }

private:
    void flush()
    {
        if (!tall_) totals_.assign(rowBytes_, 0);
        tall_ = true;
        for (std::size_t k = 0; k < rowBytes_; ++k)
            totals_[k] += sums_[k];
        fresh_ = true;
        summed_ = 0;
    }

    void finishRow()
    {
        const auto y0 = rows_[std::size_t(j_)], y1 = end();
        // Box heights take two values at most (a third when enlarging), so the means of each
        // column are made once per height.
        auto& means = meansByHeight_[y1 - y0];
        if (means.empty())
            for (std::int64_t i = 0; i < tw_; ++i)
                means.emplace_back(boxWidth_[std::size_t(i)] * std::uint64_t(y1 - y0));
        auto* out = luma_.data() + std::size_t(j_ * tw_);
        if (tall_) {
            flush();
            addUp(totals_.data(), means, out);
        } else {
            addUpSums(means, out);
        }
        // When enlarging, the next rows of boxes may be the same picture row again.
        for (++j_; j_ < th_ && rows_[std::size_t(j_)] < y1; ++j_)
            std::memcpy(luma_.data() + std::size_t(j_ * tw_), out, std::size_t(tw_));
        fresh_ = true;
        summed_ = 0;
        tall_ = false;
    }

    template <typename Value>
    void addUp(const Value* values, const std::vector<Mean>& means, std::uint8_t* out) const
    {
        for (std::int64_t i = 0; i < tw_; ++i) {
            std::uint64_t blue = 0, green = 0, red = 0;
            for (auto k = firstByte_[std::size_t(i)]; k < endByte_[std::size_t(i)]; k += 4) {
                blue += values[k];
                green += values[k + 1];
                red += values[k + 2];
            }
            out[i] = luma(means[std::size_t(i)], blue, green, red);
        }
    }

    void addUpSums(const std::vector<Mean>& means, std::uint8_t* out) const
    {
#ifdef __SSE2__
        // The 16-bit sums of a box's pixels added four channels at a time into 32-bit lanes,
        // which hold any box up to 65 536 pixels wide.
        if (narrow_) {
            const auto zero = _mm_setzero_si128();
            for (std::int64_t i = 0; i < tw_; ++i) {
                auto total = zero;
                const auto* at = sums_.data() + firstByte_[std::size_t(i)];
                const auto* stop = sums_.data() + endByte_[std::size_t(i)];
                if (means[std::size_t(i)].count <= 257) {
                    // Small boxes: the box's sums stay within 16 bits; two pixels at a time.
                    for (; at + 8 <= stop; at += 8)
                        total = _mm_add_epi16(total, _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)));
                    total = _mm_add_epi16(total, _mm_srli_si128(total, 8));
                    if (at < stop) total = _mm_add_epi16(total, _mm_loadl_epi64(reinterpret_cast<const __m128i*>(at)));
                    total = _mm_unpacklo_epi16(total, zero);
                } else {
                    // Two pixels at a time into two sets of lanes, which add up independently.
                    auto other = zero;
                    for (; at + 8 <= stop; at += 8) {
                        const auto two = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
                        total = _mm_add_epi32(total, _mm_unpacklo_epi16(two, zero));
                        other = _mm_add_epi32(other, _mm_unpackhi_epi16(two, zero));
                    }
                    total = _mm_add_epi32(total, other);
                    if (at < stop)
                        total = _mm_add_epi32(total, _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(at)), zero));
                }
                const auto blue = std::uint32_t(_mm_cvtsi128_si32(total));
                const auto green = std::uint32_t(_mm_cvtsi128_si32(_mm_srli_si128(total, 4)));
                const auto red = std::uint32_t(_mm_cvtsi128_si32(_mm_srli_si128(total, 8)));
                out[i] = luma(means[std::size_t(i)], blue, green, red);
            }
            return;
        }
#endif
        addUp(sums_.data(), means, out);
    }

    std::int64_t tw_, th_, h_;
    std::vector<std::int64_t> rows_; // the first picture row of each row of boxes, and the end
    std::size_t rowBytes_;
    std::vector<std::size_t> firstByte_, endByte_; // each column of boxes' bytes within a row
    std::vector<std::uint64_t> boxWidth_;
    bool narrow_ = true;
    std::map<std::int64_t, std::vector<Mean>> meansByHeight_;
    std::vector<std::uint16_t> sums_;   // the rows taken since the last flush, byte by byte
    std::vector<std::uint32_t> totals_; // the flushed sums, for boxes of more than 257 rows
    std::int64_t j_ = 0;                // the current row of boxes
    std::int64_t summed_ = 0;           // rows in sums_
    bool fresh_ = true;                 // sums_ holds no rows yet
    bool tall_ = false;                 // totals_ holds part of the current row of boxes
    std::vector<std::uint8_t> luma_;
};

} // namespace

namespace LumaThumbnails {

std::optional<Size> sizeFor(const Image& picture, std::int64_t longestSide)
{
    return sizeFor(picture.width(), picture.height(), longestSide);
}

std::optional<Size> sizeFor(std::int64_t w, std::int64_t h, std::int64_t longestSide)
{
    const auto s = static_cast<double>(longestSide) / static_cast<double>(std::max(w, h));
    const auto sw = std::round(s * static_cast<double>(w));
    const auto sh = std::round(s * static_cast<double>(h));
    if (!(sw <= largestThumbnailSide && sh <= largestThumbnailSide)) return std::nullopt;
    return Size{std::max<std::int64_t>(1, static_cast<std::int64_t>(sw)),
                std::max<std::int64_t>(1, static_cast<std::int64_t>(sh))};
}

struct Rows::Grids {
    std::vector<Grid> grids;
    std::vector<std::size_t> slots;
};

Rows::Rows(std::int64_t width, std::int64_t height, const std::vector<Size>& sizes)
    : width_(width), height_(height), count_(sizes.size()), grids_(std::make_unique<Grids>())
{
    for (std::size_t s = 0; s < sizes.size(); ++s) {
        const auto tw = sizes[s].width, th = sizes[s].height;
        if (width < 1 || height < 1 || tw < 1 || th < 1 || tw > std::int64_t(largestThumbnailSide)
            || th > std::int64_t(largestThumbnailSide))
            continue;
        grids_->grids.emplace_back(width, height, tw, th);
        grids_->slots.push_back(s);
    }
}

Rows::~Rows() = default;

void Rows::add(const std::uint8_t* first, std::size_t stride, std::int64_t count)
{
    auto& grids = grids_->grids;
    count = std::min(count, height_ - y_);
    if (grids.empty() || count <= 0) {
        y_ += std::max<std::int64_t>(count, 0);
        return;
    }
    // Every row of boxes of every thumbnail covers whole runs of picture rows, so each run is
    // read once, a few rows at a time, and its byte sums added into every thumbnail's sums.
    const auto rowBytes = std::size_t(width_) * 4;
    const auto stop = y_ + count;
    for (auto y = y_; y < stop;) {
        auto next = stop;
        for (const auto& grid : grids)
            next = std::min({next, grid.end(), y + grid.room()});
        for (auto at = y; at < next;) {
            const int rows = int(std::min<std::int64_t>(4, next - at));
            const auto* row = first + std::size_t(at - y_) * stride;
            for (std::size_t g = 0; g < grids.size(); g += 2) {
                auto& one = grids[g];
                auto* two = g + 1 < grids.size() ? &grids[g + 1] : nullptr;
                addRows(rows, one.sums(), one.fresh(), two ? two->sums() : nullptr, two && two->fresh(), row, stride,
                        rowBytes);
                one.taken();
                if (two) two->taken();
            }
            at += rows;
        }
        for (auto& grid : grids)
            grid.added(next - y, next);
        y = next;
    }
    y_ = stop;
}

std::vector<std::optional<LumaThumbnail>> Rows::take()
{
    std::vector<std::optional<LumaThumbnail>> result(count_);
    if (y_ < height_) return result;
    for (std::size_t g = 0; g < grids_->grids.size(); ++g)
        result[grids_->slots[g]] = grids_->grids[g].take();
    grids_->grids.clear();
    return result;
}

std::vector<std::optional<LumaThumbnail>> averaged(const Image& picture, const std::vector<Size>& sizes)
{
    Rows rows(picture.width(), picture.height(), sizes);
    rows.add(picture.row(0), picture.bytesPerRow(), picture.height());
    return rows.take();
}

} // namespace LumaThumbnails

LumaThumbnail::LumaThumbnail(std::int64_t width, std::int64_t height, std::vector<std::uint8_t> pixels)
    : width_(width)
    , height_(height)
    , pixels_(std::move(pixels))
{
    if (width <= 0 || height <= 0 || width > std::int64_t(pixels_.size()) || height > std::int64_t(pixels_.size())
        || std::uint64_t(width) * std::uint64_t(height) != pixels_.size())
        throw std::invalid_argument("LumaThumbnail: the sides must be positive and match the pixels");
}

std::optional<LumaThumbnail> LumaThumbnail::make(const Image& picture, std::int64_t longestSide)
{
    const auto size = LumaThumbnails::sizeFor(picture, longestSide);
    if (!size) return std::nullopt;
    return averaged(picture, size->width, size->height);
}

std::optional<LumaThumbnail> LumaThumbnail::averaged(const Image& picture, std::int64_t tw, std::int64_t th)
{
    auto made = LumaThumbnails::averaged(picture, {LumaThumbnails::Size{tw, th}});
    return std::move(made.front());
}

} // namespace BrevitorKit
