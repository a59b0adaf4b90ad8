/*
 * Turns an HTML page into a title and Markdown-like plain text. readable parses the page into a
 * tree and hands it to one Reader, which takes the title, strips navigation and similar clutter,
 * picks the element that holds the main content and walks it block by block. The order matters:
 * the title is read while the tree is whole, and the Reader caches text lengths by node index, so
 * nothing may be measured before the clutter is gone. Blocks are appended through a BlockWriter to
 * one string, which readable then tidies and trims. A page that is too large, can't be parsed or
 * leaves no text ends in an InputError.
 */
#include "BrevitorKit/Input/HTMLText.h"

#include "BrevitorKit/Input/InputError.h"
#include "BrevitorKit/Platform/HTML/HTMLDocument.h"
#include "BrevitorKit/Platform/Text/UnicodeText.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <span>
#include <unordered_map>
#include <unordered_set>

namespace BrevitorKit::HTMLText {

namespace {

using TagSet = std::unordered_set<std::string_view>;

// Elements dropped for their tag alone. "header" is missing because removeJunk decides it by
// position.
const TagSet& junkTags()
{
    // The sets hold views, which is sound because every entry points into a string literal that
    // lives as long as the program.
    static const TagSet set = {"script", "style", "noscript", "template", "svg", "canvas", "iframe", "object", "embed",
        "form", "button", "input", "select", "textarea", "nav", "footer", "aside", "dialog"};
    return set;
}

// Compared with the whole role attribute as written, so case matters and a list of several roles
// doesn't match.
const TagSet& junkRoles()
{
    static const TagSet set = {"navigation", "banner", "contentinfo", "complementary", "dialog"};
    return set;
}

// Matched against whole words of class and id after lowercasing, so entries must be lowercase and
// free of punctuation: an entry such as "side-bar" could never match.
const TagSet& junkTokens()
{
    static const TagSet set = {"nav", "navbar", "menu", "footer", "sidebar", "comment", "comments", "share", "sharing",
        "social", "cookie", "cookies", "consent", "banner", "promo", "advert", "advertisement", "ad", "ads", "related",
        "newsletter", "subscribe", "breadcrumb", "breadcrumbs", "popup", "modal"};
    return set;
}

// removeJunk tests these first, so a body with the class "modal" stays.
const TagSet& protectedTags()
{
    static const TagSet set = {"html", "head", "body", "article", "main"};
    return set;
}

// Elements that collectInline sets off with spaces when they turn up inside inline text.
const TagSet& blockTags()
{
    static const TagSet set = {"h1", "h2", "h3", "h4", "h5", "h6", "p", "ul", "ol", "pre", "blockquote", "table", "figure"};
    return set;
}

// Elements that join the text around them into one block, unless holdsBlock finds a block inside
// them.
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

// Splits the selector into names once, on first use. The views point into the constant selector
// itself, so they stay valid.
const TagSet& blockSelectorTags()
{
    static const TagSet set = [] {
        TagSet tags;
        std::string_view rest = blockSelector;
        while (!rest.empty()) {
            // For the last name there is no comma: substr then takes all that is left, and the
            // remainder becomes empty, which ends the loop.
            const std::size_t comma = rest.find(", ");
            tags.insert(rest.substr(0, comma));
            rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 2);
        }
        return tags;
    }();
    return set;
}

// Blocks go straight into one text, "\n\n" between them, so no list of them is kept.
class BlockWriter {
public:
    explicit BlockWriter(std::string& out) : out_(out) {}

    void add(std::string_view block)
    {
        begin();
        out_ += block;
    }
    // For a block written in place: `begin` before, `end` after, which takes the separator
    // back when nothing was written.
    void begin()
    {
        // Two positions are kept: mark_ before the separator and start_ after it. Dropping an
        // empty block means going back to mark_, while cancel goes back only to start_ and leaves
        // the separator for end to remove. There is one pair per writer, so blocks can't be nested
        // on the same writer.
        mark_ = out_.size();
        if (any_) out_ += "\n\n";
        start_ = out_.size();
    }
    // Takes back what was written since `begin`.
    void cancel() { out_.resize(start_); }
    void end()
    {
        // After "A", an empty block leaves "A\n\n" with start_ at 3 and mark_ at 1, so the text
        // shrinks back to "A" and the next block adds its own separator.
        if (out_.size() == start_)
            out_.resize(mark_);
        else
            any_ = true;
    }
    std::string& out() { return out_; }

private:
    std::string& out_;
    bool any_ = false;
    std::size_t mark_ = 0;
    std::size_t start_ = 0;
};

using Nodes = std::span<const HTMLNode* const>;

bool isWhiteSpace(char32_t scalar) { return UnicodeText::isWhiteSpaceOrNewline(scalar); }

// What one call works on: the tree and the text lengths and block flags worked out once.
class Reader {
public:
    // Both tables get one slot per node, so a node's index can be used without a bounds check. The
    // tree must outlive the reader, which holds only a reference to it.
    explicit Reader(HTMLDocument& document)
        : document_(document)
        , lengths_(document.nodeCount(), unknownLength)
        , holdsBlock_(document.nodeCount(), unknown)
    {
    }

    std::optional<std::string> pageTitle();
    void removeJunk();
    HTMLNode& contentRoot();
    void blocks(const HTMLNode& element, BlockWriter& writer);

private:
    // Marks a length not yet worked out. Zero can't serve, since it is the true length of an empty
    // element.
    static constexpr std::size_t unknownLength = std::numeric_limits<std::size_t>::max();
    static constexpr std::uint8_t unknown = 2;

    static bool hasJunkToken(const HTMLNode& element);
    static bool hasAncestor(const HTMLNode& element, const TagSet& tags);
    HTMLNode* bestScoredCandidate();
    void blocksFor(const HTMLNode& element, BlockWriter& writer);
    // Appends the run's lines to `out`.
    void inlineText(Nodes nodes, bool skippingLists, std::string& out);
    // Appends the list's lines to the block that begins at `blockStart` in `out`.
    void listLines(const HTMLNode& list, std::size_t level, std::string& out, std::size_t blockStart);
    static std::vector<const HTMLNode*> nestedLists(const HTMLNode& item);
    void tableBlock(HTMLNode& table, BlockWriter& writer);
    static void preBlock(const HTMLNode& pre, BlockWriter& writer);

    std::size_t textLength(const HTMLNode& element);
    bool holdsBlock(const HTMLNode& element);

    HTMLDocument& document_;
    // By node index: worked out once each.
    std::vector<std::size_t> lengths_;
    // Three states: 0 for no block inside, 1 for a block inside, 2 for not yet looked at.
    std::vector<std::uint8_t> holdsBlock_;
    // Buffers reused from call to call.
    std::string normalized_;
    // Cleared by each inlineText call, so inlineText must not be called again while it is still
    // reading its collected text.
    std::string collected_;
};

// Length in characters of the element's text with white space collapsed and trimmed. The result is
// stored by node index and never refreshed, so a call made before removeJunk would leave lengths
// that still count removed text.
std::size_t Reader::textLength(const HTMLNode& element)
{
    std::size_t& length = lengths_[element.index];
    if (length != unknownLength) return length;
    // In ASCII a character is a byte and normalising only joins white space, so the length is
    // counted without writing the text; anything else is counted on the normalised text.
    std::size_t bytes = 0;
    bool pendingSpace = false;
    bool ascii = true;
    // Children are pushed in reverse so that the stack yields them in document order. The order
    // matters because a space pending at the end of one text node counts only if a later node
    // brings another character.
    std::vector<const HTMLNode*> stack(element.children.rbegin(), element.children.rend());
    while (ascii && !stack.empty()) {
        const HTMLNode* node = stack.back();
        stack.pop_back();
        if (node->isText()) {
            for (const char c : node->text) {
                const auto byte = static_cast<unsigned char>(c);
                if (byte >= 0x80) {
                    ascii = false;
                    break;
                }
                if (byte == ' ' || (byte >= '\t' && byte <= '\r')) {
                    // A space is only remembered, and counted together with the next visible
                    // character. Leading and trailing space therefore count nothing: "  ab  c "
                    // gives 1, 2, then 2 + 2 = 4, the length of "ab c".
                    pendingSpace = bytes > 0;
                    continue;
                }
                bytes += pendingSpace ? 2 : 1;
                pendingSpace = false;
            }
        } else if (node->isElement()) {
            stack.insert(stack.end(), node->children.rbegin(), node->children.rend());
        }
    }
    if (ascii) return length = bytes;
    element.normalizedText(normalized_);
    return length = UnicodeText::characterCount(normalized_, unknownLength);
}

// Looks only below the element, not at its own tag. Each answer is stored, so asking again at
// every level of nested inline elements doesn't walk the same subtree twice.
bool Reader::holdsBlock(const HTMLNode& element)
{
    // The reference survives the recursive calls below because the table is never resized after
    // construction.
    std::uint8_t& known = holdsBlock_[element.index];
    if (known != unknown) return known != 0;
    bool holds = false;
    for (const HTMLNode* child : element.children) {
        if (!child->isElement()) continue;
        if (blockSelectorTags().contains(child->tag) || holdsBlock(*child)) {
            holds = true;
            break;
        }
    }
    known = holds ? 1 : 0;
    return holds;
}

// Tries the og:title meta element, then "title", then "h1", and falls through to the next when the
// text is blank. Only the first element of each kind is looked at, so a blank first h1 is not made
// up for by a second one.
std::optional<std::string> Reader::pageTitle()
{
    const auto first = [&](const std::function<bool(const HTMLNode&)>& matches) {
        return HTMLDocument::first(document_.root(), matches);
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

// Splits class and id into runs of letters and numbers and looks each one up whole. "main-nav"
// gives "main" and "nav" and matches, while "sidebar2" and "navigation" stay single tokens and
// don't.
bool Reader::hasJunkToken(const HTMLNode& element)
{
    // Without a class or id there are no tokens.
    if (element.attributeValue("class").empty() && element.attributeValue("id").empty()) return false;
    // The space keeps the last class name and the id from running together into one token.
    const std::string joined = UnicodeText::lowercased(
        std::string(element.attributeValue("class")) + " " + std::string(element.attributeValue("id")));
    std::size_t start = 0;
    for (std::size_t position = 0; position <= joined.size();) {
        std::size_t next = position;
        // The end of the string acts as a separator, so the last token is checked too. Nothing is
        // decoded there and the position can't advance, which is why the loop has to break out
        // below.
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

// Marks first and removes in one go at the end, so the tests on ancestors and the flags by node
// index all see the unchanged tree. The marked list may hold an element together with its own
// descendants.
void Reader::removeJunk()
{
    const auto elements = HTMLDocument::select(document_.root(), [](const HTMLNode&) { return true; });
    // Whether an "article" or "main" lies below each element, worked out once from the
    // leaves up: a later element in document order is never an ancestor of an earlier one.
    std::vector<bool> holdsContent(document_.nodeCount(), false);
    for (auto element = elements.rbegin(); element != elements.rend(); ++element) {
        bool holds = false;
        for (const HTMLNode* child : (*element)->children)
            if (child->isElement() && (child->is("article") || child->is("main") || holdsContent[child->index])) holds = true;
        holdsContent[(*element)->index] = holds;
    }

    static const TagSet articleOrMain = {"article", "main"};
    std::vector<HTMLNode*> marked;
    for (HTMLNode* element : elements) {
        const std::string& tag = element->tag;
        bool candidate = false;
        // The first matching test decides. A header inside an article or main is not junk by its
        // tag, but it still goes through the later tests and can be marked for being hidden, for
        // its role or for a token.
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
        // An element that wraps an article or main is kept whatever the tests said, so a wrapper
        // such as a div with the class "modal" can't take the whole content with it.
        if (candidate && !holdsContent[element->index]) marked.push_back(element);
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

// Scores the surroundings of each longer paragraph and returns the best element, or null when no
// "p" or "pre" reaches 25 characters. A paragraph gives its full score to its parent and half to
// its grandparent, so an element that holds many paragraphs directly gathers the most.
HTMLNode* Reader::bestScoredCandidate()
{
    std::unordered_map<HTMLNode*, double> scores;
    // Keeps the order in which elements first scored. Iterating the hash map instead would leave
    // the winner of a tie to chance.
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
        // Length counts up to 300 characters, commas without limit. A paragraph of 250 characters
        // with 3 commas scores 1 + 2.5 + 3 = 6.5, and its grandparent gets 3.25.
        const double score = 1 + std::min(static_cast<double>(length) / 100, 3.0) + commas;
        add(paragraph->parent, score);
        if (paragraph->parent) add(paragraph->parent->parent, score * 0.5);
    }
    HTMLNode* best = nullptr;
    double bestValue = 0;
    for (HTMLNode* candidate : candidates) {
        // At least 1, so the division below is defined even for an element without text.
        const double total = std::max<double>(static_cast<double>(textLength(*candidate)), 1);
        double links = 0;
        for (const HTMLNode* link : HTMLDocument::select(*candidate, [](const HTMLNode& e) { return e.is("a"); }))
            links += static_cast<double>(textLength(*link));
        // The share of text inside links lowers the score: 6.5 with 40 of 100 characters in links
        // becomes 3.9, which pushes lists of links down.
        const double value = scores[candidate] * (1 - links / total);
        // Being strictly greater, a later candidate with an equal value doesn't replace an earlier
        // one.
        if (!best || value > bestValue) {
            best = candidate;
            bestValue = value;
        }
    }
    return best;
}

// Goes from the clearest sign of content to the weakest and always returns an element or the root.
// Call it after removeJunk, since the 200-character limits are meant for the text that remains.
HTMLNode& Reader::contentRoot()
{
    std::vector<HTMLNode*> long_;
    for (HTMLNode* article : HTMLDocument::select(document_.root(), [](const HTMLNode& e) { return e.is("article"); }))
        if (textLength(*article) >= 200) long_.push_back(article);
    // Only a single long article is taken. With two or more, choosing one would lose the others,
    // so the search moves on to an element that may hold them all.
    if (long_.size() == 1) return *long_.front();
    for (HTMLNode* main : HTMLDocument::select(document_.root(),
             [](const HTMLNode& e) { return e.is("main") || (e.isElement() && e.attribute("role") == "main"); }))
        if (textLength(*main) >= 200) return *main;
    if (HTMLNode* best = bestScoredCandidate()) return *best;
    if (HTMLNode* body = document_.body()) return *body;
    return document_.root();
}

// Splits the children into runs of inline content, each written as one block, and block elements,
// which go to blocksFor. For text, "b", "p", text, the runs are children 0 to 1 and child 3, with
// the paragraph written between them.
void Reader::blocks(const HTMLNode& element, BlockWriter& writer)
{
    // The run is a stretch of the element's own children, other nodes among them, which the
    // inline text passes over as it would.
    std::size_t runStart = 0;
    std::size_t runEnd = 0;
    const auto flush = [&] {
        if (runEnd > runStart) {
            writer.begin();
            inlineText(Nodes(element.children.data() + runStart, runEnd - runStart), false, writer.out());
            writer.end();
        }
    };
    for (std::size_t i = 0; i < element.children.size(); ++i) {
        const HTMLNode* child = element.children[i];
        if (child->isText() || (child->isElement() && inlineTags().contains(child->tag) && !holdsBlock(*child))) {
            if (runEnd == runStart) runStart = i;
            runEnd = i + 1;
        } else if (child->isElement()) {
            // The pending run has to be written before the block element, or the text would come
            // out of order.
            flush();
            runStart = runEnd = i + 1;
            blocksFor(*child, writer);
        }
    }
    flush();
}

Nodes childNodes(const HTMLNode& element) { return Nodes(element.children.data(), element.children.size()); }

// Writes one element in the form its tag calls for. Any tag without a form of its own, such as
// "div" or an inline element that holds a block, is passed back to blocks, which walks its
// children.
void Reader::blocksFor(const HTMLNode& element, BlockWriter& writer)
{
    const std::string& tag = element.tag;
    std::string& out = writer.out();
    if (tag.size() == 2 && tag[0] == 'h' && tag[1] >= '1' && tag[1] <= '6') {
        writer.begin();
        out.append(static_cast<std::size_t>(tag[1] - '0'), '#');
        out += ' ';
        const std::size_t textStart = out.size();
        inlineText(childNodes(element), false, out);
        // The "## " prefix alone would make the block look non-empty to end, so a heading without
        // text must be cancelled explicitly.
        if (out.size() == textStart) writer.cancel();
        writer.end();
        return;
    }
    if (tag == "p") {
        writer.begin();
        inlineText(childNodes(element), false, out);
        writer.end();
        return;
    }
    if (tag == "ul" || tag == "ol") {
        writer.begin();
        listLines(element, 0, out, out.size());
        writer.end();
        return;
    }
    if (tag == "pre") {
        preBlock(element, writer);
        return;
    }
    if (tag == "blockquote") {
        // The quote's blocks are built in a string of their own, because each line needs a prefix
        // and the outer writer can track only one open block. "a\n\nb" becomes "> a\n>\n> b";
        // nested quotes gain one more prefix per level.
        std::string inner;
        BlockWriter innerWriter(inner);
        blocks(element, innerWriter);
        if (inner.empty()) return;
        writer.begin();
        std::size_t start = 0;
        while (true) {
            const std::size_t end = inner.find('\n', start);
            const std::string_view line
                = std::string_view(inner).substr(start, end == std::string::npos ? std::string::npos : end - start);
            if (start > 0) out += '\n';
            if (line.empty()) {
                out += '>';
            } else {
                out += "> ";
                out += line;
            }
            if (end == std::string::npos) break;
            start = end + 1;
        }
        writer.end();
        return;
    }
    if (tag == "table") {
        tableBlock(const_cast<HTMLNode&>(element), writer);
        return;
    }
    if (tag == "figure") {
        const auto captions
            = HTMLDocument::select(const_cast<HTMLNode&>(element), [](const HTMLNode& e) { return e.is("figcaption"); });
        // A figure contributes only the text of its first caption; without one it writes nothing.
        if (captions.empty()) return;
        writer.begin();
        inlineText(childNodes(*captions.front()), false, out);
        writer.end();
        return;
    }
    blocks(element, writer);
}

// Appends raw inline text in which every white space character has become a plain space, so that a
// line break in the result can only come from a "br". inlineText relies on this to tell real line
// breaks from those in the page source.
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
                // ASCII is copied in whole stretches and its white space replaced afterwards,
                // which spares decoding each character.
                out.append(text.substr(start, position - start));
                for (std::size_t i = from; i < out.size(); ++i)
                    if (out[i] == '\t' || (out[i] >= '\n' && out[i] <= '\r')) out[i] = ' ';
            } else if (isWhiteSpace(UnicodeText::nextScalar(text, position))) {
                out += ' ';
            } else {
                // nextScalar has moved the position past the character, so this copies exactly its
                // bytes.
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
    // List items leave nested lists out here, because listLines writes them on lines of their own.
    if (skippingLists && (node.tag == "ul" || node.tag == "ol")) return;
    const bool block = blockTags().contains(node.tag);
    // Without the spaces, two paragraphs "a" and "b" in one list item would read "ab". Surplus
    // spaces are collapsed later by inlineText.
    if (block) out += ' ';
    for (const HTMLNode* child : node.children) collectInline(*child, skippingLists, out);
    if (block) out += ' ';
}

// Collapses spaces and drops blank lines: "a  b", two "br" and " c" come out as "a b\nc".
void Reader::inlineText(Nodes nodes, bool skippingLists, std::string& out)
{
    std::string& collected = collected_;
    collected.clear();
    for (const HTMLNode* node : nodes) collectInline(*node, skippingLists, collected);
    bool anyLine = false;
    std::size_t start = 0;
    while (start <= collected.size()) {
        std::size_t end = collected.find('\n', start);
        if (end == std::string::npos) end = collected.size();
        bool anyWord = false;
        for (std::size_t i = start; i < end;) {
            if (collected[i] == ' ') {
                ++i;
                continue;
            }
            std::size_t wordEnd = collected.find(' ', i);
            // The next space may lie on a later line, or not exist, so the word is cut at the end
            // of this line.
            if (wordEnd == std::string::npos || wordEnd > end) wordEnd = end;
            // Separators are written only when another word follows, so the output never starts or
            // ends with a space or line break, and input without words adds nothing at all.
            if (anyWord)
                out += ' ';
            else if (anyLine)
                out += '\n';
            anyWord = true;
            out.append(collected, i, wordEnd - i);
            i = wordEnd;
        }
        anyLine = anyLine || anyWord;
        start = end + 1;
    }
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
        // Steps back over UTF-8 continuation bytes to the start of the last character. The check
        // that decoding ends exactly at the old end stops the trimming at malformed bytes.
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
    // Checked before parsing, so "12px" gives none rather than 12.
    for (char c : number)
        if (c < '0' || c > '9') return std::nullopt;
    // from_chars accepts a minus but no plus, so only the minus is put back. Parsing it together
    // with the digits lets the smallest 64-bit number through, whose positive value wouldn't fit.
    std::string digits = negative ? "-" + std::string(number) : std::string(number);
    std::int64_t value = 0;
    const auto [rest, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || rest != digits.data() + digits.size()) return std::nullopt;
    return value;
}

// Writes one line per item and recurses into nested lists, indenting two spaces per level. An
// ordered list starting at 3 with items "a" and "c", where "a" holds a bulleted "b", gives "3. a\n
// - b\n4. c".
void Reader::listLines(const HTMLNode& list, std::size_t level, std::string& out, std::size_t blockStart)
{
    const bool ordered = list.tag == "ol";
    std::int64_t counter = startNumber(list.attributeValue("start")).value_or(1);
    for (const HTMLNode* item : list.children) {
        if (!item->is("li")) continue;
        // Every line holds its marker, so anything past the block's start is a line before.
        if (out.size() > blockStart) out += '\n';
        out.append(2 * level, ' ');
        if (ordered) {
            out += std::to_string(counter);
            out += ". ";
        } else {
            out += "- ";
        }
        // The counter stops at the largest number rather than wrapping round.
        if (counter < std::numeric_limits<std::int64_t>::max()) ++counter;
        const std::size_t textStart = out.size();
        inlineText(childNodes(*item), true, out);
        // An empty item keeps its marker without the trailing space.
        if (out.size() == textStart) out.pop_back();
        for (const HTMLNode* nested : nestedLists(*item)) listLines(*nested, level + 1, out, blockStart);
    }
}

// Finds the outermost lists below an item, in document order, even inside other elements. It
// doesn't look inside a list it has found: listLines reaches deeper ones by recursion, and
// returning them here would write them twice.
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

// Writes each row with cells as a line between pipes. A table without such rows writes nothing,
// and end takes the separator back.
void Reader::tableBlock(HTMLNode& table, BlockWriter& writer)
{
    std::string& out = writer.out();
    writer.begin();
    bool first = true;
    for (const HTMLNode* row : HTMLDocument::select(table, [](const HTMLNode& e) { return e.is("tr"); })) {
        std::size_t cellCount = 0;
        bool hasHeaderCell = false;
        for (const HTMLNode* cell : row->children) {
            if (!cell->is("td") && !cell->is("th")) continue;
            ++cellCount;
            hasHeaderCell = hasHeaderCell || cell->is("th");
        }
        if (cellCount == 0) continue;
        if (!first) out += '\n';
        out += "| ";
        bool firstCell = true;
        for (const HTMLNode* cell : row->children) {
            if (!cell->is("td") && !cell->is("th")) continue;
            if (!firstCell) out += " | ";
            firstCell = false;
            const std::size_t cellStart = out.size();
            inlineText(childNodes(*cell), false, out);
            // A "br" in a cell would split the row over two lines, so the breaks written for this
            // cell become spaces.
            std::replace(out.begin() + static_cast<std::ptrdiff_t>(cellStart), out.end(), '\n', ' ');
        }
        out += " |";
        // The rule below the header is written only when the first row written has a "th". For two
        // cells it is "| --- | --- |".
        if (first && hasHeaderCell) {
            out += "\n|";
            for (std::size_t i = 0; i < cellCount; ++i) out += " --- |";
        }
        first = false;
    }
    writer.end();
}

// Unlike collectInline it copies the text unchanged, since spaces and line breaks carry meaning in
// preformatted text.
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

// Puts the text between fences. Trailing line breaks are dropped so that the closing fence follows
// the last line directly, and a block of nothing but white space is cancelled along with its
// opening fence.
void Reader::preBlock(const HTMLNode& pre, BlockWriter& writer)
{
    std::string& out = writer.out();
    writer.begin();
    out += "```\n";
    const std::size_t textStart = out.size();
    for (const HTMLNode* child : pre.children) collectPre(*child, out);
    while (out.size() > textStart && out.back() == '\n') out.pop_back();
    if (UnicodeText::trimmed(std::string_view(out).substr(textStart)).empty()) {
        writer.cancel();
    } else {
        out += "\n```";
    }
    writer.end();
}

} // namespace

// The limit is spelled out in the message, so it must be changed together with maximumBytes.
InputError tooLarge() { return InputError::unparseableHTML("it is larger than 8 MB."); }

// Checks the size before parsing, so an oversized page costs no tree. Parser errors are turned
// into InputError with their message kept, so callers handle one kind of error for bad input.
ReadableDocument readable(std::string_view html, const std::optional<std::string>& /*baseURL*/)
{
    if (html.size() > maximumBytes) throw tooLarge();
    std::unique_ptr<HTMLDocument> document;
    try {
        document = HTMLDocument::parse(html);
    } catch (const HTMLParseError& error) {
        throw InputError::unparseableHTML(error.what());
    }
    std::optional<std::string> title;
    std::string text;
    {
        // The reader and the root refer into the tree, so they live in a scope that closes before
        // the tree is released.
        Reader reader(*document);
        title = reader.pageTitle();
        reader.removeJunk();
        const HTMLNode& root = reader.contentRoot();
        BlockWriter writer(text);
        reader.blocks(root, writer);
    }
    // The tree is done with: let it go before the text is finished.
    document.reset();

    // Runs of three or more line breaks become two, in place.
    std::size_t kept = 0;
    std::size_t breaks = 0;
    // The write position never passes the read position, so only characters already read are
    // overwritten. "a\n\n\n\nb" becomes "a\n\nb".
    for (const char c : text) {
        breaks = c == '\n' ? breaks + 1 : 0;
        if (breaks <= 2) text[kept++] = c;
    }
    text.resize(kept);
    const std::string_view trimmed = UnicodeText::trimmed(text);
    if (trimmed.empty()) throw InputError::noReadableText();
    // The trimmed view points into the text, so its offset is taken before the text changes. The
    // tail is cut first, while the offset still holds, then the front; after that the view must
    // not be used.
    const auto offset = static_cast<std::size_t>(trimmed.data() - text.data());
    text.resize(offset + trimmed.size());
    text.erase(0, offset);
    // The trimmed text has no line break at its end, so the result ends in exactly one.
    text += '\n';
    return ReadableDocument(std::move(title), std::move(text), std::nullopt);
}

} // namespace BrevitorKit::HTMLText
