/*
 * Scans the markup once, tag by tag, and keeps a stack of the elements that are open. A start tag
 * met when the limit is already used up is noted as a byte range to leave out, and its stack entry
 * remembers this so that its end tag goes too. At the end the page is copied around the noted
 * ranges. Comments, quoted attribute values and raw text are stepped over, so that a "<" or ">"
 * inside them is not taken for markup.
 */
#include "BrevitorKit/Platform/HTML/NestingLimit.h"

#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace BrevitorKit {

namespace {

bool isASCIILetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// ASCII only, whatever the locale, so bytes of UTF-8 sequences pass unchanged.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Elements that never hold others, or that a sibling closes.
const std::unordered_set<std::string_view>& uncounted()
{
    static const std::unordered_set<std::string_view> set = {"area", "base", "br", "col", "embed", "hr", "img", "input",
        "link", "meta", "param", "source", "track", "wbr", "keygen", "frame", "basefont", "bgsound", "image", "p", "li",
        "dt", "dd", "option", "optgroup", "tr", "td", "th", "thead", "tbody", "tfoot", "caption", "colgroup", "rb", "rt",
        "rtc", "rp", "html", "head", "body"};
    return set;
}

// Elements whose content is text up to their own end tag.
const std::unordered_set<std::string_view>& rawText()
{
    static const std::unordered_set<std::string_view> set
        = {"script", "style", "textarea", "title", "xmp", "iframe", "noembed", "noframes"};
    return set;
}

// Entries with kept set always lie below those without: an element is left out only when the limit
// is full, and closing a kept one pops everything above it first. The top entry alone therefore
// tells whether the scan is inside a part left out.
struct Open {
    std::string name;
    bool kept;
};

} // namespace

std::optional<std::string> limitNesting(std::string_view html, std::size_t limit)
{
    // Each piece left out, as a byte range.
    std::vector<std::pair<std::size_t, std::size_t>> dropped;
    // openCount, kept and foreign are tallies of this stack, so each push and pop must update them
    // together.
    std::vector<Open> open;
    // How many of each name are open: an end tag of none looks no further.
    std::unordered_map<std::string, std::size_t> openCount;
    std::size_t kept = 0;
    std::size_t foreign = 0;
    // How far down an end tag looks for its element: never further than the limit allows
    // kept elements, so that unmatched end tags cost little.
    const std::size_t window = 2 * limit + 16;
    // With a limit of 256 this is 528 entries.
    const std::size_t size = html.size();
    std::size_t at = 0;
    while (at < size) {
        const std::size_t lt = html.find('<', at);
        if (lt == std::string_view::npos || lt + 1 >= size) break;
        const char next = html[lt + 1];
        if (html.substr(lt, 4) == "<!--") {
            const std::size_t end = html.find("-->", lt + 4);
            // A comment that never ends takes the rest of the page, which is then copied as it
            // stands.
            at = end == std::string_view::npos ? size : end + 3;
            continue;
        }
        if (next == '!' || next == '?' || (next == '/' && (lt + 2 >= size || !isASCIILetter(html[lt + 2])))) {
            const std::size_t end = html.find('>', lt + 1);
            at = end == std::string_view::npos ? size : end + 1;
            continue;
        }
        const bool closing = next == '/';
        const std::size_t nameStart = lt + (closing ? 2 : 1);
        // A "<" before anything but a letter, as in "a < b", is text; the scan goes on right
        // behind it.
        if (nameStart >= size || !isASCIILetter(html[nameStart])) {
            at = lt + 1;
            continue;
        }
        std::size_t position = nameStart;
        std::string name;
        while (position < size && !isSpace(html[position]) && html[position] != '/' && html[position] != '>')
            name += lower(html[position++]);
        // The attributes, quoted values included, up to the tag's end.
        bool selfClosing = false;
        while (position < size && html[position] != '>') {
            const char c = html[position];
            if (c == '"' || c == '\'') {
                const std::size_t end = html.find(c, position + 1);
                position = end == std::string_view::npos ? size : end + 1;
                continue;
            }
            // True only when the slash stands directly before ">". Each later character sets it
            // anew, so the slashes in an unquoted address do not count.
            selfClosing = c == '/' && position + 1 < size && html[position + 1] == '>';
            ++position;
        }
        const std::size_t tagEnd = position < size ? position + 1 : size;
        at = tagEnd;

        // Inside a part left out every tag goes: what stays is its text.
        const bool insideDropped = !open.empty() && !open.back().kept;
        if (closing) {
            // For 1000 open elements and a window of 528, indexes 999 down to 472 are searched.
            const std::size_t lowest = open.size() > window ? open.size() - window : 0;
            bool matched = false;
            const auto counted = openCount.find(name);
            const bool anyOpen = counted != openCount.end() && counted->second > 0;
            for (std::size_t i = anyOpen ? open.size() : 0; i > lowest && !matched; --i) {
                if (open[i - 1].name != name) continue;
                matched = true;
                if (!open[i - 1].kept) dropped.emplace_back(lt, tagEnd);
                // Closes the match and everything opened inside it: with div, b and i open,
                // "</div>" pops all three. Inner elements left out need no end tag of their own,
                // as theirs were never written.
                while (open.size() >= i) {
                    if (open.back().kept) --kept;
                    --openCount[open.back().name];
                    // Subtracts one only above zero, as the unsigned count would otherwise wrap.
                    if (open.back().name == "svg" || open.back().name == "math") foreign -= foreign > 0;
                    open.pop_back();
                }
            }
            if (!matched && insideDropped) dropped.emplace_back(lt, tagEnd);
            continue;
        }
        if (rawText().contains(name) && !selfClosing) {
            // Skip the text up to "</name"; the element holds no others.
            std::size_t search = tagEnd;
            while (true) {
                const std::size_t end = html.find("</", search);
                if (end == std::string_view::npos) {
                    // Without an end tag the rest of the page is this element's text, so no later
                    // tag counts.
                    at = size;
                    break;
                }
                std::size_t i = 0;
                while (i < name.size() && end + 2 + i < size && lower(html[end + 2 + i]) == name[i]) ++i;
                if (i == name.size()) {
                    at = end;
                    break;
                }
                search = end + 2;
            }
            continue;
        }
        // Everything after this tag is text, with no end tag to look for.
        if (name == "plaintext") break;
        // The slash counts only inside svg or math; in plain HTML "<div/>" still opens a div and
        // must be pushed.
        if (uncounted().contains(name) || (selfClosing && foreign > 0)) {
            if (insideDropped) dropped.emplace_back(lt, tagEnd);
            continue;
        }
        // With a limit of 2, "<div><b><i>x</i></b></div>" keeps div and b and leaves out both tags
        // of i, giving "<div><b>x</b></div>".
        const bool keep = kept < limit;
        if (keep)
            ++kept;
        else
            dropped.emplace_back(lt, tagEnd);
        if (name == "svg" || name == "math") ++foreign;
        // Must come before the push, which moves the name away.
        ++openCount[name];
        open.push_back({std::move(name), keep});
    }
    if (dropped.empty()) return std::nullopt;

    std::string result;
    result.reserve(size);
    std::size_t copied = 0;
    // The ranges are in page order and never overlap, since each tag adds at most one as the scan
    // moves forward; a single copying pass is enough.
    for (const auto& [start, end] : dropped) {
        result.append(html.substr(copied, start - copied));
        copied = end;
    }
    result.append(html.substr(copied));
    return result;
}

} // namespace BrevitorKit
