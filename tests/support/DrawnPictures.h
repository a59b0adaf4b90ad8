#pragma once

#include "BrevitorKit/Common/Image.h"

#include <cstdint>
#include <string>
#include <vector>

// Screen-like pictures made at test time: text drawn by ffmpeg's drawtext filter in DejaVu
// Sans straight to raw BGRA, and shapes drawn here.
namespace BrevitorKit::Testing::DrawnPictures {

struct Line {
    std::string text;
    int x = 0;
    int y = 0;
    int size = 32;
    std::string colour = "black";
};

// A width × height picture of one background colour (an ffmpeg colour name or 0xRRGGBB) with
// the lines drawn on it. Throws std::runtime_error when ffmpeg fails.
Image text(int width, int height, const std::string& background, const std::vector<Line>& lines);

// A slide: a title and bullet lines, in the usual places of a 1024 × 576 slide scaled to size.
Image slide(int width, int height, const std::string& title, const std::vector<std::string>& bullets);

// A copy with a filled rectangle (clipped to the picture).
Image withBlock(const Image& picture, int x, int y, int width, int height, std::uint8_t blue, std::uint8_t green,
                std::uint8_t red);

// A copy with a black pointer arrow, white-edged, `size` pixels tall, its tip at x, y.
Image withPointer(const Image& picture, int x, int y, int size = 24);

// A copy whose colour channels are all moved by `levels` (clamped to 0 … 255).
Image shifted(const Image& picture, int levels);

// A JPEG file decoded by ffmpeg into BGRA. Throws std::runtime_error when ffmpeg fails.
Image decodedJPEG(const std::vector<std::uint8_t>& jpeg);

} // namespace BrevitorKit::Testing::DrawnPictures
