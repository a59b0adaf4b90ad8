#include "BrevitorKit/Platform/HTML/HTMLDocument.h"

#include "BrevitorKit/Platform/HTML/NestingLimit.h"

#include <gumbo.h>

#include <algorithm>
#include <cstdlib>
#include <unordered_set>

namespace BrevitorKit {

namespace {

// Gumbo's memory, released whole once the page is converted: gumbo's own recursive free
// never runs, so a deeply nested page cannot exhaust the stack on the way out. Small pieces
// come from large blocks and are never freed one by one; large ones are freed as gumbo
// lets them go, so a growing text keeps at most one old copy.
class Arena {
public:
    ~Arena()
    {
        for (void* block : blocks_) std::free(block);
        for (void* piece : large_) std::free(piece);
    }

    static void* allocate(void* self, std::size_t size) { return static_cast<Arena*>(self)->take(size); }
    static void deallocate(void* self, void* piece)
    {
        auto& arena = *static_cast<Arena*>(self);
        if (arena.large_.erase(piece) > 0) std::free(piece);
    }

private:
    static constexpr std::size_t blockSize = 1 << 20;
    static constexpr std::size_t largeSize = 1 << 15;

    void* take(std::size_t size)
    {
        size = (std::max<std::size_t>(size, 1) + 15) & ~std::size_t(15);
        if (size >= largeSize) {
            void* piece = std::malloc(size);
            if (!piece) std::abort();
            large_.insert(piece);
            return piece;
        }
        if (size > left_) {
            void* block = std::malloc(blockSize);
            if (!block) std::abort();
            blocks_.push_back(block);
            cursor_ = static_cast<char*>(block);
            left_ = blockSize;
        }
        void* piece = cursor_;
        cursor_ += size;
        left_ -= size;
        return piece;
    }

    std::vector<void*> blocks_;
    std::unordered_set<void*> large_;
    char* cursor_ = nullptr;
    std::size_t left_ = 0;
};

std::string lowerASCII(std::string_view text)
{
    std::string result(text);
    for (char& c : result)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return result;
}

std::string tagName(const GumboElement& element)
{
    if (element.tag != GUMBO_TAG_UNKNOWN) return lowerASCII(gumbo_normalized_tagname(element.tag));
    GumboStringPiece original = element.original_tag;
    if (!original.data || original.length == 0) return {};
    gumbo_tag_from_original_text(&original);
    return lowerASCII(std::string_view(original.data, original.length));
}

} // namespace

HTMLNode& HTMLDocument::make(HTMLNode::Kind kind, HTMLNode* parent)
{
    HTMLNode& node = nodes_.emplace_back();
    node.kind = kind;
    node.parent = parent;
    if (parent) parent->children.push_back(&node);
    return node;
}

std::unique_ptr<HTMLDocument> HTMLDocument::parse(std::string_view html)
{
    Arena arena;
    GumboOptions options = kGumboDefaultOptions;
    options.allocator = &Arena::allocate;
    options.deallocator = &Arena::deallocate;
    options.userdata = &arena;
    options.max_errors = 0;
    const std::optional<std::string> limited = limitNesting(html, maximumDepth);
    const std::string_view markup = limited ? std::string_view(*limited) : html;
    const GumboOutput* output = gumbo_parse_with_options(&options, markup.data(), markup.size());
    if (!output || !output->document) throw HTMLParseError("the HTML parser gave no document");

    std::unique_ptr<HTMLDocument> document(new HTMLDocument);
    document->root_ = &document->make(HTMLNode::Kind::document, nullptr);

    // Depth first with a stack of our own, in document order; `depth` counts the elements
    // kept above the node.
    struct Item {
        const GumboNode* node;
        HTMLNode* parent;
        std::size_t depth;
    };
    std::vector<Item> stack;
    const auto pushChildren = [&](const GumboVector& children, HTMLNode* parent, std::size_t depth) {
        for (unsigned i = children.length; i > 0; --i)
            stack.push_back({static_cast<const GumboNode*>(children.data[i - 1]), parent, depth});
    };
    pushChildren(output->document->v.document.children, document->root_, 0);
    while (!stack.empty()) {
        const Item item = stack.back();
        stack.pop_back();
        const GumboNode& node = *item.node;
        switch (node.type) {
        case GUMBO_NODE_ELEMENT:
        case GUMBO_NODE_TEMPLATE: {
            if (item.depth >= maximumDepth) {
                // Too deep to keep: what it holds joins the element at the limit.
                pushChildren(node.v.element.children, item.parent, item.depth);
                break;
            }
            HTMLNode& element = document->make(HTMLNode::Kind::element, item.parent);
            element.tag = tagName(node.v.element);
            const GumboVector& attributes = node.v.element.attributes;
            element.attributes.reserve(attributes.length);
            for (unsigned i = 0; i < attributes.length; ++i) {
                const auto* attribute = static_cast<const GumboAttribute*>(attributes.data[i]);
                element.attributes.emplace_back(attribute->name, attribute->value);
            }
            pushChildren(node.v.element.children, &element, item.depth + 1);
            break;
        }
        case GUMBO_NODE_TEXT:
        case GUMBO_NODE_WHITESPACE:
        case GUMBO_NODE_CDATA: document->make(HTMLNode::Kind::text, item.parent).text = node.v.text.text; break;
        case GUMBO_NODE_COMMENT:
        case GUMBO_NODE_DOCUMENT: document->make(HTMLNode::Kind::other, item.parent); break;
        }
    }
    // The doctype is no node of gumbo's: it stands before everything as another node.
    if (output->document->v.document.has_doctype) {
        HTMLNode& doctype = document->make(HTMLNode::Kind::other, nullptr);
        doctype.parent = document->root_;
        document->root_->children.insert(document->root_->children.begin(), &doctype);
    }
    return document;
}

HTMLNode* HTMLDocument::body()
{
    for (HTMLNode* html : root_->children) {
        if (!html->is("html")) continue;
        for (HTMLNode* child : html->children)
            if (child->is("body")) return child;
    }
    return nullptr;
}

std::vector<HTMLNode*> HTMLDocument::select(HTMLNode& from, const std::function<bool(const HTMLNode&)>& matches)
{
    std::vector<HTMLNode*> found;
    std::vector<HTMLNode*> stack = {&from};
    while (!stack.empty()) {
        HTMLNode* node = stack.back();
        stack.pop_back();
        if (node->isElement() && matches(*node)) found.push_back(node);
        for (auto child = node->children.rbegin(); child != node->children.rend(); ++child)
            if ((*child)->isElement()) stack.push_back(*child);
    }
    return found;
}

bool HTMLDocument::containsBelow(const HTMLNode& from, const std::function<bool(const HTMLNode&)>& matches)
{
    std::vector<const HTMLNode*> stack(from.children.begin(), from.children.end());
    while (!stack.empty()) {
        const HTMLNode* node = stack.back();
        stack.pop_back();
        if (!node->isElement()) continue;
        if (matches(*node)) return true;
        stack.insert(stack.end(), node->children.begin(), node->children.end());
    }
    return false;
}

void HTMLDocument::remove(const std::vector<HTMLNode*>& elements)
{
    std::unordered_set<const HTMLNode*> removed(elements.begin(), elements.end());
    std::unordered_set<HTMLNode*> parents;
    for (HTMLNode* element : elements)
        if (element->parent) parents.insert(element->parent);
    // One pass over each parent's children, however many of them go.
    for (HTMLNode* parent : parents)
        std::erase_if(parent->children, [&](const HTMLNode* child) { return removed.contains(child); });
    for (HTMLNode* element : elements) element->parent = nullptr;
}

} // namespace BrevitorKit
