/*
 * Makes BGRA test images in two ways: ffmpeg draws text and decodes JPEG data into raw bytes, and
 * plain loops change the bytes of a copied picture. slide scales fixed positions into lines and
 * passes them to text. withBlock, withPointer and shifted start from mutableCopy and wrap the
 * changed bytes in a new Image, so the picture passed in stays as it was.
 */
#include "support/DrawnPictures.h"

#include "support/ChildProcess.h"
#include "support/TemporaryFolder.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>

namespace BrevitorKit::Testing::DrawnPictures {

namespace {

const char* const fontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Packs the rows at width * 4 bytes without gaps, going through row(y) so that the source's own
// row spacing does not matter. Callers can then find a pixel at (row * width + column) * 4.
Image mutableCopy(const Image& picture, std::vector<std::uint8_t>& bytes)
{
    bytes.resize(std::size_t(picture.width()) * 4 * std::size_t(picture.height()));
    for (int y = 0; y < picture.height(); ++y)
        std::copy_n(picture.row(y), std::size_t(picture.width()) * 4, bytes.data() + std::size_t(y) * picture.width() * 4);
    return picture;
}

} // namespace

Image text(int width, int height, const std::string& background, const std::vector<Line>& lines)
{
    TemporaryFolder folder;
    std::string filters;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto file = folder / ("line" + std::to_string(i) + ".txt");
        // The unnamed stream closes at the end of this statement, so the text is written out
        // before ffmpeg starts.
        std::ofstream(file, std::ios::binary) << lines[i].text;
        if (!filters.empty()) filters += ",";
        // The text goes through a file with expansion off, so quotes, colons and percent signs in
        // it need no escaping. The colour and the path go into the filter as they are and must
        // hold no colon or comma.
        filters += "drawtext=fontfile=" + std::string(fontFile) + ":textfile=" + file.string()
                   + ":expansion=none:fontcolor=" + lines[i].colour + ":fontsize=" + std::to_string(lines[i].size)
                   + ":x=" + std::to_string(lines[i].x) + ":y=" + std::to_string(lines[i].y);
    }
    std::vector<std::string> arguments = {"ffmpeg", "-v", "error", "-nostdin", "-f", "lavfi", "-i",
                                          "color=c=" + background + ":s=" + std::to_string(width) + "x"
                                              + std::to_string(height) + ":d=1"};
    if (!filters.empty()) arguments.insert(arguments.end(), {"-vf", filters});
    arguments.insert(arguments.end(), {"-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "bgra", "-"});
    std::vector<std::uint8_t> bytes;
    const int status = runProgram(arguments, [&](const char* data, std::size_t count) {
        bytes.insert(bytes.end(), data, data + count);
    });
    // Four bytes a pixel, so 1024 × 576 needs 2359296. Output of another length is refused before
    // Image takes the buffer.
    const auto expected = std::size_t(width) * std::size_t(height) * 4;
    if (status != 0 || bytes.size() != expected) throw std::runtime_error("ffmpeg could not draw the picture");
    return Image(width, height, std::size_t(width) * 4, std::move(bytes));
}

Image slide(int width, int height, const std::string& title, const std::vector<std::string>& bullets)
{
    // Width alone sets the scale. At width 512, s is 0.5: the title sits at 30, 20 in size 24 and
    // the second bullet at 40, 103 in size 16.
    const double s = width / 1024.0;
    std::vector<Line> lines;
    lines.push_back({title, int(60 * s), int(40 * s), int(48 * s), "black"});
    for (std::size_t i = 0; i < bullets.size(); ++i)
        lines.push_back({"• " + bullets[i], int(80 * s), int((150 + 56 * double(i)) * s), int(32 * s), "0x202020"});
    return text(width, height, "white", lines);
}

Image withBlock(const Image& picture, int x, int y, int width, int height, std::uint8_t blue, std::uint8_t green,
                std::uint8_t red)
{
    std::vector<std::uint8_t> bytes;
    mutableCopy(picture, bytes);
    // Clips to the picture: x = -3 with width 10 fills columns 0 to 6, and a block wholly outside
    // leaves the loops nothing to do.
    const int x0 = std::max(0, x), y0 = std::max(0, y);
    const int x1 = std::min(picture.width(), x + width), y1 = std::min(picture.height(), y + height);
    for (int row = y0; row < y1; ++row)
        for (int column = x0; column < x1; ++column) {
            auto* pixel = bytes.data() + (std::size_t(row) * picture.width() + std::size_t(column)) * 4;
            pixel[0] = blue;
            pixel[1] = green;
            pixel[2] = red;
            pixel[3] = 255;
        }
    return Image(picture.width(), picture.height(), std::size_t(picture.width()) * 4, std::move(bytes));
}

Image withPointer(const Image& picture, int x, int y, int size)
{
    std::vector<std::uint8_t> bytes;
    mutableCopy(picture, bytes);
    // The classic arrow: a triangle whose left edge is vertical, widening to size / 1.6 at
    // two thirds of its height, then a short tail.
    for (int dy = 0; dy < size; ++dy) {
        // For size 24 the head covers dy 0 to 15 and reaches 9 in its last row (150 / 16); from dy
        // 16 on the tail's reach is 4.
        const int reach = dy < size * 2 / 3 ? dy * 10 / 16 : size / 6;
        for (int dx = 0; dx <= reach; ++dx) {
            const int row = y + dy, column = x + dx;
            if (row < 0 || row >= picture.height() || column < 0 || column >= picture.width()) continue;
            const bool edge = dx == 0 || dx == reach || dy == size - 1;
            auto* pixel = bytes.data() + (std::size_t(row) * picture.width() + std::size_t(column)) * 4;
            const std::uint8_t value = edge ? 255 : 0;
            pixel[0] = pixel[1] = pixel[2] = value;
            pixel[3] = 255;
        }
    }
    return Image(picture.width(), picture.height(), std::size_t(picture.width()) * 4, std::move(bytes));
}

Image shifted(const Image& picture, int levels)
{
    std::vector<std::uint8_t> bytes;
    mutableCopy(picture, bytes);
    // Every fourth byte is alpha and stays. The sum is made in int, so 250 + 10 clamps to 255
    // instead of wrapping to 4.
    for (std::size_t k = 0; k < bytes.size(); ++k)
        if (k % 4 != 3) bytes[k] = std::uint8_t(std::clamp(int(bytes[k]) + levels, 0, 255));
    return Image(picture.width(), picture.height(), std::size_t(picture.width()) * 4, std::move(bytes));
}

Image decodedJPEG(const std::vector<std::uint8_t>& jpeg)
{
    TemporaryFolder folder;
    const auto file = folder / "picture.jpg";
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(jpeg.data()), std::streamsize(jpeg.size()));
    // Its size first, then its pixels.
    std::string size;
    // The csv options drop the section name and put an x between the values, giving text such as
    // 640x480.
    if (runProgram({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "stream=width,height", "-of",
                    "csv=p=0:s=x", file.string()},
                   [&](const char* data, std::size_t count) { size.append(data, count); })
        != 0)
        throw std::runtime_error("ffprobe could not read the JPEG");
    const auto x = size.find('x');
    if (x == std::string::npos) throw std::runtime_error("ffprobe gave no size");
    const int width = std::stoi(size.substr(0, x));
    const int height = std::stoi(size.substr(x + 1));
    std::vector<std::uint8_t> bytes;
    const int status = runProgram({"ffmpeg", "-v", "error", "-nostdin", "-i", file.string(), "-f", "rawvideo",
                                   "-pix_fmt", "bgra", "-"},
                                  [&](const char* data, std::size_t count) { bytes.insert(bytes.end(), data, data + count); });
    // The pixel count must match the size ffprobe gave.
    if (status != 0 || bytes.size() != std::size_t(width) * std::size_t(height) * 4)
        throw std::runtime_error("ffmpeg could not decode the JPEG");
    return Image(width, height, std::size_t(width) * 4, std::move(bytes));
}

} // namespace BrevitorKit::Testing::DrawnPictures
