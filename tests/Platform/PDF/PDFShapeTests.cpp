#include "BrevitorKit/Platform/PDF/PDFShape.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace BrevitorKit;

namespace {

PDFShape shapeOf(std::string_view bytes, std::size_t blockSize = 0)
{
    PDFShape shape;
    if (blockSize == 0) blockSize = bytes.size() + 1;
    for (std::size_t at = 0; at < bytes.size(); at += blockSize)
        shape.feed(bytes.substr(at, blockSize));
    return shape;
}

TEST(PDFShape, StringsAndEntries)
{
    struct Case {
        std::string bytes;
        std::size_t longest;
        std::uint64_t entries;
    };
    const std::string data = "x(((((((((((((((((((((((((((((((((((<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<endstreaendstrex";
    const std::vector<Case> cases = {
        // Nesting, escapes and both kinds of string; the bytes between the outer parentheses count.
        {"1 0 obj << /T (ab(c)d\\)e) /H <414243> >> endobj", 9, 2},
        // Stream data, with its parentheses and angle brackets, is no string, up to "endstream"
        // (here right after a near miss).
        {"4 0 obj << /Length 9 >>\nstream\n" + data + "\nendstrendstream\nendobj (xyz)", 3, 5},
        {"% a comment (that is long enough to count)\n(ab)", 2, 0},
        // A table's subsections, however they start; its entries are no object numbers.
        {"xref\n0 3\n0000000000 65535 f \n0000000010 00000 n \n0000000020 00000 n \n"
         "10 5\n0000000030 00000 n \ntrailer << /Size 4 >>",
            0, 15},
        // /Size as a count, not as a function's array; the highest object number.
        {"<< /Size 70000 >> << /Size [2 2] >> 300 0 obj (a) endobj", 1, 70000},
        {"<< /Size [70000] >> 300 0 obj\n", 0, 301},
        // A string still open at the end counts to the end.
        {"7 0 obj << /Title (" + std::string(5000, 'A'), 5000, 8},
        {"<4142", 4, 0},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        for (const std::size_t block : {std::size_t(0), std::size_t(1), std::size_t(3)}) {
            const PDFShape shape = shapeOf(cases[i].bytes, block);
            EXPECT_EQ(shape.longestString(), cases[i].longest) << i << " in blocks of " << block;
            EXPECT_EQ(shape.entries(), cases[i].entries) << i << " in blocks of " << block;
        }
    }
}

TEST(PDFShape, Proportion)
{
    struct Case {
        std::size_t title;
        std::uint64_t entries;
        bool within;
    };
    const std::vector<Case> cases = {
        {4 << 20, 10, false},
        {PDFShape::largestString, 10, true},
        {PDFShape::largestString + 1, 10, false},
        {512 << 10, 100000, false},
        {64 << 10, 100000, true},
        {100, 10'000'000, true},
        {0, 1'000'000'000'000'000, true},
        {128, PDFShape::largestCheckingWork, true},
        {129, PDFShape::largestCheckingWork, false},
    };
    for (const Case& c : cases) {
        const std::string bytes
            = "1 0 obj (" + std::string(c.title, 'A') + ") endobj << /Size " + std::to_string(c.entries) + " >>";
        const PDFShape shape = shapeOf(bytes);
        ASSERT_EQ(shape.entries(), std::max<std::uint64_t>(c.entries, 2)) << c.title;
        EXPECT_EQ(shape.withinProportion(), c.within) << c.title << " bytes, " << c.entries << " entries";
    }
}

} // namespace
