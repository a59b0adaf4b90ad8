/*
 * Builds small trees of system files in a temporary folder and checks the one line that
 * Machine::describe makes of them: model, memory in GB and system, joined by middle dots. A
 * Computer holds the folder and the sources that point into it, and its description() runs the
 * code under test over them. The tests vary one of the three parts and hold the other two fixed,
 * so a mismatch points at one part. The last test reads the real machine and can therefore check
 * only the shape of the line.
 */
#include "BrevitorKit/Eval/Machine.h"
#include "BrevitorKit/Platform/Text/UnicodeText.h"

#include "support/FileContents.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <string>

using namespace BrevitorKit;
using BrevitorKit::Testing::TemporaryFolder;
using BrevitorKit::Testing::writeFile;

namespace {

// The cast comes before the shift so that products such as 16 * gib are worked out in 64 bits.
constexpr std::uint64_t gib = std::uint64_t(1) << 30;

// A computer of fixtures: its product name file (none: missing), its memory and its os-release.
struct Computer {
    TemporaryFolder root;
    Machine::Sources sources;

    Computer(const std::optional<std::string>& productName, std::uint64_t memory,
        const std::optional<std::string>& osRelease = "NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n")
    {
        // Set even when no file is written, so a missing product name is a path that leads
        // nowhere. The folder case below later puts a directory at this same path.
        sources.productName = root / "sys/class/dmi/id/product_name";
        if (productName) writeFile(sources.productName, *productName);
        sources.memory = [memory] { return memory; };
        sources.osReleaseRoot = root.path();
        if (osRelease) writeFile(root / "etc/os-release", *osRelease);
    }

    std::string description() const { return Machine::describe(sources); }
};

TEST(Machine, DescribesTheModelMemoryAndSystem)
{
    EXPECT_EQ(Computer("ThinkPad X13 Gen 2\n", 16 * gib).description(),
        "ThinkPad X13 Gen 2 \u00B7 16 GB \u00B7 Debian GNU/Linux 12");

    struct Case {
        std::uint64_t bytes;
        const char* gigabytes;
    };
    // The largest count is 2^64 - 1 bytes, which rounds up to 2^34 = 17179869184 GB. Adding half a
    // gigabyte before the division would wrap round and give 0.
    const Case memories[] = {
        {gib * 31 / 2, "16"}, // 15.5: a half rounds up
        {gib * 1549 / 100, "15"}, // 15.49
        {gib / 2 - 1, "0"},
        {0, "0"},
        {std::numeric_limits<std::uint64_t>::max(), "17179869184"},
    };
    for (const auto& [bytes, gigabytes] : memories)
        EXPECT_EQ(Computer("Desk\n", bytes).description(),
            std::string("Desk \u00B7 ") + gigabytes + " GB \u00B7 Debian GNU/Linux 12")
            << bytes;
}

TEST(Machine, ModelsThatAreMissingOrNoTextStillDescribe)
{
    struct Case {
        const char* name;
        std::optional<std::string> productName;
        std::string model;
    };
    // Only the line end is cut from a model, and each broken sequence becomes one U+FFFD. Strings
    // with a zero byte pass their length, or the constructor would stop at that byte.
    const Case cases[] = {
        {"no DMI", std::nullopt, "unknown computer"},
        {"empty", "", "unknown computer"},
        {"a line end alone", "\r\n", "unknown computer"},
        {"spaces are the model's own", " Box  \n", " Box  "},
        {"ill-formed bytes", "Caf\xE9 \xC3\n", "Caf\xEF\xBF\xBD \xEF\xBF\xBD"},
        {"a zero byte ends it", std::string("Board\0\x01\x02\n", 9), "Board"},
        {"a zero byte first", std::string("\0Board", 6), "unknown computer"},
    };
    for (const auto& [name, productName, model] : cases)
        EXPECT_EQ(Computer(productName, 8 * gib).description(), model + " \u00B7 8 GB \u00B7 Debian GNU/Linux 12")
            << name;

    // A huge file is cut to a few kilobytes of text.
    const auto huge = Computer(std::string(8 << 20, 'M'), 8 * gib).description();
    EXPECT_LT(huge.size(), 8192u);
    EXPECT_TRUE(huge.starts_with("MMMM"));

    // A folder where the file should be.
    Computer folder(std::nullopt, 8 * gib);
    std::filesystem::create_directories(folder.sources.productName);
    EXPECT_TRUE(folder.description().starts_with("unknown computer \u00B7 "));
}

TEST(Machine, EndsWithTheSystemsNameAndVersion)
{
    struct Case {
        std::optional<std::string> osRelease;
        std::string system;
    };
    // NAME with VERSION_ID wins over PRETTY_NAME, so "(Workstation)" does not appear; PRETTY_NAME
    // serves when it stands alone. Values may be quoted either way or escaped with a backslash.
    const Case cases[] = {
        {"NAME=Fedora\\ Linux\nVERSION_ID=41\nPRETTY_NAME=\"Fedora Linux 41 (Workstation)\"\n", "Fedora Linux 41"},
        {"PRETTY_NAME='Arch Linux'\n", "Arch Linux"},
        {"NAME=\"\xFF\"\nVERSION_ID=1\n", "\xEF\xBF\xBD 1"},
        {std::nullopt, "Linux"},
    };
    for (const auto& [osRelease, system] : cases)
        EXPECT_EQ(Computer("Desk", 4 * gib, osRelease).description(), "Desk \u00B7 4 GB \u00B7 " + system);
}

TEST(Machine, TheComputersOwnDescriptionIsOneLineOfText)
{
    const auto description = Machine::describe();
    EXPECT_TRUE(UnicodeText::isValidUTF8(description));
    EXPECT_EQ(description.find('\n'), std::string::npos);
    EXPECT_NE(description.find(" GB \u00B7 "), std::string::npos) << description;
    EXPECT_GT(Machine::physicalMemory(), 0u);
}

} // namespace
