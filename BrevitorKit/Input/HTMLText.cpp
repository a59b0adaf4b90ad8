#include "BrevitorKit/Input/HTMLText.h"

#include "BrevitorKit/Input/InputError.h"
#include "BrevitorKit/Platform/HTML/HTMLDocument.h"
#include "BrevitorKit/Platform/Text/UnicodeText.h"

#include <unicode/uchar.h>

#include <charconv>
#include <cstdint>
#include <limits>
#include <unordered_map>
#include <unordered_set>

namespace BrevitorKit::HTMLText {

namespace {

using TagSet = std::unordered_set<std::string_view>;

const TagSet& junkTags()
{
    static const TagSet set = {"script", "style", "noscript", "template", "svg", "canvas", "iframe", "object", "embed",
        "form", "button", "input", "select", "textarea", "nav", "footer", "aside", "dialog"};
    return set;
}

const TagSet& junkRoles()
{
    static const TagSet set = {"navigation", "banner", "contentinfo", "complementary", "dialog"};
    return set;
}

const TagSet& junkTokens()
{
    static const TagSet set = {"nav", "navbar", "menu", "footer", "sidebar", "comment", "comments", "share", "sharing",
        "social", "cookie", "cookies", "consent", "banner", "promo", "advert", "advertisement", "ad", "ads", "related",
        "newsletter", "subscribe", "breadcrumb", "breadcrumbs", "popup", "modal"};
    return set;
}

const TagSet& protectedTags()
{
    static const TagSet set = {"html", "head", "body", "article", "main"};
    return set;
}

const TagSet& blockTags()
{
    static const TagSet set = {"h1", "h2", "h3", "h4", "h5", "h6", "p", "ul", "ol", "pre", "blockquote", "table", "figure"};
    return set;
}

const TagSet& inlineTags()
{
    static const TagSet set = {"a", "span", "em", "strong", "b", "i", "u", "s", "mark", "code", "small", "time", "sup",
        "sub", "abbr", "cite", "q", "kbd", "var", "label", "font", "del", "ins", "big", "data", "br", "img"};
    return set;
}

// Asks whether an inline element holds block content. The tree answers only lists of tag
// names, which is all this selector is.
constexpr std::string_view blockSelector
    = "h1, h2, h3, h4, h5, h6, p, ul, ol, pre, blockquote, table, figure, div, section, article, main, header, footer, aside, nav";

const TagSet& blockSelectorTags()
{
    static const TagSet set = [] {
        TagSet tags;
        std::string_view rest = blockSelector;
        while (!rest.empty()) {
            const std::size_t comma = rest.find(", ");
            tags.insert(rest.substr(0, comma));
            rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 2);
        }
        return tags;
    }();
    return set;
}

using Blocks = std::vector<std::string>;

bool isWhiteSpace(char32_t scalar) { return UnicodeText::isWhiteSpaceOrNewline(scalar); }

// What one call works on: the tree and the text lengths and block flags worked out once.
class Reader {
public:
    explicit Reader(HTMLDocument& document) : document_(document) {}

    std::optional<std::string> pageTitle();
    void removeJunk();
    HTMLNode& contentRoot();
    Blocks blocks(const HTMLNode& element);

private:
    static bool hasJunkToken(const HTMLNode& element);
    static bool hasAncestor(const HTMLNode& element, const TagSet& tags);
    HTMLNode* bestScoredCandidate();
    Blocks blocksFor(const HTMLNode& element);
    static std::string inlineText(const std::vector<const HTMLNode*>& nodes, bool skippingLists);
    static std::vector<std::string> listLines(const HTMLNode& list, std::size_t level);
    static std::vector<const HTMLNode*> nestedLists(const HTMLNode& item);
    static std::optional<std::string> tableBlock(HTMLNode& table);
    static std::optional<std::string> preBlock(const HTMLNode& pre);

    std::size_t textLength(const HTMLNode& element);
    bool holdsBlock(const HTMLNode& element);

    HTMLDocument& document_;
    std::unordered_map<const HTMLNode*, std::size_t> lengths_;
    std::unordered_map<const HTMLNode*, bool> holdsBlock_;
};

std::size_t Reader::textLength(const HTMLNode& element)
{
    const auto found = lengths_.find(&element);
    if (found != lengths_.end()) return found->second;
    const std::size_t length = UnicodeText::characterCount(element.normalizedText());
    lengths_.emplace(&element, length);
    return length;
}

bool Reader::holdsBlock(const HTMLNode& element)
{
    const auto found = holdsBlock_.find(&element);
    if (found != holdsBlock_.end()) return found->second;
    bool holds = false;
    for (const HTMLNode* child : element.children) {
        if (!child->isElement()) continue;
        if (blockSelectorTags().contains(child->tag) || holdsBlock(*child)) {
            holds = true;
            break;
        }
    }
    holdsBlock_.emplace(&element, holds);
    return holds;
}

std::optional<std::string> Reader::pageTitle()
{
    const auto first = [&](const std::function<bool(const HTMLNode&)>& matches) -> HTMLNode* {
        const auto found = HTMLDocument::select(document_.root(), matches);
        return found.empty() ? nullptr : found.front();
    };
    if (const HTMLNode* meta
        = first([](const HTMLNode& e) { return e.is("meta") && e.attribute("property") == "og:title"; })) {
        const std::string_view content = UnicodeText::trimmed(meta->attributeValue("content"));
        if (!content.empty()) return std::string(content);
    }
    for (const auto* tag : {"title", "h1"}) {
        if (const HTMLNode* element = first([&](const HTMLNode& e) { return e.is(tag); })) {
            const std::string text = element->normalizedText();
            const std::string_view trimmed = UnicodeText::trimmed(text);
            if (!trimmed.empty()) return std::string(trimmed);
        }
    }
    return std::nullopt;
}

bool Reader::hasJunkToken(const HTMLNode& element)
{
    const std::string joined = UnicodeText::lowercased(
        std::string(element.attributeValue("class")) + " " + std::string(element.attributeValue("id")));
    std::size_t start = 0;
    for (std::size_t position = 0; position <= joined.size();) {
        std::size_t next = position;
        bool separator = position == joined.size();
        if (!separator) {
            const char32_t scalar = UnicodeText::nextScalar(joined, next);
            const auto type = u_charType(static_cast<UChar32>(scalar));
            const bool letter = u_isalpha(static_cast<UChar32>(scalar));
            const bool number
                = type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
            separator = !letter && !number;
        }
        if (separator) {
            if (position > start && junkTokens().contains(std::string_view(joined).substr(start, position - start)))
                return true;
            if (position == joined.size()) break;
            start = next;
        }
        position = next;
    }
    return false;
}

bool Reader::hasAncestor(const HTMLNode& element, const TagSet& tags)
{
    for (const HTMLNode* ancestor = element.parent; ancestor; ancestor = ancestor->parent)
        if (ancestor->isElement() && tags.contains(ancestor->tag)) return true;
    return false;
}

void Reader::removeJunk()
{
    const auto elements = HTMLDocument::select(document_.root(), [](const HTMLNode&) { return true; });
    // Whether an "article" or "main" lies below each element, worked out once from the
    // leaves up: a later element in document order is never an ancestor of an earlier one.
    std::unordered_map<const HTMLNode*, bool> holdsContent;
    for (auto element = elements.rbegin(); element != elements.rend(); ++element) {
        bool holds = false;
        for (const HTMLNode* child : (*element)->children)
            if (child->isElement() && (child->is("article") || child->is("main") || holdsContent[child])) holds = true;
        holdsContent[*element] = holds;
    }

    static const TagSet articleOrMain = {"article", "main"};
    std::vector<HTMLNode*> marked;
    for (HTMLNode* element : elements) {
        const std::string& tag = element->tag;
        bool candidate = false;
        if (protectedTags().contains(tag))
            candidate = false;
        else if (junkTags().contains(tag))
            candidate = true;
        else if (tag == "header" && !hasAncestor(*element, articleOrMain))
            candidate = true;
        else if (element->hasAttribute("hidden"))
            candidate = true;
        else if (element->attribute("aria-hidden") == "true")
            candidate = true;
        else if (junkRoles().contains(element->attributeValue("role")))
            candidate = true;
        else
            candidate = hasJunkToken(*element);
        if (candidate && !holdsContent[element]) marked.push_back(element);
    }
    document_.remove(marked);
}

// The commas of the element's normalised text: white space takes none of them.
std::size_t commaCount(const HTMLNode& element)
{
    std::size_t count = 0;
    std::vector<const HTMLNode*> stack(element.children.begin(), element.children.end());
    while (!stack.empty()) {
        const HTMLNode* node = stack.back();
        stack.pop_back();
        if (node->isText()) count += static_cast<std::size_t>(std::count(node->text.begin(), node->text.end(), ','));
        if (node->isElement()) stack.insert(stack.end(), node->children.begin(), node->children.end());
    }
    return count;
}

HTMLNode* Reader::bestScoredCandidate()
{
    std::unordered_map<HTMLNode*, double> scores;
    std::vector<HTMLNode*> candidates;
    const auto add = [&](HTMLNode* element, double score) {
        if (!element || !element->isElement() || element->is("html")) return;
        const auto [entry, inserted] = scores.emplace(element, 0.0);
        if (inserted) candidates.push_back(element);
        entry->second += score;
    };
    for (HTMLNode* paragraph :
        HTMLDocument::select(document_.root(), [](const HTMLNode& e) { return e.is("p") || e.is("pre"); })) {
        const std::size_t length = textLength(*paragraph);
        if (length < 25) continue;
        const auto commas = static_cast<double>(commaCount(*paragraph));
        const double score = 1 + std::min(static_cast<double>(length) / 100, 3.0) + commas;
        add(paragraph->parent, score);
        if (paragraph->parent) add(paragraph->parent->parent, score * 0.5);
    }
    HTMLNode* best = nullptr;
    double bestValue = 0;
    for (HTMLNode* candidate : candidates) {
        const double total = std::max<double>(static_cast<double>(textLength(*candidate)), 1);
        double links = 0;
        for (const HTMLNode* link : HTMLDocument::select(*candidate, [](const HTMLNode& e) { return e.is("a"); }))
            links += static_cast<double>(textLength(*link));
        const double value = scores[candidate] * (1 - links / total);
        if (!best || value > bestValue) {
            best = candidate;
            bestValue = value;
        }
    }
    return best;
}

HTMLNode& Reader::contentRoot()
{
    std::vector<HTMLNode*> long_;
    for (HTMLNode* article : HTMLDocument::select(document_.root(), [](const HTMLNode& e) { return e.is("article"); }))
        if (textLength(*article) >= 200) long_.push_back(article);
    if (long_.size() == 1) return *long_.front();
    for (HTMLNode* main : HTMLDocument::select(document_.root(),
             [](const HTMLNode& e) { return e.is("main") || (e.isElement() && e.attribute("role") == "main"); }))
        if (textLength(*main) >= 200) return *main;
    if (HTMLNode* best = bestScoredCandidate()) return *best;
    if (HTMLNode* body = document_.body()) return *body;
    return document_.root();
}

Blocks Reader::blocks(const HTMLNode& element)
{
    Blocks result;
    std::vector<const HTMLNode*> run;
    const auto flush = [&] {
        std::string text = inlineText(run, false);
        if (!text.empty()) result.push_back(std::move(text));
        run.clear();
    };
    for (const HTMLNode* child : element.children) {
        if (child->isText()) {
            run.push_back(child);
        } else if (child->isElement()) {
            if (inlineTags().contains(child->tag) && !holdsBlock(*child)) {
                run.push_back(child);
            } else {
                flush();
                for (std::string& block : blocksFor(*child)) result.push_back(std::move(block));
            }
        }
    }
    flush();
    return result;
}

std::string join(const std::vector<std::string>& pieces, std::string_view separator)
{
    std::string result;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0) result += separator;
        result += pieces[i];
    }
    return result;
}

std::vector<const HTMLNode*> childNodes(const HTMLNode& element)
{
    return {element.children.begin(), element.children.end()};
}

Blocks Reader::blocksFor(const HTMLNode& element)
{
    const std::string& tag = element.tag;
    if (tag.size() == 2 && tag[0] == 'h' && tag[1] >= '1' && tag[1] <= '6') {
        const std::string text = inlineText(childNodes(element), false);
        if (text.empty()) return {};
        return {std::string(static_cast<std::size_t>(tag[1] - '0'), '#') + " " + text};
    }
    if (tag == "p") {
        std::string text = inlineText(childNodes(element), false);
        if (text.empty()) return {};
        return {std::move(text)};
    }
    if (tag == "ul" || tag == "ol") {
        const auto lines = listLines(element, 0);
        if (lines.empty()) return {};
        return {join(lines, "\n")};
    }
    if (tag == "pre") {
        if (auto block = preBlock(element)) return {std::move(*block)};
        return {};
    }
    if (tag == "blockquote") {
        const std::string inner = join(blocks(element), "\n\n");
        if (inner.empty()) return {};
        std::vector<std::string> lines;
        std::size_t start = 0;
        while (true) {
            const std::size_t end = inner.find('\n', start);
            const std::string_view line = std::string_view(inner).substr(start, end == std::string::npos ? std::string::npos : end - start);
            lines.push_back(line.empty() ? std::string(">") : "> " + std::string(line));
            if (end == std::string::npos) break;
            start = end + 1;
        }
        return {join(lines, "\n")};
    }
    if (tag == "table") {
        if (auto block = tableBlock(const_cast<HTMLNode&>(element))) return {std::move(*block)};
        return {};
    }
    if (tag == "figure") {
        const auto captions
            = HTMLDocument::select(const_cast<HTMLNode&>(element), [](const HTMLNode& e) { return e.is("figcaption"); });
        if (captions.empty()) return {};
        std::string text = inlineText(childNodes(*captions.front()), false);
        if (text.empty()) return {};
        return {std::move(text)};
    }
    return blocks(element);
}

void collectInline(const HTMLNode& node, bool skippingLists, std::string& out)
{
    if (node.isText()) {
        const std::string_view text = node.text;
        for (std::size_t position = 0; position < text.size();) {
            const std::size_t start = position;
            const auto byte = static_cast<unsigned char>(text[position]);
            if (byte < 0x80) {
                while (position < text.size() && static_cast<unsigned char>(text[position]) < 0x80) ++position;
                const std::size_t from = out.size();
                out.append(text.substr(start, position - start));
                for (std::size_t i = from; i < out.size(); ++i)
                    if (out[i] == '\t' || (out[i] >= '\n' && out[i] <= '\r')) out[i] = ' ';
            } else if (isWhiteSpace(UnicodeText::nextScalar(text, position))) {
                out += ' ';
            } else {
                out.append(text.substr(start, position - start));
            }
        }
        return;
    }
    if (!node.isElement()) return;
    if (node.tag == "br") {
        out += '\n';
        return;
    }
    if (skippingLists && (node.tag == "ul" || node.tag == "ol")) return;
    const bool block = blockTags().contains(node.tag);
    if (block) out += ' ';
    for (const HTMLNode* child : node.children) collectInline(*child, skippingLists, out);
    if (block) out += ' ';
}

std::string Reader::inlineText(const std::vector<const HTMLNode*>& nodes, bool skippingLists)
{
    std::string collected;
    for (const HTMLNode* node : nodes) collectInline(*node, skippingLists, collected);
    std::string result;
    std::size_t start = 0;
    while (start <= collected.size()) {
        std::size_t end = collected.find('\n', start);
        if (end == std::string::npos) end = collected.size();
        std::string line;
        for (std::size_t i = start; i < end;) {
            if (collected[i] == ' ') {
                ++i;
                continue;
            }
            std::size_t wordEnd = collected.find(' ', i);
            if (wordEnd == std::string::npos || wordEnd > end) wordEnd = end;
            if (!line.empty()) line += ' ';
            line.append(collected, i, wordEnd - i);
            i = wordEnd;
        }
        if (!line.empty()) {
            if (!result.empty()) result += '\n';
            result += line;
        }
        start = end + 1;
    }
    return result;
}

// The "start" attribute as a decimal integer with an optional sign; none when it is not
// one or lies beyond the 64-bit range.
std::optional<std::int64_t> startNumber(std::string_view text)
{
    std::size_t begin = 0;
    std::size_t end = text.size();
    const auto horizontal = [](char32_t scalar) {
        return scalar == '\t' || u_charType(static_cast<UChar32>(scalar)) == U_SPACE_SEPARATOR;
    };
    while (begin < end) {
        std::size_t next = begin;
        if (!horizontal(UnicodeText::nextScalar(text, next))) break;
        begin = next;
    }
    while (end > begin) {
        std::size_t back = end - 1;
        while (back > begin && (static_cast<unsigned char>(text[back]) & 0xC0) == 0x80) --back;
        std::size_t probe = back;
        if (!horizontal(UnicodeText::nextScalar(text, probe)) || probe != end) break;
        end = back;
    }
    std::string_view number = text.substr(begin, end - begin);
    bool negative = false;
    if (!number.empty() && (number.front() == '+' || number.front() == '-')) {
        negative = number.front() == '-';
        number.remove_prefix(1);
    }
    if (number.empty()) return std::nullopt;
    for (char c : number)
        if (c < '0' || c > '9') return std::nullopt;
    std::string digits = negative ? "-" + std::string(number) : std::string(number);
    std::int64_t value = 0;
    const auto [rest, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || rest != digits.data() + digits.size()) return std::nullopt;
    return value;
}

std::vector<std::string> Reader::listLines(const HTMLNode& list, std::size_t level)
{
    const bool ordered = list.tag == "ol";
    std::int64_t counter = startNumber(list.attributeValue("start")).value_or(1);
    std::vector<std::string> lines;
    for (const HTMLNode* item : list.children) {
        if (!item->is("li")) continue;
        const std::string marker = ordered ? std::to_string(counter) + ". " : "- ";
        // The counter stops at the largest number rather than wrapping round.
        if (counter < std::numeric_limits<std::int64_t>::max()) ++counter;
        const std::string text = inlineText(childNodes(*item), true);
        std::string line(2 * level, ' ');
        line += text.empty() ? marker.substr(0, marker.size() - 1) : marker + text;
        lines.push_back(std::move(line));
        for (const HTMLNode* nested : nestedLists(*item))
            for (std::string& nestedLine : listLines(*nested, level + 1)) lines.push_back(std::move(nestedLine));
    }
    return lines;
}

std::vector<const HTMLNode*> Reader::nestedLists(const HTMLNode& item)
{
    std::vector<const HTMLNode*> lists;
    std::vector<const HTMLNode*> stack(item.children.rbegin(), item.children.rend());
    while (!stack.empty()) {
        const HTMLNode* node = stack.back();
        stack.pop_back();
        if (!node->isElement()) continue;
        if (node->is("ul") || node->is("ol")) {
            lists.push_back(node);
            continue;
        }
        stack.insert(stack.end(), node->children.rbegin(), node->children.rend());
    }
    return lists;
}

std::optional<std::string> Reader::tableBlock(HTMLNode& table)
{
    std::vector<std::string> lines;
    bool first = true;
    for (const HTMLNode* row : HTMLDocument::select(table, [](const HTMLNode& e) { return e.is("tr"); })) {
        std::vector<std::string> cells;
        bool hasHeaderCell = false;
        for (const HTMLNode* cell : row->children) {
            if (!cell->is("td") && !cell->is("th")) continue;
            hasHeaderCell = hasHeaderCell || cell->is("th");
            std::string text = inlineText(childNodes(*cell), false);
            std::replace(text.begin(), text.end(), '\n', ' ');
            cells.push_back(std::move(text));
        }
        if (cells.empty()) continue;
        lines.push_back("| " + join(cells, " | ") + " |");
        if (first && hasHeaderCell) {
            std::string separator = "|";
            for (std::size_t i = 0; i < cells.size(); ++i) separator += " --- |";
            lines.push_back(std::move(separator));
        }
        first = false;
    }
    if (lines.empty()) return std::nullopt;
    return join(lines, "\n");
}

void collectPre(const HTMLNode& node, std::string& out)
{
    if (node.isText()) {
        out += node.text;
    } else if (node.isElement()) {
        if (node.tag == "br") {
            out += '\n';
            return;
        }
        for (const HTMLNode* child : node.children) collectPre(*child, out);
    }
}

std::optional<std::string> Reader::preBlock(const HTMLNode& pre)
{
    std::string text;
    for (const HTMLNode* child : pre.children) collectPre(*child, text);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    if (UnicodeText::trimmed(text).empty()) return std::nullopt;
    return "```\n" + text + "\n```";
}

} // namespace

ReadableDocument readable(std::string_view html, const std::optional<std::string>& /*baseURL*/)
{
    std::unique_ptr<HTMLDocument> document;
    try {
        document = HTMLDocument::parse(html);
    } catch (const HTMLParseError& error) {
        throw InputError::unparseableHTML(error.what());
    }
    Reader reader(*document);
    std::optional<std::string> title = reader.pageTitle();
    reader.removeJunk();
    const HTMLNode& root = reader.contentRoot();
    std::string joined = join(reader.blocks(root), "\n\n");

    // Runs of three or more line breaks become two.
    std::string text;
    text.reserve(joined.size());
    std::size_t breaks = 0;
    for (char c : joined) {
        breaks = c == '\n' ? breaks + 1 : 0;
        if (breaks <= 2) text += c;
    }
    const std::string_view trimmed = UnicodeText::trimmed(text);
    if (trimmed.empty()) throw InputError::noReadableText();
    return ReadableDocument(std::move(title), std::string(trimmed) + "\n", std::nullopt);
}

} // namespace BrevitorKit::HTMLText
