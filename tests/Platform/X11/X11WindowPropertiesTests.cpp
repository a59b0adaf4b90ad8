/*
 * Checks how raw X11 window properties are turned into titles, class names, process ids, window
 * lists and window types. No server is needed: each test builds a property from a type atom, a
 * format and bytes, and hands it to the reader together with a made-up set of interned atoms.
 * Types such as STRING (31) or WINDOW (33) have numbers fixed by the X protocol and are written
 * out, while the others come from that set. A property of the wrong type or format must read as
 * nothing, never as a guess.
 */
#include "BrevitorKit/Platform/X11/X11WindowProperties.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace BrevitorKit;
using namespace BrevitorKit::X11WindowProperties;

namespace {

// Interned atoms as some server might number them.
Atoms serverAtoms()
{
    Atoms atoms;
    atoms.utf8String = 301;
    atoms.compoundText = 302;
    atoms.dockType = 303;
    atoms.desktopType = 304;
    return atoms;
}
const Atoms atoms = serverAtoms();

// The bytes of a format 32 property: four for each value, in the byte order of this machine.
// longs({5, 7}) is eight bytes long.
std::string longs(std::initializer_list<std::uint32_t> values)
{
    std::string bytes(values.size() * 4, '\0');
    std::size_t at = 0;
    for (const auto value : values) {
        std::memcpy(bytes.data() + at, &value, 4);
        at += 4;
    }
    return bytes;
}

// One title property and the text it should give; no value means no title, which differs from an
// empty one.
struct PropertyCase {
    const char* name;
    std::uint32_t type;
    std::uint8_t format;
    std::string bytes;
    std::optional<std::string> expected;
};

TEST(X11WindowProperties, TitlesReadAsWellFormedUTF8)
{
    const std::string fffd = "\xEF\xBF\xBD";
    // Some literals are split because a hex escape takes every hex digit after it: "\xFFb" would
    // be a single escape. In COMPOUND_TEXT, ESC $ ( B starts a two-byte set and ESC ( B returns to
    // ASCII, so the whole run between them gives one replacement character, not one for each byte.
    // ESC - F and ESC - A switch the upper half to Greek and back to Latin-1.
    const std::vector<PropertyCase> cases {
        {"UTF8_STRING", 301, 8, "Caf\xC3\xA9 \xE2\x80\x94 notes", "Caf\xC3\xA9 \xE2\x80\x94 notes"},
        {"ill-formed UTF8_STRING", 301, 8,
            "a\xFF"
            "b\xC3",
            "a" + fffd + "b" + fffd},
        {"STRING in Latin-1", 31, 8, "Caf\xE9", "Caf\xC3\xA9"},
        {"STRING that is UTF-8", 31, 8, "Caf\xC3\xA9", "Caf\xC3\xA9"},
        {"up to the first NUL", 31, 8, std::string("one\0two", 7), "one"},
        {"COMPOUND_TEXT in Latin-1", 302, 8, "Caf\xE9", "Caf\xC3\xA9"},
        {"COMPOUND_TEXT in another set", 302, 8, "ab\x1B$(B\x30\x21\x30\x22\x1B(Bcd", "ab" + fffd + "cd"},
        {"COMPOUND_TEXT back to Latin-1", 302, 8, "\x1B-F\xE1\xE2\x1B-A\xE9", fffd + "\xC3\xA9"},
        {"COMPOUND_TEXT cut inside an escape", 302, 8, "ab\x1B$", "ab"},
        {"COMPOUND_TEXT with a direction", 302, 8,
            "a\x9B"
            "1]b",
            "ab"},
        {"empty", 301, 8, "", std::nullopt},
        {"only a NUL", 31, 8, std::string(1, '\0'), std::nullopt},
        {"another type", 6, 8, "text", std::nullopt},
        {"format 32", 301, 32, "text", std::nullopt},
        {"no property", 0, 0, "", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(text({c.type, c.format, c.bytes}, atoms), c.expected) << c.name;
}

TEST(X11WindowProperties, TitleOfMegabytesIsCutAtACharacter)
{
    // "é" is two bytes, so a cut at the limit would fall inside one when it starts one byte in.
    std::string huge = "x";
    for (int i = 0; i < 1'000'000; ++i)
        huge += "\xC3\xA9";
    // Read both as UTF8_STRING and as STRING. With a limit of 4096 bytes, "x" and 2047 characters
    // make 4095, and the next one would not fit.
    for (const std::uint32_t type : {301u, 31u}) {
        const auto title = text({type, 8, huge}, atoms);
        ASSERT_TRUE(title);
        EXPECT_LE(title->size(), maxTitleBytes);
        EXPECT_GE(title->size(), maxTitleBytes - 1);
        // A STRING cut through a character before it is checked would no longer be UTF-8 and would
        // be read as Latin-1, which changes these bytes.
        EXPECT_EQ(title->substr(0, 3), "x\xC3\xA9");
        EXPECT_EQ(title->substr(title->size() - 2), "\xC3\xA9") << "no half character at the end";
    }
    // Latin-1 doubles in UTF-8 and is cut after reading.
    const auto latin = text({31, 8, std::string(10000, '\xE9')}, atoms);
    ASSERT_TRUE(latin);
    // 10,000 bytes become 20,000 in UTF-8. The limit is even, so the cut falls between two
    // characters.
    EXPECT_EQ(latin->size(), maxTitleBytes);
}

TEST(X11WindowProperties, WindowClassHasInstanceAndClass)
{
    struct Case {
        const char* name;
        std::uint32_t type;
        std::string bytes;
        WindowClass expected;
    };
    // The lengths are given because the values hold NULs: built from the literal alone, a string
    // would end at the first one. "navigator", NUL, "Firefox", NUL is 9 + 1 + 7 + 1 = 18.
    const std::vector<Case> cases {
        {"both", 31, std::string("navigator\0Firefox\0", 18), {"navigator", "Firefox"}},
        {"without the final NUL", 31, std::string("google-chrome\0Google-chrome", 27),
            {"google-chrome", "Google-chrome"}},
        {"one part", 31, std::string("lonely\0", 7), {"lonely", std::nullopt}},
        {"no NUL at all", 31, "lonely", {"lonely", std::nullopt}},
        {"an empty instance", 31, std::string("\0Class\0", 7), {std::nullopt, "Class"}},
        {"Latin-1", 31, std::string("caf\xE9\0Caf\xE9\0", 10), {"caf\xC3\xA9", "Caf\xC3\xA9"}},
        {"a third part ignored", 31, std::string("a\0B\0c\0", 6), {"a", "B"}},
        {"nothing", 31, "", {}},
        {"another type", 301, std::string("a\0B\0", 4), {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(windowClass({c.type, 8, c.bytes}, atoms), c.expected) << c.name;
    EXPECT_EQ(windowClass({31, 32, std::string("a\0B\0", 4)}, atoms), WindowClass {}) << "format 32";
}

TEST(X11WindowProperties, NumbersListsAndTypes)
{
    EXPECT_EQ(processID({6, 32, longs({4242})}, atoms), 4242);
    EXPECT_EQ(processID({6, 32, longs({4242, 7})}, atoms), 4242);
    EXPECT_EQ(processID({6, 32, longs({0})}, atoms), std::nullopt) << "no process has id 0";
    EXPECT_EQ(processID({6, 32, longs({0xFFFFFFFF})}, atoms), std::nullopt) << "beyond any Linux pid";
    // One above 4194304 (2 to the power of 22), the highest limit Linux allows for process ids.
    EXPECT_EQ(processID({6, 32, longs({4194305})}, atoms), std::nullopt);
    EXPECT_EQ(processID({6, 32, "\x01\x02"}, atoms), std::nullopt) << "short of one item";
    EXPECT_EQ(processID({31, 8, "4242"}, atoms), std::nullopt) << "a text";

    // The 0 and the second 5 are dropped, and so is the stray byte after the last whole item.
    EXPECT_EQ(windows({33, 32, longs({5, 0, 7, 5, 9}) + "\x01"}, atoms), (std::vector<std::uint32_t> {5, 7, 9}));
    EXPECT_TRUE(windows({6, 32, longs({5})}, atoms).empty()) << "CARDINAL is not WINDOW";
    EXPECT_TRUE(windows({33, 8, longs({5})}, atoms).empty());
    std::string many;
    // Each id stands twice. A limit applied to the raw items would leave only half as many
    // windows.
    for (std::uint32_t id = 1; id <= maxWindows + 10; ++id)
        many += longs({id, id});
    EXPECT_EQ(windows({33, 32, many}, atoms).size(), maxWindows) << "repeats do not count against the limit";

    EXPECT_EQ(window({33, 32, longs({77})}, atoms), 77u);
    EXPECT_EQ(window({33, 32, longs({0})}, atoms), std::nullopt);
    EXPECT_EQ(window({33, 32, ""}, atoms), std::nullopt);

    // The dock type comes second here: any item of the list may match, not just the first.
    EXPECT_TRUE(isDockOrDesktop({4, 32, longs({999, 303})}, atoms));
    EXPECT_TRUE(isDockOrDesktop({4, 32, longs({304})}, atoms));
    EXPECT_FALSE(isDockOrDesktop({4, 32, longs({999})}, atoms));
    EXPECT_FALSE(isDockOrDesktop({6, 32, longs({303})}, atoms)) << "not ATOM";
    // With no interned types to compare with, an item of 0 must not match an atom that is not set.
    EXPECT_FALSE(isDockOrDesktop({4, 32, longs({0})}, Atoms {})) << "a server without the type atoms";
}

} // namespace
