#pragma once

#include "BrevitorKit/Capture/LumaThumbnail.h"
#include "BrevitorKit/Common/Image.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

// Several grey thumbnails of one picture made in one pass over its pixels, for checks that
// each need their own size of the same frame.
namespace BrevitorKit::LumaThumbnails {

struct Size {
    std::int64_t width = 0;
    std::int64_t height = 0;
};

// The size LumaThumbnail::make gives the picture for that longest side; none where it gives none.
std::optional<Size> sizeFor(const Image& picture, std::int64_t longestSide);
std::optional<Size> sizeFor(std::int64_t width, std::int64_t height, std::int64_t longestSide);

// The same thumbnails of a BGRA picture of width × height whose rows arrive in order, a few at a
// time, so that a copy can hand over each run of rows while it is still in cache.
class Rows {
public:
    Rows(std::int64_t width, std::int64_t height, const std::vector<Size>& sizes);
    ~Rows();
    Rows(const Rows&) = delete;
    Rows& operator=(const Rows&) = delete;

    // The next count rows, the first at first, each stride bytes after the one before.
    void add(const std::uint8_t* first, std::size_t stride, std::int64_t count);
    // The thumbnails, in the order of the sizes; all none unless every row was added.
    std::vector<std::optional<LumaThumbnail>> take();

private:
    struct Grids;
    std::int64_t width_, height_;
    std::int64_t y_ = 0;
    std::size_t count_;
    std::unique_ptr<Grids> grids_;
};

// LumaThumbnail::averaged of the picture at each size, in the same order and with the same
// pixels, while reading the picture once.
std::vector<std::optional<LumaThumbnail>> averaged(const Image& picture, const std::vector<Size>& sizes);

} // namespace BrevitorKit::LumaThumbnails
