#pragma once

#include "BrevitorKit/Platform/HTML/HTMLNode.h"

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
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
// before gumbo reads it, which keeps gumbo linear). Gumbo's tree is let go node by node
// while ours is built, so the two together take little more than gumbo's alone; ours lives
// in a few large blocks, freed whole, never by recursion. Not for two threads at once.
class HTMLDocument {
public:
    static constexpr std::size_t maximumDepth = 256;

    // Throws HTMLParseError when the parser gives no document.
    static std::unique_ptr<HTMLDocument> parse(std::string_view html);

    HTMLNode& root() { return *root_; }
    const HTMLNode& root() const { return *root_; }
    // The "body" element below the "html" element; none when there is none.
    HTMLNode* body();
    // Every node's index lies below this.
    std::size_t nodeCount() const { return nodeCount_; }

    // The elements at or below `from` (itself first when it is an element) that `matches`
    // accepts, in document order.
    static std::vector<HTMLNode*> select(HTMLNode& from, const std::function<bool(const HTMLNode&)>& matches);
    // The first of those; none when there is none.
    static HTMLNode* first(HTMLNode& from, const std::function<bool(const HTMLNode&)>& matches);
    // Whether any element strictly below `from` is accepted.
    static bool containsBelow(const HTMLNode& from, const std::function<bool(const HTMLNode&)>& matches);

    // Takes these elements out of the tree with everything below them. An element inside
    // one taken out before goes with it.
    void remove(const std::vector<HTMLNode*>& elements);

    ~HTMLDocument();
    HTMLDocument(const HTMLDocument&) = delete;
    HTMLDocument& operator=(const HTMLDocument&) = delete;

private:
    class Builder;
    HTMLDocument() = default;
    // Room for the tree, 8-byte aligned; lives as long as the document.
    void* allocate(std::size_t size);
    std::string_view copy(std::string_view text);

    // Each block and its size.
    std::vector<std::pair<void*, std::size_t>> blocks_;
    char* cursor_ = nullptr;
    std::size_t left_ = 0;
    // Where new blocks come from while the tree is built: the blocks gumbo no longer needs.
    std::function<void*()> takeBlock_;
    // Tag names gumbo does not know; the nodes refer to them.
    std::unordered_set<std::string> otherTags_;
    HTMLNode* root_ = nullptr;
    std::size_t nodeCount_ = 0;
};

} // namespace BrevitorKit
