// The top frames of any bytes as a call-stack tree: at most `limit` lines, each a name, " +0x" and
// lower-case hexadecimal without leading zeros, and the same lines as a plain walk over the
// parsed document finds.
#include "FuzzInput.h"

#include "BrevitorKit/Diagnostics/Diagnostics.h"
#include "BrevitorKit/Platform/Text/UnicodeText.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>

using namespace BrevitorKit;
using nlohmann::json;

namespace {

// One element that is not an object disqualifies the whole list, and so does an empty list, which
// makes front() valid wherever this returned true.
bool isListOfObjects(const json& value)
{
    return value.is_array() && !value.empty()
        && std::ranges::all_of(value, [](const json& each) { return each.is_object(); });
}

// Builds the expected line for one frame. A missing or non-string name becomes "?", and an offset
// that is missing, negative, fractional or not a number counts as 0.
std::string line(const json& frame)
{
    const auto name = frame.find("binaryName");
    const auto offset = frame.find("offsetIntoBinaryTextSegment");
    std::uint64_t number = 0;
    // The parser stores non-negative integers as unsigned and negative ones as signed, so -5
    // matches neither branch and leaves 0.
    if (offset != frame.end() && offset->is_number_unsigned()) number = offset->get<std::uint64_t>();
    if (offset != frame.end() && offset->is_number_float()) {
        const double value = offset->get<double>();
        // The bound is 2 to the power 64. It is tested before the cast, since converting a double
        // outside the target's range is undefined. So 4096.0 gives "1000" in hexadecimal, while
        // 1.5 and 1e20 leave 0.
        if (value >= 0 && value < 18446744073709551616.0 && std::floor(value) == value) number = std::uint64_t(value);
    }
    // A 64-bit number needs at most 16 hexadecimal digits. to_chars writes no terminator, so the
    // string is built from the end pointer.
    char hex[17];
    const auto end = std::to_chars(hex, hex + sizeof hex, number, 16).ptr;
    return (name != frame.end() && name->is_string() ? name->get<std::string>() : "?") + " +0x" + std::string(hex, end);
}

// The steps over a whole parsed tree.
std::vector<std::string> walk(std::string_view text, int limit)
{
    // The parser stops at a NUL byte; JSON text holds none.
    if (limit <= 0 || text.find('\0') != std::string_view::npos) return {};
    const auto tree = json::parse(text, nullptr, false);
    if (tree.is_discarded() || !tree.is_object()) return {};
    const auto stacks = tree.find("callStacks");
    if (stacks == tree.end() || !isListOfObjects(*stacks)) return {};
    // The first stack is the fallback; the first one marked with a JSON true replaces it. The
    // number 1 or the string "true" does not count as a mark. The pointers refer into tree, which
    // must outlive them.
    const json* chosen = &stacks->front();
    for (const auto& stack : *stacks) {
        const auto marked = stack.find("threadAttributed");
        if (marked != stack.end() && *marked == true) {
            chosen = &stack;
            break;
        }
    }
    const auto roots = chosen->find("callStackRootFrames");
    if (roots == chosen->end() || !isListOfObjects(*roots)) return {};
    std::vector<std::string> lines;
    const json* frame = &roots->front();
    // Follows only the first frame at each level. The line is added before the limit is tested,
    // which is right because limit is at least 1 here: a chain of 5 frames with limit 3 gives 3
    // lines.
    while (true) {
        lines.push_back(line(*frame));
        if (lines.size() >= std::size_t(limit)) break;
        const auto sub = frame->find("subFrames");
        if (sub == frame->end() || !isListOfObjects(*sub)) break;
        frame = &sub->front();
    }
    return lines;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzInput input(data, size);
    // Ranges from -2 to 21, so negative and zero limits are tried as well.
    const int limit = int(input.byte() % 24) - 2;
    const auto text = input.rest();
    const auto lines = Diagnostics::topFrames(text, limit);
    // Clamped before the cast, as a negative limit would turn into a huge unsigned number and the
    // check would pass for any count.
    FUZZ_CHECK(lines.size() <= std::size_t(std::max(limit, 0)));
    for (const auto& each : lines) {
        // Searches from the end because a name may itself contain " +0x"; the offset's mark is the
        // last one.
        const auto mark = each.rfind(" +0x");
        FUZZ_CHECK(mark != std::string::npos);
        const std::string_view hex = std::string_view(each).substr(mark + 4);
        FUZZ_CHECK(!hex.empty() && (hex == "0" || hex[0] != '0'));
        FUZZ_CHECK(std::ranges::all_of(hex, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }));
        FUZZ_CHECK(UnicodeText::isValidUTF8(each));
    }
    FUZZ_CHECK(lines == walk(text, limit));
    return 0;
}
