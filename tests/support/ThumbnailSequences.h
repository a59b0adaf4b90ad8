#pragma once

// Grey thumbnails of typical screens, made in code, frame by frame: a still page of text with
// a video playing inside it, the same page scrolling, a full-screen video, slides, a picture
// moving sideways. Sizes default to what the capture makes: 192 pixels on the longer side.
#include "BrevitorKit/Capture/LumaThumbnail.h"
#include "BrevitorKit/Common/Geometry.h"

#include <cstdint>
#include <optional>

namespace BrevitorKit::Testing::Thumbnails {

using BrevitorKit::LumaThumbnail;
using BrevitorKit::PixelRect;

// The video of the still page: a quarter of a 192 × 108 picture, in its middle.
inline constexpr PixelRect quarterVideo{48, 27, 96, 54};

// A page of text-like lines and a picture block, scrolled down by `scroll` pixels (its content
// moves up), with a video whose content changes every frame inside a steady black border one
// pixel wide just outside `video` (the video moves with the page). Another `words` gives a
// page of other words in the same layout.
LumaThumbnail page(std::int64_t frame, std::optional<PixelRect> video = quarterVideo, std::int64_t scroll = 0,
                   std::int64_t width = 192, std::int64_t height = 108, std::uint64_t words = 0);

// A video filling the whole picture: every pixel changes every frame.
LumaThumbnail fullScreenVideo(std::int64_t frame, std::int64_t width = 192, std::int64_t height = 108);

// Slide number `index`: a title bar and bullet lines of its own.
LumaThumbnail slide(std::int64_t index, std::int64_t width = 192, std::int64_t height = 108);

// A textured picture of 60 × 40 pixels on a plain background, `offset` pixels right of x = 20.
LumaThumbnail movedPicture(std::int64_t offset, std::int64_t width = 192, std::int64_t height = 108);

// The unit-square rectangle of a pixel rectangle in a picture of that size.
BrevitorKit::Rect unit(PixelRect rect, std::int64_t width = 192, std::int64_t height = 108);

} // namespace BrevitorKit::Testing::Thumbnails
