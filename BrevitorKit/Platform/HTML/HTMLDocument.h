#pragma once

#include "BrevitorKit/Platform/HTML/HTMLNode.h"

#include <deque>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace BrevitorKit {

// The parser produced no document.
class HTMLParseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A page parsed by gumbo into a small tree of our own. Elements nested deeper than
// `maximumDepth` are not kept: their text joins the element at that depth, in order, so
// that nothing walking the tree goes deeper than that (the markup is cut to that nesting
// before gumbo reads it, which keeps gumbo linear). Freeing the tree never recurses.
// Not for two threads at once.
class HTMLDocument {
public:
    static constexpr std::size_t maximumDepth = 256;

    // Throws HTMLParseError when the parser gives no document.
    static std::unique_ptr<HTMLDocument> parse(std::string_view html);

    HTMLNode& root() { return *root_; }
    const HTMLNode& root() const { return *root_; }
    // The "body" element below the "html" element; none when there is none.
    HTMLNode* body();

    // The elements at or below `from` (itself first when it is an element) that `matches`
    // accepts, in document order.
    static std::vector<HTMLNode*> select(HTMLNode& from, const std::function<bool(const HTMLNode&)>& matches);
    // Whether any element strictly below `from` is accepted.
    static bool containsBelow(const HTMLNode& from, const std::function<bool(const HTMLNode&)>& matches);

    // Takes these elements out of the tree with everything below them. An element inside
    // one taken out before goes with it.
    void remove(const std::vector<HTMLNode*>& elements);

    HTMLDocument(const HTMLDocument&) = delete;
    HTMLDocument& operator=(const HTMLDocument&) = delete;

private:
    HTMLDocument() = default;
    HTMLNode& make(HTMLNode::Kind kind, HTMLNode* parent);

    std::deque<HTMLNode> nodes_;
    HTMLNode* root_ = nullptr;
};

} // namespace BrevitorKit
