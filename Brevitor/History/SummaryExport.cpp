/*
 * Turns a summary into a Markdown or plain text document and makes a file name for it. The
 * Markdown path collects lines in a vector, an empty string being a blank line, and joins them at
 * the end. The summary is tried as meeting minutes, then as chapters, and else is written as plain
 * text; the first two place pictures under topics or chapters by their times. Each block brings
 * its own closing blank line, so a block can be left out without upsetting its neighbors.
 */
#include "Brevitor/History/SummaryExport.h"

#include "Brevitor/Controller/Chapters.h"
#include "BrevitorKit/Capture/PicturePicker.h"
#include "BrevitorKit/Input/Transcript.h"
#include "BrevitorKit/Platform/Text/UnicodeText.h"

#include <cstddef>
#include <map>

namespace Brevitor::SummaryExport {

namespace {

namespace UnicodeText = BrevitorKit::UnicodeText;
using BrevitorKit::MeetingMinutes;
using BrevitorKit::Transcript;

std::string joined(const std::vector<std::string>& lines)
{
    // One byte per line for its newline, which is one more than needed, as none follows the last
    // line. An empty last line thus makes the text end in a newline: "a" and "" give "a" and one
    // newline.
    std::size_t size = 0;
    for (const auto& line : lines)
        size += line.size() + 1;
    std::string text;
    text.reserve(size);
    for (std::size_t index = 0; index < lines.size(); ++index) {
        if (index > 0) text += '\n';
        text += lines[index];
    }
    return text;
}

void append(std::vector<std::string>& lines, std::vector<std::string> more)
{
    for (auto& line : more)
        lines.push_back(std::move(line));
}

// Removes every pair of asterisks, matched or not: "a **b** c" becomes "a b c".
std::string withoutBold(std::string_view text)
{
    std::string result;
    result.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const auto mark = text.find("**", at);
        result += text.substr(at, mark == std::string_view::npos ? std::string_view::npos : mark - at);
        if (mark == std::string_view::npos) break;
        at = mark + 2;
    }
    return result;
}

// Returns at least one piece, so front() may be called on the result; an empty text gives one
// empty piece. The separator must not be empty, or the search would stay in place.
std::vector<std::string_view> pieces(std::string_view text, std::string_view separator)
{
    std::vector<std::string_view> found;
    for (std::size_t at = 0;;) {
        const auto cut = text.find(separator, at);
        if (cut == std::string_view::npos) {
            found.push_back(text.substr(at));
            return found;
        }
        found.push_back(text.substr(at, cut - at));
        at = cut + separator.size();
    }
}

// The pictures of each position in `starts`, as the chapter pictures are placed everywhere.
std::map<std::size_t, std::vector<Picture>> placed(
    const std::vector<Picture>& pictures, const std::vector<double>& starts)
{
    return BrevitorKit::PicturePicker::byChapter(
        pictures, [](const Picture& picture) { return picture.time; }, starts);
}

std::vector<Picture> picturesAt(const std::map<std::size_t, std::vector<Picture>>& placed, std::size_t position)
{
    const auto found = placed.find(position);
    return found == placed.end() ? std::vector<Picture>() : found->second;
}

std::vector<std::string> minutesLayout(const MeetingMinutes& minutes, const std::vector<Picture>& pictures)
{
    std::vector<std::string> lines;
    if (minutes.overview) {
        lines.push_back(*minutes.overview);
        lines.emplace_back();
    }
    if (!minutes.attendees.empty()) {
        std::string line = "**Attendees:** ";
        for (std::size_t index = 0; index < minutes.attendees.size(); ++index) {
            if (index > 0) line += ", ";
            line += minutes.attendees[index];
        }
        lines.push_back(std::move(line));
        lines.emplace_back();
    }
    append(lines, section("Decisions", minutes.decisions));
    append(lines, section("Action items", minutes.actionItems));
    append(lines, section("Open questions", minutes.openQuestions));
    if (!minutes.topics.empty()) {
        lines.emplace_back("## Topics");
        lines.emplace_back();
        std::vector<double> starts;
        // A topic without a time counts as starting at 0, both for placing pictures and in its
        // printed time. One start per topic keeps the positions equal to topic indexes.
        for (const auto& topic : minutes.topics)
            starts.push_back(topic.time.value_or(0));
        const auto byTopic = placed(pictures, starts);
        for (std::size_t index = 0; index < minutes.topics.size(); ++index) {
            // Only the first " - " splits title from detail: "Budget - costs - next year" gives
            // "Budget" and "costs - next year".
            const auto parts = pieces(minutes.topics[index].text, " - ");
            std::string detail;
            for (std::size_t part = 1; part < parts.size(); ++part) {
                if (part > 1) detail += " - ";
                detail += parts[part];
            }
            lines.push_back(timedBullet(starts[index], parts.front(), detail));
            append(lines, images(picturesAt(byTopic, index)));
        }
        lines.emplace_back();
    }
    return lines;
}

std::vector<std::string> chaptersLayout(
    std::string_view summary, const std::vector<Chapters::Chapter>& chapters, const std::vector<Picture>& pictures)
{
    std::vector<std::string> lines;
    if (const auto lead = Chapters::overview(summary)) {
        lines.push_back(*lead);
        lines.emplace_back();
    }
    std::vector<double> starts;
    for (const auto& chapter : chapters)
        starts.push_back(chapter.time);
    const auto byChapter = placed(pictures, starts);
    for (std::size_t index = 0; index < chapters.size(); ++index) {
        lines.push_back(timedBullet(chapters[index].time, chapters[index].title, chapters[index].detail));
        append(lines, images(picturesAt(byChapter, index)));
    }
    lines.emplace_back();
    return lines;
}

std::vector<std::string> plainLayout(std::string_view summary, const std::vector<Picture>& pictures)
{
    std::vector<std::string> lines;
    lines.emplace_back(UnicodeText::trimmed(summary));
    lines.emplace_back();
    if (!pictures.empty()) {
        // No bullet stands above the pictures here, so the indent that images() adds is trimmed
        // off.
        for (const auto& line : images(pictures))
            lines.emplace_back(UnicodeText::trimmed(line));
        lines.emplace_back();
    }
    return lines;
}

// True for a byte that may stand as it is in the link. The bytes of a non-ASCII character all lie
// above 'z' and fail, and so does '%', which keeps an existing "%20" from being read as an escape.
bool isPathCharacter(unsigned char byte)
{
    if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9')) return true;
    // Unreserved, and the delimiters a path keeps, without "(" and ")" which end a Markdown link.
    static constexpr std::string_view kept = "-._~!$&'*+,=:@/";
    return kept.find(char(byte)) != std::string_view::npos;
}

// What a file name can't hold, and what names another folder on other systems.
bool isSeparator(char byte) { return byte == '/' || byte == ':' || byte == '\\' || byte == '\0'; }

// All separators are ASCII, and in UTF-8 such bytes never occur inside a longer character, so
// replacing byte by byte breaks none.
std::string replacingSeparators(std::string_view text)
{
    std::string result(text);
    for (char& byte : result)
        if (isSeparator(byte)) byte = '-';
    return result;
}

bool isTrimmed(char32_t scalar) { return scalar == U'.' || UnicodeText::isWhiteSpaceOrNewline(scalar); }

// Walks whole scalars and remembers where the first kept one begins and the last one ends; dots
// and spaces between them stay. " ..v1.2 notes. " gives "v1.2 notes".
std::string_view trimmedOfSpacesAndDots(std::string_view text)
{
    std::size_t begin = 0;
    std::size_t end = 0;
    bool started = false;
    for (std::size_t position = 0; position < text.size();) {
        const std::size_t start = position;
        const char32_t scalar = UnicodeText::nextScalar(text, position);
        if (isTrimmed(scalar)) continue;
        if (!started) begin = start;
        started = true;
        end = position;
    }
    return started ? text.substr(begin, end - begin) : std::string_view();
}

} // namespace

std::string_view extension(Format format) { return format == Format::markdown ? "md" : "txt"; }

std::string timedBullet(double time, std::string_view title, std::string_view detail)
{
    std::string line = "- **[" + Transcript::timestamp(time) + "] ";
    line += title;
    line += "**";
    if (!detail.empty()) {
        line += " \u2014 ";
        line += detail;
    }
    return line;
}

std::string encodedPath(std::string_view path)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(path.size());
    // Bytes are encoded one by one, so no path fails to encode.
    for (const char character : path) {
        // A plain char may be signed, and a negative value would index outside `hex`. The two
        // bytes of é come out as %C3%A9.
        const auto byte = static_cast<unsigned char>(character);
        if (isPathCharacter(byte)) {
            encoded += character;
        } else {
            encoded += '%';
            encoded += hex[byte >> 4];
            encoded += hex[byte & 0xF];
        }
    }
    return encoded;
}

// The two leading spaces make each image part of the list item above it in Markdown.
std::vector<std::string> images(const std::vector<Picture>& pictures)
{
    std::vector<std::string> lines;
    lines.reserve(pictures.size());
    for (const auto& picture : pictures)
        lines.push_back(
            "  ![Screen at " + Transcript::timestamp(picture.time) + "](" + encodedPath(picture.path) + ")");
    return lines;
}

// An empty list gives no lines at all, not even the heading, so callers can append the result
// unchecked.
std::vector<std::string> section(std::string_view heading, const std::vector<MeetingMinutes::Item>& items)
{
    if (items.empty()) return {};
    std::vector<std::string> lines;
    lines.push_back("## " + std::string(heading));
    lines.emplace_back();
    for (const auto& item : items) {
        std::string line = "- " + item.text;
        if (item.time) line += " [" + Transcript::timestamp(*item.time) + "]";
        lines.push_back(std::move(line));
    }
    lines.emplace_back();
    return lines;
}

std::string markdown(
    std::string_view title, std::string_view meta, std::string_view summary, const std::vector<Picture>& pictures)
{
    std::vector<std::string> lines;
    lines.push_back("# " + std::string(title));
    lines.emplace_back();
    lines.push_back("_" + std::string(meta) + "_");
    lines.emplace_back();
    // The order decides when a text could be read both ways: minutes win, and chapters are parsed
    // only if it is not minutes.
    if (const auto minutes = MeetingMinutes::parse(summary); minutes.isMinutes()) {
        append(lines, minutesLayout(minutes, pictures));
    } else if (const auto chapters = Chapters::parse(summary); !chapters.empty()) {
        append(lines, chaptersLayout(summary, chapters, pictures));
    } else {
        append(lines, plainLayout(summary, pictures));
    }
    return joined(lines);
}

std::string plainText(std::string_view title, std::string_view meta, std::string_view summary)
{
    std::string text(title);
    text += '\n';
    text += meta;
    text += "\n\n";
    // Bold marks go first, so that blanks they enclosed at either end are trimmed too.
    text += UnicodeText::trimmed(withoutBold(summary));
    text += '\n';
    return text;
}

std::string fileName(std::string_view title, std::string_view suffix, std::string_view extension)
{
    // Outside text may be ill-formed; the name is shown and stored as well-formed UTF-8.
    const std::string replaced = replacingSeparators(UnicodeText::wellFormed(title));
    // Separators are replaced before trimming, and the default name is chosen after it: a title of
    // dots alone ends up empty and becomes "Summary".
    std::string name(trimmedOfSpacesAndDots(replaced));
    if (name.empty()) name = "Summary";
    std::size_t characters = 0;
    std::size_t cut = name.size();
    UnicodeText::visitCharacterStarts(name, [&](std::size_t start) {
        // Reached at the start of the 81st character, where the name is cut; a shorter name keeps
        // its full size from `cut`'s first value. The suffix and extension come on top of the 80.
        if (characters == 80) {
            cut = start;
            return false;
        }
        ++characters;
        return true;
    });
    name.resize(cut);
    name += replacingSeparators(UnicodeText::wellFormed(suffix));
    name += '.';
    name += replacingSeparators(UnicodeText::wellFormed(extension));
    return name;
}

} // namespace Brevitor::SummaryExport
