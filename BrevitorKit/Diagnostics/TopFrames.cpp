#include "BrevitorKit/Diagnostics/Diagnostics.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>

// The walk over a call-stack tree reads the parser's events as they come and keeps only the
// levels it follows, so neither a tree nested a million frames deep nor a million stacks cost
// more than a few lines and a counter. Where a key comes twice, the later value counts, as it
// would in a parsed object.
namespace BrevitorKit::Diagnostics {

namespace {

using json = nlohmann::json;

// What an open array or object is to the walk.
enum class Role { tree, callStacks, stack, rootFrames, frame, subFrames };

enum class Type { object, array, other };

struct Level {
    Role role = Role::tree;
    // A frame and a list of frames: how many lines come above its (first) frame. A stack: its
    // place among the stacks.
    std::size_t position = 0;
    // Objects: the key of the value being read.
    std::string key;
    // Lists: elements begun so far, and whether each was an object.
    std::size_t count = 0;
    bool allObjects = true;
    // Lines found below, deepest first (a frame's own line is known only once it closes): the
    // tree's of its last "callStacks", a stack's of its last "callStackRootFrames", a list's of
    // its first element, a frame's of its last "subFrames".
    std::vector<std::string> lines;
    // The stacks: the lines of the first stack marked threadAttributed.
    std::optional<std::vector<std::string>> attributed;
    // A stack.
    bool threadAttributed = false;
    // A frame.
    std::string name = "?";
    std::uint64_t offset = 0;
};

std::string line(const std::string& name, std::uint64_t offset)
{
    char digits[17];
    const auto end = std::to_chars(digits, digits + sizeof digits, offset, 16).ptr;
    return name + " +0x" + std::string(digits, end);
}

// A whole number from 0 within 64 bits, written with a fraction or an exponent.
std::uint64_t offsetOf(double value)
{
    constexpr double beyond = 18446744073709551616.0; // 2^64
    if (!(value >= 0 && value < beyond) || std::floor(value) != value) return 0;
    return std::uint64_t(value);
}

class FrameWalk final : public nlohmann::json_sax<json> {
public:
    explicit FrameWalk(std::size_t limit)
        : limit_(limit)
    {
    }

    // The lines, top frame first.
    std::vector<std::string> lines()
    {
        std::ranges::reverse(result_);
        return std::move(result_);
    }

    bool null() override { return scalar(); }
    bool boolean(bool value) override
    {
        if (!scalar()) return true;
        if (isKey(Role::stack, "threadAttributed")) levels_.back().threadAttributed = value;
        return true;
    }
    bool number_integer(number_integer_t value) override
    {
        if (scalar() && value > 0 && isKey(Role::frame, offsetKey)) levels_.back().offset = std::uint64_t(value);
        return true;
    }
    bool number_unsigned(number_unsigned_t value) override
    {
        if (scalar() && isKey(Role::frame, offsetKey)) levels_.back().offset = value;
        return true;
    }
    bool number_float(number_float_t value, const string_t&) override
    {
        if (scalar() && isKey(Role::frame, offsetKey)) levels_.back().offset = offsetOf(value);
        return true;
    }
    bool string(string_t& value) override
    {
        if (scalar() && isKey(Role::frame, "binaryName")) levels_.back().name = std::move(value);
        return true;
    }
    bool binary(binary_t&) override { return scalar(); }
    bool start_object(std::size_t) override { return open(Type::object); }
    bool key(string_t& name) override
    {
        if (skipped_ == 0) levels_.back().key = std::move(name);
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(Type::array); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    static constexpr std::string_view offsetKey = "offsetIntoBinaryTextSegment";

    bool isKey(Role role, std::string_view key) const
    {
        return !levels_.empty() && levels_.back().role == role && levels_.back().key == key;
    }

    // A value that is neither array nor object: true when it lies where the walk reads.
    bool scalar()
    {
        if (skipped_ > 0) return false;
        enter(Type::other);
        return true;
    }

    bool open(Type type)
    {
        if (skipped_ > 0) {
            ++skipped_;
            return true;
        }
        const auto role = enter(type);
        if (!role) {
            skipped_ = 1;
            return true;
        }
        std::size_t position = 0;
        if (!levels_.empty()) {
            const Level& parent = levels_.back();
            if (*role == Role::stack) position = parent.count - 1;
            if (*role == Role::frame) position = parent.position;
            if (*role == Role::subFrames) position = parent.position + 1;
        }
        Level level;
        level.role = *role;
        level.position = position;
        levels_.push_back(std::move(level));
        return true;
    }

    // Notes a value's start in its parent; the role it is read in, or none to pass over it.
    std::optional<Role> enter(Type type)
    {
        if (levels_.empty()) return type == Type::object ? std::optional(Role::tree) : std::nullopt;
        Level& parent = levels_.back();
        switch (parent.role) {
        case Role::tree:
            if (parent.key != "callStacks") return std::nullopt;
            parent.lines.clear();
            if (type == Type::array) return Role::callStacks;
            return std::nullopt;
        case Role::callStacks:
            ++parent.count;
            if (type != Type::object) parent.allObjects = false;
            // Once a marked stack is found, the later ones only have to be objects.
            if (!parent.allObjects || parent.attributed) return std::nullopt;
            return Role::stack;
        case Role::stack:
            if (parent.key == "threadAttributed") parent.threadAttributed = false;
            if (parent.key != "callStackRootFrames") return std::nullopt;
            parent.lines.clear();
            if (type == Type::array) return Role::rootFrames;
            return std::nullopt;
        case Role::rootFrames:
        case Role::subFrames:
            ++parent.count;
            if (type != Type::object) parent.allObjects = false;
            if (parent.count > 1 || !parent.allObjects) return std::nullopt;
            return Role::frame;
        case Role::frame:
            if (parent.key == "binaryName") parent.name = "?";
            if (parent.key == offsetKey) parent.offset = 0;
            if (parent.key != "subFrames") return std::nullopt;
            parent.lines.clear();
            // The frame that writes the last line never needs its sub-frames.
            if (type == Type::array && parent.position + 1 < limit_) return Role::subFrames;
            return std::nullopt;
        }
        return std::nullopt;
    }

    bool close()
    {
        if (skipped_ > 0) {
            --skipped_;
            return true;
        }
        Level done = std::move(levels_.back());
        levels_.pop_back();
        std::vector<std::string> found;
        switch (done.role) {
        case Role::tree: result_ = std::move(done.lines); return true;
        case Role::callStacks:
            if (done.allObjects && done.count > 0)
                found = done.attributed ? std::move(*done.attributed) : std::move(done.lines);
            break;
        case Role::stack: {
            Level& stacks = levels_.back();
            if (done.threadAttributed && !stacks.attributed) stacks.attributed = done.lines;
            if (done.position == 0) stacks.lines = std::move(done.lines);
            return true;
        }
        case Role::rootFrames:
        case Role::subFrames:
            if (done.allObjects && done.count > 0) found = std::move(done.lines);
            break;
        case Role::frame:
            found = std::move(done.lines);
            found.push_back(line(done.name, done.offset));
            break;
        }
        levels_.back().lines = std::move(found);
        return true;
    }

    const std::size_t limit_;
    std::vector<Level> levels_;
    // How deep the walk is inside a value it passes over; 0 while it reads.
    std::size_t skipped_ = 0;
    std::vector<std::string> result_;
};

} // namespace

std::vector<std::string> topFrames(std::string_view callStackTree, int limit)
{
    // The parser would take a NUL byte for the end of the text; JSON has none.
    if (limit <= 0 || callStackTree.find('\0') != std::string_view::npos) return {};
    try {
        FrameWalk walk {std::size_t(limit)};
        if (!json::sax_parse(callStackTree, &walk)) return {};
        return walk.lines();
    } catch (...) {
        return {}; // out of memory: no lines rather than a failure
    }
}

} // namespace BrevitorKit::Diagnostics
