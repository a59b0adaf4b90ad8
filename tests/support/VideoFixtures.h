#pragma once

#include "BrevitorKit/Common/Image.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// Video files made at test time with ffmpeg, for the frame sampler, the media file reader and
// their benchmark. Each function writes the file it is given and throws std::runtime_error
// when ffmpeg fails.
namespace BrevitorKit::Testing::VideoFixtures {

// Runs ffmpeg quietly with these arguments, overwriting its output.
void ffmpeg(const std::vector<std::string>& arguments);

// `seconds` of lossless H.264 at `rate` pictures a second, without sound, whose picture N
// (shown from N / rate seconds on) is grey with luma 16 + 3·N. `encoding` adds options of the
// encoder (reordered pictures, key frames).
void counter(const std::filesystem::path& file, double seconds, int rate = 10, int width = 64, int height = 48,
    const std::vector<std::string>& encoding = {});
// The N of a counter picture, read at its centre.
int counterIndex(const Image& picture);

// Slides of text, each `slideSeconds` long, `count` of them: a title and bullets that name
// the slide's number, and a coloured block that moves from slide to slide. H.264 at `rate`
// pictures a second; with `sound`, an AAC tone under it.
void slides(
    const std::filesystem::path& file, int width, int height, double slideSeconds, int count, bool sound, int rate = 5);

// A video of `width` × `height` (160 × 120 unless given), 1 second, blue with its top-left
// quarter red, whose track header carries this display matrix (a, b, u, c, d, v, x, y, w as the
// file stores them).
void oriented(
    const std::filesystem::path& file, const std::array<std::int32_t, 9>& matrix, int width = 160, int height = 120);

// One colour pixel of a picture: blue, green, red.
std::array<int, 3> colourAt(const Image& picture, int x, int y);

} // namespace BrevitorKit::Testing::VideoFixtures
