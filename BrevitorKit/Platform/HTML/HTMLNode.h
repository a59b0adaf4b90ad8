#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace BrevitorKit {

// One node of a parsed page: the document, an element, a text, or anything else (comments,
// the doctype). Nodes belong to their HTMLDocument and live as long as it does.
struct HTMLNode {
    enum class Kind { document, element, text, other };

    Kind kind = Kind::other;
    // Elements: the lower-cased tag name.
    std::string tag;
    // Elements: the attributes in source order, names as the parser gives them.
    std::vector<std::pair<std::string, std::string>> attributes;
    // Texts: the raw text, character references decoded, white space as in the source.
    std::string text;
    HTMLNode* parent = nullptr;
    std::vector<HTMLNode*> children;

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
};

} // namespace BrevitorKit
