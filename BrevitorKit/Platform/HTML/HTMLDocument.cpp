#include "BrevitorKit/Platform/HTML/HTMLDocument.h"

#include "BrevitorKit/Platform/HTML/NestingLimit.h"

#include <gumbo.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <utility>

#include <sys/mman.h>
#include <unistd.h>

namespace BrevitorKit {

namespace {

// Gumbo's memory and ours come in blocks of this size, aligned to it, so that a piece's block
// is found from its address alone.
constexpr std::size_t blockSize = std::size_t(1) << 16;

std::size_t pageSize()
{
    static const auto size = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    return size;
}

struct BlockHeader {
    // Pieces handed out and not yet freed.
    std::size_t live;
    BlockHeader* previous;
    BlockHeader* next;
    std::size_t bytes;
};
constexpr std::size_t headerSize = (sizeof(BlockHeader) + 15) & ~std::size_t(15);

// Memory straight from the system, so that what is let go leaves the process at once rather
// than waiting in the heap where later large requests cannot use it. None when memory is short.
void* mapRegion(std::size_t bytes, std::size_t alignment)
{
    if (alignment <= pageSize()) {
        void* region = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        return region == MAP_FAILED ? nullptr : region;
    }
    void* wide = mmap(nullptr, bytes + alignment, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (wide == MAP_FAILED) return nullptr;
    const auto start = reinterpret_cast<std::uintptr_t>(wide);
    const std::uintptr_t aligned = (start + alignment - 1) & ~(alignment - 1);
    if (aligned > start) munmap(wide, aligned - start);
    const std::uintptr_t end = start + bytes + alignment;
    if (end > aligned + bytes) munmap(reinterpret_cast<void*>(aligned + bytes), end - aligned - bytes);
    return reinterpret_cast<void*>(aligned);
}

void unmapRegion(void* region, std::size_t bytes) { munmap(region, bytes); }

std::size_t pageRounded(std::size_t bytes)
{
    const std::size_t page = pageSize();
    return (bytes + page - 1) / page * page;
}

BlockHeader* blockOf(void* piece)
{
    return reinterpret_cast<BlockHeader*>(reinterpret_cast<std::uintptr_t>(piece) & ~(blockSize - 1));
}

// Blocks for gumbo and our tree, mapped many at a time so that a large page needs few
// mappings; blocks let go by gumbo come back here for our tree. A free block holds the link
// to the next one. What is left is unmapped at the end; every block taken is unmapped by its
// taker.
class BlockPool {
public:
    ~BlockPool()
    {
        while (free_) unmapRegion(std::exchange(free_, *static_cast<void**>(free_)), blockSize);
        if (fresh_ < freshEnd_) unmapRegion(fresh_, static_cast<std::size_t>(freshEnd_ - fresh_));
    }
    BlockPool() = default;
    BlockPool(const BlockPool&) = delete;
    BlockPool& operator=(const BlockPool&) = delete;

    // None when memory is short.
    void* take()
    {
        if (free_) return std::exchange(free_, *static_cast<void**>(free_));
        if (fresh_ == freshEnd_) {
            constexpr std::size_t batch = 32 * blockSize;
            fresh_ = static_cast<char*>(mapRegion(batch, blockSize));
            if (!fresh_) {
                freshEnd_ = nullptr;
                return nullptr;
            }
            freshEnd_ = fresh_ + batch;
        }
        return std::exchange(fresh_, fresh_ + blockSize);
    }
    void give(void* block)
    {
        *static_cast<void**>(block) = free_;
        free_ = block;
    }

private:
    void* free_ = nullptr;
    // Mapped and never handed out.
    char* fresh_ = nullptr;
    char* freshEnd_ = nullptr;
};

// Gumbo's memory. Every block counts its live pieces and goes back to the pool when the
// count reaches none, so the tree can be let go node by node as it is converted. Whatever is
// left is released whole at the end: gumbo's own recursive free never runs, so a deeply
// nested page cannot exhaust the stack on the way out.
class GumboArena {
public:
    explicit GumboArena(BlockPool& pool) : pool_(pool) {}
    ~GumboArena()
    {
        while (first_) {
            BlockHeader* block = std::exchange(first_, first_->next);
            unmapRegion(block, block->bytes);
        }
    }
    GumboArena(const GumboArena&) = delete;
    GumboArena& operator=(const GumboArena&) = delete;

    static void* allocate(void* self, std::size_t size) { return static_cast<GumboArena*>(self)->take(size); }
    static void deallocate(void* self, void* piece)
    {
        if (piece) static_cast<GumboArena*>(self)->release(piece);
    }

private:
    // Larger pieces get a block of their own.
    static constexpr std::size_t largeSize = 1 << 13;

    void link(BlockHeader* block, std::size_t bytes)
    {
        block->live = 0;
        block->bytes = bytes;
        block->previous = nullptr;
        block->next = first_;
        if (first_) first_->previous = block;
        first_ = block;
    }

    void unlink(BlockHeader* block)
    {
        if (block->previous)
            block->previous->next = block->next;
        else
            first_ = block->next;
        if (block->next) block->next->previous = block->previous;
        if (block->bytes == blockSize)
            pool_.give(block);
        else
            unmapRegion(block, block->bytes);
    }

    void* take(std::size_t size)
    {
        size = (std::max<std::size_t>(size, 1) + 7) & ~std::size_t(7);
        if (size > largeSize) {
            const std::size_t bytes = (headerSize + size + blockSize - 1) & ~(blockSize - 1);
            auto* block = static_cast<BlockHeader*>(mapRegion(bytes, blockSize));
            if (!block) std::abort();
            link(block, bytes);
            block->live = 1;
            return reinterpret_cast<char*>(block) + headerSize;
        }
        if (size > left_) {
            BlockHeader* old = current_;
            auto* block = static_cast<BlockHeader*>(pool_.take());
            if (!block) std::abort();
            link(block, blockSize);
            current_ = block;
            cursor_ = reinterpret_cast<char*>(block) + headerSize;
            left_ = blockSize - headerSize;
            if (old && old->live == 0) unlink(old);
        }
        void* piece = cursor_;
        cursor_ += size;
        left_ -= size;
        ++current_->live;
        return piece;
    }

    void release(void* piece)
    {
        BlockHeader* block = blockOf(piece);
        if (--block->live > 0) return;
        if (block == current_) {
            // Nothing in it is used any more: start it afresh.
            cursor_ = reinterpret_cast<char*>(block) + headerSize;
            left_ = blockSize - headerSize;
            return;
        }
        unlink(block);
    }

    BlockPool& pool_;
    BlockHeader* first_ = nullptr;
    BlockHeader* current_ = nullptr;
    char* cursor_ = nullptr;
    std::size_t left_ = 0;
};

char lowerASCII(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

const std::string& noTag()
{
    static const std::string empty;
    return empty;
}

// The names of the tags gumbo knows, lower-cased, indexed by gumbo's tag.
const std::vector<std::string>& knownTags()
{
    static const std::vector<std::string> names = [] {
        std::vector<std::string> list;
        for (int tag = 0; tag < GUMBO_TAG_UNKNOWN; ++tag) {
            std::string name = gumbo_normalized_tagname(static_cast<GumboTag>(tag));
            for (char& c : name) c = lowerASCII(c);
            list.push_back(std::move(name));
        }
        return list;
    }();
    return names;
}

} // namespace

// Converts gumbo's tree into ours, depth first with a stack of our own, and lets each of
// gumbo's nodes go as soon as it is read: the pieces freed are those gumbo's own release
// of the node would free.
class HTMLDocument::Builder {
public:
    Builder(HTMLDocument& document, const GumboOptions& options) : document_(document), options_(options) {}

    void build(const GumboOutput& output)
    {
        const GumboDocument& source = output.document->v.document;
        const bool doctype = source.has_doctype;
        HTMLNode& root = make(HTMLNode::Kind::document, noTag(), nullptr);
        document_.root_ = &root;
        root.children = children(source.children.length + (doctype ? 1 : 0));
        // The doctype is no node of gumbo's: it stands before everything as another node.
        if (doctype) root.children[0] = &make(HTMLNode::Kind::other, noTag(), &root);
        push(source.children, &root, root.children.subspan(doctype ? 1 : 0), 0);

        while (!stack_.empty()) {
            const Item item = stack_.back();
            stack_.pop_back();
            convert(item);
        }
    }

private:
    // `depth` counts the elements kept above the node.
    struct Item {
        GumboNode* node;
        HTMLNode* parent;
        HTMLNode** slot;
        std::size_t depth;
    };

    HTMLNode& make(HTMLNode::Kind kind, const std::string& tag, HTMLNode* parent)
    {
        void* room = document_.allocate(sizeof(HTMLNode));
        auto index = static_cast<std::uint32_t>(document_.nodeCount_++);
        return *new (room) HTMLNode{.kind = kind, .index = index, .tag = tag, .attributes = {}, .text = {}, .parent = parent, .children = {}};
    }

    std::span<HTMLNode*> children(std::size_t count)
    {
        if (count == 0) return {};
        return {static_cast<HTMLNode**>(document_.allocate(count * sizeof(HTMLNode*))), count};
    }

    void push(const GumboVector& nodes, HTMLNode* parent, std::span<HTMLNode*> slots, std::size_t depth)
    {
        for (unsigned i = nodes.length; i > 0; --i)
            stack_.push_back({static_cast<GumboNode*>(nodes.data[i - 1]), parent, &slots[i - 1], depth});
    }

    void free(void* piece) { options_.deallocator(options_.userdata, piece); }

    // What gumbo's release of this one node frees, its children left alone.
    void let(GumboNode& node)
    {
        switch (node.type) {
        case GUMBO_NODE_ELEMENT:
        case GUMBO_NODE_TEMPLATE: {
            const GumboVector& attributes = node.v.element.attributes;
            for (unsigned i = 0; i < attributes.length; ++i) {
                auto* attribute = static_cast<GumboAttribute*>(attributes.data[i]);
                free(const_cast<char*>(attribute->name));
                free(const_cast<char*>(attribute->value));
                free(attribute);
            }
            free(attributes.data);
            free(node.v.element.children.data);
            break;
        }
        case GUMBO_NODE_TEXT:
        case GUMBO_NODE_CDATA:
        case GUMBO_NODE_COMMENT:
        case GUMBO_NODE_WHITESPACE: free(const_cast<char*>(node.v.text.text)); break;
        case GUMBO_NODE_DOCUMENT: return;
        }
        free(&node);
    }

    const std::string& tagName(const GumboElement& element)
    {
        if (element.tag < GUMBO_TAG_UNKNOWN) return knownTags()[element.tag];
        GumboStringPiece original = element.original_tag;
        if (!original.data || original.length == 0) return noTag();
        gumbo_tag_from_original_text(&original);
        std::string name(original.data, original.length);
        for (char& c : name) c = lowerASCII(c);
        return *document_.otherTags_.insert(std::move(name)).first;
    }

    void convert(const Item& item)
    {
        GumboNode& node = *item.node;
        switch (node.type) {
        case GUMBO_NODE_ELEMENT:
        case GUMBO_NODE_TEMPLATE: {
            const GumboElement& source = node.v.element;
            HTMLNode& element = make(HTMLNode::Kind::element, tagName(source), item.parent);
            *item.slot = &element;
            if (source.attributes.length > 0) {
                auto* attributes = static_cast<HTMLNode::Attribute*>(
                    document_.allocate(source.attributes.length * sizeof(HTMLNode::Attribute)));
                for (unsigned i = 0; i < source.attributes.length; ++i) {
                    const auto* attribute = static_cast<const GumboAttribute*>(source.attributes.data[i]);
                    new (&attributes[i]) HTMLNode::Attribute(document_.copy(attribute->name), document_.copy(attribute->value));
                }
                element.attributes = {attributes, source.attributes.length};
            }
            if (item.depth + 1 < maximumDepth) {
                element.children = children(source.children.length);
                push(source.children, &element, element.children, item.depth + 1);
            } else {
                flatten(source.children, element);
            }
            break;
        }
        case GUMBO_NODE_TEXT:
        case GUMBO_NODE_WHITESPACE:
        case GUMBO_NODE_CDATA: {
            HTMLNode& text = make(HTMLNode::Kind::text, noTag(), item.parent);
            text.text = document_.copy(node.v.text.text);
            *item.slot = &text;
            break;
        }
        case GUMBO_NODE_COMMENT:
        case GUMBO_NODE_DOCUMENT: *item.slot = &make(HTMLNode::Kind::other, noTag(), item.parent); break;
        }
        let(node);
    }

    // Elements below the deepest kept one are not kept: what they hold, in order, becomes the
    // children of that one.
    void flatten(const GumboVector& nodes, HTMLNode& element)
    {
        std::vector<GumboNode*> kept;
        std::vector<GumboNode*> pending;
        for (unsigned i = nodes.length; i > 0; --i) pending.push_back(static_cast<GumboNode*>(nodes.data[i - 1]));
        while (!pending.empty()) {
            GumboNode* node = pending.back();
            pending.pop_back();
            if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE) {
                kept.push_back(node);
                continue;
            }
            const GumboVector& below = node->v.element.children;
            for (unsigned i = below.length; i > 0; --i) pending.push_back(static_cast<GumboNode*>(below.data[i - 1]));
            let(*node);
        }
        element.children = children(kept.size());
        for (std::size_t i = kept.size(); i > 0; --i)
            stack_.push_back({kept[i - 1], &element, &element.children[i - 1], maximumDepth});
    }

    HTMLDocument& document_;
    const GumboOptions& options_;
    std::vector<Item> stack_;
};

void* HTMLDocument::allocate(std::size_t size)
{
    size = (std::max<std::size_t>(size, 1) + 7) & ~std::size_t(7);
    if (size > left_) {
        void* block = nullptr;
        const bool large = size > blockSize / 4;
        const std::size_t bytes = large ? pageRounded(size) : blockSize;
        if (blocks_.size() == blocks_.capacity()) blocks_.reserve(std::max<std::size_t>(64, 2 * blocks_.size()));
        if (large)
            block = mapRegion(bytes, pageSize());
        else
            block = takeBlock_ ? takeBlock_() : mapRegion(bytes, pageSize());
        if (!block) throw std::bad_alloc();
        blocks_.emplace_back(block, bytes);
        if (large) return block;
        cursor_ = static_cast<char*>(block);
        left_ = blockSize;
    }
    void* piece = cursor_;
    cursor_ += size;
    left_ -= size;
    return piece;
}

std::string_view HTMLDocument::copy(std::string_view text)
{
    if (text.empty()) return {};
    auto* room = static_cast<char*>(allocate(text.size()));
    std::memcpy(room, text.data(), text.size());
    return {room, text.size()};
}

HTMLDocument::~HTMLDocument()
{
    for (const auto& [block, bytes] : blocks_) unmapRegion(block, bytes);
}

std::unique_ptr<HTMLDocument> HTMLDocument::parse(std::string_view html)
{
    BlockPool pool;
    std::unique_ptr<HTMLDocument> document(new HTMLDocument);
    {
        GumboArena arena(pool);
        GumboOptions options = kGumboDefaultOptions;
        options.allocator = &GumboArena::allocate;
        options.deallocator = &GumboArena::deallocate;
        options.userdata = &arena;
        options.max_errors = 0;
        // Unknown tags' names point into the markup, so it lives until the tree is built.
        const std::optional<std::string> limited = limitNesting(html, maximumDepth);
        const std::string_view markup = limited ? std::string_view(*limited) : html;
        const GumboOutput* output = gumbo_parse_with_options(&options, markup.data(), markup.size());
        if (!output || !output->document) throw HTMLParseError("the HTML parser gave no document");
        document->takeBlock_ = [&pool] { return pool.take(); };
        Builder(*document, options).build(*output);
        document->takeBlock_ = nullptr;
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

HTMLNode* HTMLDocument::first(HTMLNode& from, const std::function<bool(const HTMLNode&)>& matches)
{
    std::vector<HTMLNode*> stack = {&from};
    while (!stack.empty()) {
        HTMLNode* node = stack.back();
        stack.pop_back();
        if (node->isElement() && matches(*node)) return node;
        for (auto child = node->children.rbegin(); child != node->children.rend(); ++child)
            if ((*child)->isElement()) stack.push_back(*child);
    }
    return nullptr;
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
    for (HTMLNode* parent : parents) {
        auto& children = parent->children;
        const auto end = std::remove_if(children.begin(), children.end(), [&](const HTMLNode* child) { return removed.contains(child); });
        children = children.first(static_cast<std::size_t>(end - children.begin()));
    }
    for (HTMLNode* element : elements) element->parent = nullptr;
}

} // namespace BrevitorKit
