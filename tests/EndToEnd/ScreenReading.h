#pragma once

// What the roads read off the screen and the disk beyond the harness: the lines and
// words that Tesseract reads in a window, with where they sit, so that a road waits for a text
// the application shows and clicks on a button by its label as a user would; the recorded time
// on the pill; windows known by their class; and the record files a crash or a hang leaves.

#include "AppRun.h"

#include "BrevitorKit/Common/Image.h"
#include "BrevitorKit/Platform/TextRecognition/TesseractEngine.h"
#include "support/ChildProcess.h"

#include <QImage>

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace Brevitor::EndToEnd {

// Where something sits in a window, in the window's pixels.
struct ShownBox {
    int x = 0, y = 0, width = 0, height = 0;

    int middleX() const { return x + width / 2; }
    int middleY() const { return y + height / 2; }
};

struct ShownWord {
    std::string text;
    ShownBox box;
};

// One line of text read in a window, with its words.
struct ShownLine {
    std::string text;
    ShownBox box;
    std::vector<ShownWord> words;
};

// Lower case, the typographic apostrophe and quotes as plain ones, runs of blanks as one space:
// what a reading and an expected text are compared in.
inline std::string plainText(const std::string& text)
{
    std::string quoted = text;
    for (const auto& [curly, plain] : {std::pair {"\u2019", '\''}, std::pair {"\u2018", '\''},
             std::pair {"\u201C", '"'}, std::pair {"\u201D", '"'}}) {
        const std::string mark = curly;
        for (auto at = quoted.find(mark); at != std::string::npos; at = quoted.find(mark, at + 1))
            quoted.replace(at, mark.size(), 1, plain);
    }
    std::string result;
    for (const char c : quoted) {
        const bool blank = std::isspace(static_cast<unsigned char>(c)) != 0;
        if (blank && (result.empty() || result.back() == ' ')) continue;
        result += blank ? ' ' : char(std::tolower(static_cast<unsigned char>(c)));
    }
    while (!result.empty() && result.back() == ' ')
        result.pop_back();
    return result;
}

// A word as a label is matched: plain, and without the marks that a button's edge reads as.
inline std::string bareWord(const std::string& word)
{
    std::string bare;
    for (const char c : plainText(word))
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '\'' || c == '?' || c == ':') bare += c;
    return bare;
}

// How much larger than on screen the picture read is, and how much white goes around it.
inline constexpr int readingScale = 2;
inline constexpr int readingMargin = 40;

// What lies outside a shaped window's outline shows the black desktop, which keeps Tesseract from
// reading what is inside: the dark that reaches the picture's edge turns white.
inline void whitenDarkEdges(QImage& picture)
{
    const int width = picture.width(), height = picture.height();
    std::vector<char> visited(std::size_t(width) * std::size_t(height), 0);
    std::vector<std::pair<int, int>> next;
    for (int x = 0; x < width; ++x)
        next.insert(next.end(), {{x, 0}, {x, height - 1}});
    for (int y = 0; y < height; ++y)
        next.insert(next.end(), {{0, y}, {width - 1, y}});
    while (!next.empty()) {
        const auto [x, y] = next.back();
        next.pop_back();
        if (x < 0 || y < 0 || x >= width || y >= height) continue;
        auto& seen = visited[std::size_t(y) * std::size_t(width) + std::size_t(x)];
        if (seen) continue;
        seen = 1;
        if (qGray(picture.pixel(x, y)) >= 24) continue;
        picture.setPixel(x, y, 0xffffffffu);
        next.insert(next.end(), {{x + 1, y}, {x - 1, y}, {x, y + 1}, {x, y - 1}});
    }
}

// The window's area of the screen as it looks (what lies over it shows too), in the window's
// pixels; none when the window or the display can't be had.
inline std::optional<QImage> grabWindow(std::uint32_t window)
{
    auto* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return std::nullopt;
    }
    auto* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    auto* geometry = xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr);
    auto* place = xcb_translate_coordinates_reply(
        connection, xcb_translate_coordinates(connection, window, screen->root, 0, 0), nullptr);
    int x = 0, y = 0, width = 0, height = 0;
    if (geometry && place) {
        x = std::max(0, int(place->dst_x));
        y = std::max(0, int(place->dst_y));
        width = std::min(int(geometry->width), int(screen->width_in_pixels) - x);
        height = std::min(int(geometry->height), int(screen->height_in_pixels) - y);
    }
    std::free(geometry);
    std::free(place);
    xcb_get_image_reply_t* reply = nullptr;
    if (width > 0 && height > 0)
        reply = xcb_get_image_reply(connection,
            xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, std::int16_t(x), std::int16_t(y),
                std::uint16_t(width), std::uint16_t(height), ~0u),
            nullptr);
    std::optional<QImage> picture;
    if (reply && xcb_get_image_data_length(reply) >= width * height * 4)
        picture = QImage(xcb_get_image_data(reply), width, height, width * 4, QImage::Format_RGB32).copy();
    std::free(reply);
    xcb_disconnect(connection);
    return picture;
}

// The window as it is read: larger, its dark edges white, and with a white margin; none when it
// can't be had.
inline std::optional<QImage> windowPicture(std::uint32_t window)
{
    const auto shown = grabWindow(window);
    if (!shown) return std::nullopt;
    QImage large = shown
                       ->scaled(shown->width() * readingScale, shown->height() * readingScale, Qt::IgnoreAspectRatio,
                           Qt::SmoothTransformation)
                       .convertToFormat(QImage::Format_RGB32);
    whitenDarkEdges(large);
    QImage framed(large.width() + 2 * readingMargin, large.height() + 2 * readingMargin, QImage::Format_RGB32);
    framed.fill(Qt::white);
    for (int row = 0; row < large.height(); ++row)
        std::memcpy(framed.scanLine(row + readingMargin) + readingMargin * 4, large.constScanLine(row),
            std::size_t(large.width()) * 4);
    return framed;
}

// Only the dark type, on white: a button's edge keeps Tesseract from reading the label inside it.
inline QImage darkTypeOnly(const QImage& picture)
{
    QImage plain = picture.copy();
    for (int y = 0; y < plain.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(plain.scanLine(y));
        for (int x = 0; x < plain.width(); ++x)
            row[x] = qGray(row[x]) < 140 ? 0xff000000u : 0xffffffffu;
    }
    return plain;
}

// How a window's text is laid out for the reading: a page, or one line (the pill's bar reads only
// as that).
enum class Layout { page, singleLine };

// The lines and words this thread's engine reads in the picture, in the window's pixels.
inline std::vector<ShownLine> readLines(const QImage& picture, Layout layout)
{
    const auto image = BrevitorKit::Image::copying(
        picture.width(), picture.height(), std::size_t(picture.bytesPerLine()), picture.constBits());
    auto& engine = BrevitorKit::TesseractEngine::forThisThread();
    struct Restored {
        tesseract::TessBaseAPI& engine;
        ~Restored()
        {
            engine.Clear();
            engine.SetPageSegMode(tesseract::PSM_AUTO);
        }
    } restored {engine};
    engine.SetPageSegMode(layout == Layout::singleLine ? tesseract::PSM_SINGLE_LINE : tesseract::PSM_AUTO);
    BrevitorKit::TesseractEngine::recognize(engine, image, {});

    const auto box = [](const tesseract::ResultIterator& at, tesseract::PageIteratorLevel level) {
        int left = 0, top = 0, right = 0, bottom = 0;
        at.BoundingBox(level, &left, &top, &right, &bottom);
        return ShownBox {(left - readingMargin) / readingScale, (top - readingMargin) / readingScale,
            (right - left) / readingScale, (bottom - top) / readingScale};
    };
    const auto text = [](const tesseract::ResultIterator& at, tesseract::PageIteratorLevel level) {
        const std::unique_ptr<char[]> utf8(at.GetUTF8Text(level));
        return plainText(utf8 ? utf8.get() : "");
    };
    std::vector<ShownLine> lines;
    const std::unique_ptr<tesseract::ResultIterator> at(engine.GetIterator());
    if (!at || at->Empty(tesseract::RIL_WORD)) return lines;
    do {
        if (lines.empty() || at->IsAtBeginningOf(tesseract::RIL_TEXTLINE))
            lines.push_back({text(*at, tesseract::RIL_TEXTLINE), box(*at, tesseract::RIL_TEXTLINE), {}});
        if (auto word = text(*at, tesseract::RIL_WORD); !word.empty())
            lines.back().words.push_back({std::move(word), box(*at, tesseract::RIL_WORD)});
    } while (at->Next(tesseract::RIL_WORD));
    return lines;
}

// What the window shows as it looks now, read twice: as it is (light type on colour reads so)
// and as its dark type only (labels inside buttons read so). Texts are plain (plainText).
inline std::vector<ShownLine> shownLines(std::uint32_t window, Layout layout = Layout::page)
{
    const auto picture = windowPicture(window);
    if (!picture) return {};
    auto lines = readLines(*picture, layout);
    auto dark = readLines(darkTypeOnly(*picture), layout);
    lines.insert(lines.end(), std::make_move_iterator(dark.begin()), std::make_move_iterator(dark.end()));
    return lines;
}

// Everything read, a line a line, for a failure's message.
inline std::string shownText(const std::vector<ShownLine>& lines)
{
    std::string text;
    for (const auto& line : lines)
        text += line.text + "\n";
    return text;
}

// The first line that holds `words`, none when no line does.
inline std::optional<ShownLine> lineWith(const std::vector<ShownLine>& lines, const std::string& words)
{
    const auto wanted = plainText(words);
    for (const auto& line : lines)
        if (line.text.find(wanted) != std::string::npos) return line;
    return std::nullopt;
}

// Whether a word read is the word wanted: the same, or for a word of three letters or more, one
// letter added, left out or read wrong (Tesseract reads "Try" on a button as "tr").
inline bool readAs(const std::string& read, const std::string& wanted)
{
    if (read == wanted) return true;
    if (wanted.size() < 3 || read.size() + 1 < wanted.size() || read.size() > wanted.size() + 1) return false;
    std::vector<std::size_t> previous(read.size() + 1), current(read.size() + 1);
    for (std::size_t j = 0; j <= read.size(); ++j)
        previous[j] = j;
    for (std::size_t i = 1; i <= wanted.size(); ++i) {
        current[0] = i;
        for (std::size_t j = 1; j <= read.size(); ++j)
            current[j] = std::min(
                {previous[j] + 1, current[j - 1] + 1, previous[j - 1] + (wanted[i - 1] == read[j - 1] ? 0 : 1)});
        std::swap(previous, current);
    }
    return previous[read.size()] <= 1;
}

// Where a label stands on its own, word for word (a button's "Quit", not the "quit" of a
// sentence): its words, and nothing else of the line but marks, or the label beside others of
// its kind when the line holds exactly the label's words around them.
inline std::optional<ShownBox> labelIn(const std::vector<ShownLine>& lines, const std::string& label)
{
    std::vector<std::string> wanted;
    std::istringstream words(plainText(label));
    for (std::string word; words >> word;)
        wanted.push_back(bareWord(word));
    for (const auto& line : lines) {
        std::vector<const ShownWord*> kept;
        for (const auto& word : line.words)
            if (!bareWord(word.text).empty()) kept.push_back(&word);
        for (std::size_t first = 0; first + wanted.size() <= kept.size(); ++first) {
            bool same = true;
            for (std::size_t i = 0; i < wanted.size() && same; ++i)
                same = readAs(bareWord(kept[first + i]->text), wanted[i]);
            if (!same) continue;
            // A word right before or after on the same line, closer than a button's gap, makes it a
            // sentence's words; a button's symbol reads as one letter and does not.
            const auto& start = kept[first]->box;
            const auto& end = kept[first + wanted.size() - 1]->box;
            const int gap = start.height * 2;
            const auto isWord = [&](std::size_t index) { return bareWord(kept[index]->text).size() > 1; };
            const bool joinedBefore = first > 0 && isWord(first - 1)
                && start.x - (kept[first - 1]->box.x + kept[first - 1]->box.width) < gap;
            const std::size_t after = first + wanted.size();
            const bool joinedAfter
                = after < kept.size() && isWord(after) && kept[after]->box.x - (end.x + end.width) < gap;
            if (joinedBefore || joinedAfter) continue;
            const int top = std::min(start.y, end.y), bottom = std::max(start.y + start.height, end.y + end.height);
            return ShownBox {start.x, top, end.x + end.width - start.x, bottom - top};
        }
    }
    return std::nullopt;
}

// Reads the window again until `found` finds what it looks for in what it shows; none when
// `bound` passed first. `seen` gets the last reading, for the failure's message.
template <typename Found>
auto waitForReading(std::uint32_t window, std::chrono::milliseconds bound, std::string* seen, Found&& found)
    -> decltype(found(std::vector<ShownLine> {}))
{
    decltype(found(std::vector<ShownLine> {})) result;
    waitUntil(
        [&] {
            const auto lines = shownLines(window);
            if (seen) *seen = shownText(lines);
            result = found(lines);
            return result.has_value();
        },
        bound);
    return result;
}

inline std::optional<ShownLine> waitForLine(
    std::uint32_t window, const std::string& words, std::chrono::milliseconds bound, std::string* seen = nullptr)
{
    return waitForReading(window, bound, seen, [&](const auto& lines) { return lineWith(lines, words); });
}

inline std::optional<ShownBox> waitForLabel(
    std::uint32_t window, const std::string& label, std::chrono::milliseconds bound, std::string* seen = nullptr)
{
    return waitForReading(window, bound, seen, [&](const auto& lines) { return labelIn(lines, label); });
}

// The recorded time the pill shows ("0:07", "1:02:03"), in seconds; none when it shows none.
inline std::optional<int> pillSeconds(std::uint32_t pill, std::string* seen = nullptr)
{
    auto picture = windowPicture(pill);
    if (!picture) return std::nullopt;
    // Only the bar at the pill's top, with its margin: the caption box below is a line of its own.
    constexpr int bar = 60;
    const int height = std::min(picture->height(), 2 * readingMargin + bar * readingScale);
    QImage top = picture->copy(0, 0, picture->width(), height);
    for (int row = height - readingMargin; row < height; ++row)
        std::fill_n(reinterpret_cast<QRgb*>(top.scanLine(row)), top.width(), 0xffffffffu);
    const auto lines = readLines(top, Layout::singleLine);
    if (seen) *seen = shownText(lines);
    static const std::regex time(R"((?:(\d+):)?(\d{1,2}):(\d\d))");
    for (const auto& line : lines) {
        std::smatch match;
        if (!std::regex_search(line.text, match, time)) continue;
        const int hours = match[1].matched ? std::stoi(match[1]) : 0;
        return hours * 3600 + std::stoi(match[2]) * 60 + std::stoi(match[3]);
    }
    return std::nullopt;
}

// The middle of the pill's red stop button, in the pill's pixels. The recording dot at the bar's
// other end is the same red at the height of its pulse, so only the bar's right half counts.
inline std::optional<ShownBox> pillStopButton(std::uint32_t pill)
{
    const auto picture = grabWindow(pill);
    if (!picture) return std::nullopt;
    constexpr int bar = 60;
    int left = picture->width(), top = bar, right = -1, bottom = -1;
    for (int y = 0; y < std::min(bar, picture->height()); ++y)
        for (int x = picture->width() / 2; x < picture->width(); ++x) {
            const QColor pixel = picture->pixelColor(x, y);
            if (std::abs(pixel.red() - 255) > 30 || std::abs(pixel.green() - 59) > 30
                || std::abs(pixel.blue() - 48) > 30)
                continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    if (right < 0) return std::nullopt;
    return ShownBox {left, top, right - left + 1, bottom - top + 1};
}

// Visible windows whose class matches the regular expression (xdotool's): a window without a
// name of its own is found so.
inline std::vector<std::uint32_t> windowsOfClass(const std::string& pattern)
{
    std::string found;
    BrevitorKit::Testing::runProgram({"xdotool", "search", "--onlyvisible", "--class", pattern},
        [&](const char* bytes, std::size_t count) { found.append(bytes, count); });
    std::vector<std::uint32_t> windows;
    std::istringstream lines(found);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty()) windows.push_back(std::uint32_t(std::stoul(line)));
    return windows;
}

// Where Glanceway keeps the record of its run, for the next launch to report a crash or a hang.
inline std::filesystem::path diagnosticsFolder(const AppHome& home)
{
    return home.home() / ".local" / "state" / BREVITOR_APP_ID / "diagnostics";
}

// The files of the diagnostics folder: a clean run removes its record file as it ends, so
// whatever is left tells of a crash or a hang.
inline std::vector<std::filesystem::path> diagnosticRecords(const AppHome& home)
{
    std::vector<std::filesystem::path> left;
    std::error_code error;
    const auto folder = diagnosticsFolder(home);
    for (std::filesystem::directory_iterator item(folder, error), end; !error && item != end; item.increment(error))
        left.push_back(item->path());
    return left;
}

} // namespace Brevitor::EndToEnd
