/*
 * Looks up attributes and gathers the text below a node, changing nothing in the tree. The text
 * walk keeps its own stack of nodes still to visit instead of recursing, and writes a space only
 * once a later character needs it, so one pass gives trimmed and collapsed text.
 */
#include "BrevitorKit/Platform/HTML/HTMLNode.h"

#include "BrevitorKit/Platform/Text/UnicodeText.h"

#include <vector>

namespace BrevitorKit {

std::optional<std::string_view> HTMLNode::attribute(std::string_view name) const
{
    // Names are compared exactly, case included; of two attributes with the same name the first
    // wins.
    for (const auto& [key, value] : attributes)
        if (key == name) return std::string_view(value);
    return std::nullopt;
}

std::string HTMLNode::normalizedText() const
{
    std::string result;
    normalizedText(result);
    return result;
}

void HTMLNode::normalizedText(std::string& result) const
{
    result.clear();
    bool pendingSpace = false;
    // Pushed in reverse so that the first child is popped first. The node itself is not pushed, so
    // without children the result is empty.
    std::vector<const HTMLNode*> stack(children.rbegin(), children.rend());
    while (!stack.empty()) {
        const HTMLNode* node = stack.back();
        stack.pop_back();
        if (node->kind == Kind::text) {
            const std::string_view text = node->text;
            for (std::size_t position = 0; position < text.size();) {
                const std::size_t start = position;
                const auto byte = static_cast<unsigned char>(text[position]);
                const bool space = byte < 0x80
                    ? (++position, byte == ' ' || (byte >= '\t' && byte <= '\r'))
                    : UnicodeText::isWhiteSpaceOrNewline(UnicodeText::nextScalar(text, position));
                if (space) {
                    // Only noted, and dropped while nothing is written yet: " a \n b " gives "a
                    // b". The flag outlasts a text node, so "a " and " b" in neighbouring nodes
                    // also share one space.
                    pendingSpace = !result.empty();
                    continue;
                }
                if (pendingSpace) result += ' ';
                pendingSpace = false;
                // Take the rest of an ASCII run that holds no white space at once.
                while (position < text.size()) {
                    const auto more = static_cast<unsigned char>(text[position]);
                    if (more >= 0x80 || more == ' ' || (more >= '\t' && more <= '\r')) break;
                    ++position;
                }
                result.append(text.substr(start, position - start));
            }
        } else if (node->kind == Kind::element) {
            stack.insert(stack.end(), node->children.rbegin(), node->children.rend());
        }
    }
}

} // namespace BrevitorKit
