/*
 * Builds ffmpeg command lines around its synthetic lavfi sources and runs them, so test videos
 * need no stored input. The makers all go through ffmpeg(), which turns a failed run into an
 * exception; the oriented video is then patched in place, byte by byte. The reading side works on
 * decoded pictures: counterIndex undoes the brightness ramp that counter wrote, using colourAt for
 * the pixel.
 */
#include "support/VideoFixtures.h"

#include "support/ChildProcess.h"

#include <cmath>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace BrevitorKit::Testing::VideoFixtures {

namespace {

// Has to exist on the machine: drawtext opens it, and without it making the slides fails.
const char* const fontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

std::string number(double value)
{
    // %g drops trailing zeros, so 2.0 becomes "2" and 0.5 stays "0.5"; it keeps six significant
    // digits.
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

std::string size(int width, int height) { return std::to_string(width) + "x" + std::to_string(height); }

} // namespace

void ffmpeg(const std::vector<std::string>& arguments)
{
    // With -nostdin and -y ffmpeg neither reads the terminal nor stops to ask before overwriting.
    std::vector<std::string> full {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y"};
    full.insert(full.end(), arguments.begin(), arguments.end());
    if (runProgram(full) != 0) throw std::runtime_error("ffmpeg could not make a test video");
}

void counter(const std::filesystem::path& file, double seconds, int rate, int width, int height,
    const std::vector<std::string>& encoding)
{
    // The ramp reaches video white, luma 235, at N = 73; later pictures can no longer be told
    // apart by counterIndex. Zero quantisation keeps the steps of 3 exact.
    std::vector<std::string> arguments {"-f", "lavfi", "-i",
        "color=c=black:s=" + size(width, height) + ":r=" + std::to_string(rate) + ":d=" + number(seconds)
            + ",format=yuv420p,geq=lum='16+3*N':cb=128:cr=128",
        "-c:v", "libx264", "-qp", "0", "-pix_fmt", "yuv420p"};
    // The ultrafast preset turns off reordered pictures, so it is used only when the caller brings
    // no encoder options.
    if (encoding.empty()) arguments.insert(arguments.end(), {"-preset", "ultrafast"});
    arguments.insert(arguments.end(), encoding.begin(), encoding.end());
    // ffmpeg applies options to the file named after them, so the output comes last.
    arguments.push_back(file.string());
    ffmpeg(arguments);
}

int counterIndex(const Image& picture)
{
    const int green = colourAt(picture, picture.width() / 2, picture.height() / 2)[1];
    // Luma 16 to 235 spreads over 0 to 255, so one step of 3 is about 3.49 in green. N = 10 has
    // luma 46, decodes to about 35, and 35 / 3.49 rounds back to 10.
    return static_cast<int>(std::lround(green / (3 * 255.0 / 219.0)));
}

void slides(
    const std::filesystem::path& file, int width, int height, double slideSeconds, int count, bool sound, int rate)
{
    const double seconds = slideSeconds * count;
    // An expression ffmpeg evaluates for each picture: with slides of 2 seconds, t = 5 gives
    // trunc(2.5) + 1 = 3.
    const std::string slide = "trunc(t/" + number(slideSeconds) + ")+1";
    const double scale = width / 1024.0;
    // Coordinates are meant for a width of 1024. The words end up between single quotes in the
    // filter, so they must not contain one.
    const auto text = [&](const std::string& words, int x, int y, int points) {
        return ",drawtext=fontfile=" + std::string(fontFile)
            + ":fontcolor=black:fontsize=" + std::to_string(int(points * scale))
            + ":x=" + std::to_string(int(x * scale)) + ":y=" + std::to_string(int(y * scale)) + ":text='" + words + "'";
    };
    // Prints the slide expression as a whole number. Its colons are escaped because a bare colon
    // separates drawtext's options.
    const std::string n = "%{eif\\:" + slide + "\\:d}";
    std::string video = "color=c=white:s=" + size(width, height) + ":r=" + std::to_string(rate)
        + ":d=" + number(seconds) + ",drawbox=x='mod(" + slide + ",3)*iw/3':y=ih*2/3:w=iw/3:h=ih/4:color=navy:t=fill"
        + text("Quarterly review part " + n, 60, 40, 48) + text("Revenue grew by " + n + " percent", 80, 150, 32)
        + text("Hiring plan for team " + n, 80, 206, 32) + text("Open questions from meeting " + n, 80, 262, 32);
    std::vector<std::string> arguments {"-f", "lavfi", "-i", video};
    // The tone is a second input and must be named before the encoder options, which belong to the
    // output.
    if (sound)
        arguments.insert(arguments.end(), {"-f", "lavfi", "-i", "sine=f=440:sample_rate=44100:d=" + number(seconds)});
    arguments.insert(arguments.end(), {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
    if (sound) arguments.insert(arguments.end(), {"-c:a", "aac", "-shortest"});
    arguments.push_back(file.string());
    ffmpeg(arguments);
}

void oriented(const std::filesystem::path& file, const std::array<std::int32_t, 9>& matrix, int width, int height)
{
    ffmpeg({"-f", "lavfi", "-i",
        "color=c=blue:s=" + size(width, height) + ":r=5:d=1,drawbox=x=0:y=0:w=" + std::to_string(width / 2)
            + ":h=" + std::to_string(height / 2) + ":color=red:t=fill",
        "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", file.string()});
    std::fstream stored(file, std::ios::in | std::ios::out | std::ios::binary);
    const std::string bytes {std::istreambuf_iterator<char>(stored), {}};
    const auto header = bytes.find("tkhd");
    // The byte after the name is the header's version. Version 1 stores longer times, which would
    // put the matrix elsewhere, so it is refused.
    if (header == std::string::npos || bytes[header + 4] != 0) throw std::runtime_error("no track header to turn");
    stored.clear();
    // Version 0: the matrix follows 40 bytes of times, ids, layer and volume.
    stored.seekp(static_cast<std::streamoff>(header + 44));
    // The nine numbers are written highest byte first over the old ones, so the file keeps its
    // length. The unsigned cast lets negative values shift cleanly: -65536 becomes ff ff 00 00.
    for (const std::int32_t value : matrix)
        for (int shift = 24; shift >= 0; shift -= 8)
            stored.put(static_cast<char>((static_cast<std::uint32_t>(value) >> shift) & 0xff));
}

std::array<int, 3> colourAt(const Image& picture, int x, int y)
{
    // Four bytes a pixel, the fourth left out. The point must lie inside the picture; it is not
    // checked here.
    const std::uint8_t* pixel = picture.row(y) + std::size_t(x) * 4;
    return {pixel[0], pixel[1], pixel[2]};
}

} // namespace BrevitorKit::Testing::VideoFixtures
