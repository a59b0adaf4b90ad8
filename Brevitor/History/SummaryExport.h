#pragma once

#include "BrevitorKit/History/MeetingMinutes.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What leaves the history as text: the Markdown of a summary with links to copies of its
// pictures, the plain-text form, and the names files are offered under. Qt-free and pure, so
// that the fuzz target links it with the kit alone.
namespace Brevitor::SummaryExport {

// A picture linked from the Markdown.
struct Picture {
    double time = 0; // seconds from the start of the recording
    std::string path; // relative to the Markdown file, not yet percent-encoded

    bool operator==(const Picture&) const = default;
};

// What a summary is saved as.
enum class Format { markdown, text };

// "md" or "txt".
std::string_view extension(Format format);

// The summary laid out as minutes, as chapters or as plain text, under "# " and the title and
// the meta line in italics; the pictures go under their topic or chapter, or after the text.
// Lines are joined by line feeds; the text ends with one.
std::string markdown(
    std::string_view title, std::string_view meta, std::string_view summary, const std::vector<Picture>& pictures);

// The title, a line feed, the meta line, a blank line, and the summary without its "**" marks,
// trimmed, with a final line feed.
std::string plainText(std::string_view title, std::string_view meta, std::string_view summary);

// A name that Linux can hold: "/", ":", "\" and NUL become "-" (in the suffix too), white space,
// line breaks and dots go from both ends, nothing left reads "Summary", and at most the first 80
// user-perceived characters are kept; then the suffix, "." and the extension.
std::string fileName(std::string_view title, std::string_view suffix, std::string_view extension);

// The pieces markdown() is made of.

// "## " and the heading, a blank line, a bullet per item with its time in brackets when it has
// one, and a blank line; nothing for no items.
std::vector<std::string> section(std::string_view heading, const std::vector<BrevitorKit::MeetingMinutes::Item>& items);
// "- **[time] title**", and " — " and the detail when there is one.
std::string timedBullet(double time, std::string_view title, std::string_view detail);
// "  ![Screen at time](path)" per picture, the path percent-encoded.
std::vector<std::string> images(const std::vector<Picture>& pictures);
// The path with everything a URL path can't hold as it is, and "(" and ")", percent-encoded.
std::string encodedPath(std::string_view path);

} // namespace Brevitor::SummaryExport
