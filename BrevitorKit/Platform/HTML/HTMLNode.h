#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace BrevitorKit {

// One node of a parsed page: the document, an element, a text, or anything else (comments,
// the doctype). Nodes, their names, attributes and texts belong to their HTMLDocument and
// live as long as it does.
struct HTMLNode {
    enum class Kind : std::uint8_t { document, element, text, other };
    using Attribute = std::pair<std::string_view, std::string_view>;

    Kind kind = Kind::other;
    // Unique in the document and below its nodeCount(), so tables beside the tree need no map.
    std::uint32_t index = 0;
    // Elements: the lower-cased tag name; empty for other nodes.
    const std::string& tag;
    // Elements: the attributes in source order, names as the parser gives them.
    std::span<const Attribute> attributes;
    // Texts: the raw text, character references decoded, white space as in the source.
    std::string_view text;
    HTMLNode* parent = nullptr;
    std::span<HTMLNode*> children;

    bool isElement() const { return kind == Kind::element; }
    bool isText() const { return kind == Kind::text; }
    bool is(std::string_view name) const { return kind == Kind::element && tag == name; }

    // The attribute's value; none when the element has no attribute of that name.
    std::optional<std::string_view> attribute(std::string_view name) const;
    // The value, or the empty text when absent.
    std::string_view attributeValue(std::string_view name) const { return attribute(name).value_or(""); }
    bool hasAttribute(std::string_view name) const { return attribute(name).has_value(); }

    // All text below the node in document order, every run of white space made one space,
    // white space at both ends removed.
    std::string normalizedText() const;
    // The same, written over `into`, so that one buffer serves many calls.
    void normalizedText(std::string& into) const;
};

} // namespace BrevitorKit
