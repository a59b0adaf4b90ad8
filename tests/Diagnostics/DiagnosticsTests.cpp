/*
 * Covers the version texts that go with a report. osVersion looks for os-release below a given
 * root, first in etc and then in usr/lib, and prefers NAME with VERSION_ID, then PRETTY_NAME, then
 * plain "Linux". The cases build their own temporary roots, so the files of the machine running
 * them do not matter.
 */
#include "BrevitorKit/Diagnostics/Diagnostics.h"
#include "BrevitorKit/Platform/Text/UnicodeText.h"

#include "support/FileContents.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>

using namespace BrevitorKit;
using BrevitorKit::Testing::TemporaryFolder;
using BrevitorKit::Testing::writeFile;

namespace {

// PRETTY_NAME carries "(bookworm)" and the expected text does not, which shows that NAME and
// VERSION_ID take precedence.
const std::string debian = "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\n"
                           "VERSION_ID=\"12\"\nVERSION=\"12 (bookworm)\"\nID=debian\n";

TEST(Diagnostics, AppVersionIsTheShortVersionAndTheBuild)
{
    EXPECT_EQ(Diagnostics::appVersion("1.4", "27"), "1.4 (27)");
    // A missing half is shown as "?", so the shape of the text stays the same.
    EXPECT_EQ(Diagnostics::appVersion("1.4", std::nullopt), "1.4 (?)");
    EXPECT_EQ(Diagnostics::appVersion(std::nullopt, std::nullopt), "? (?)");
}

TEST(Diagnostics, OSVersionComesFromOSRelease)
{
    struct Case {
        const char* name;
        std::optional<std::string> etc;
        std::optional<std::string> usrLib;
        std::string expected;
    };
    // Single quotes keep the inner double quotes as they are, and within double quotes \$ becomes
    // $. An unclosed quote makes NAME unusable, and a version alone is not enough, hence "Linux".
    // An etc file that can be read hides the vendor's file even when it is empty.
    const Case cases[] = {
        {"Debian's", debian, std::nullopt, "Debian GNU/Linux 12"},
        {"quoted", "NAME='My \"Own\" OS'\nVERSION_ID=\"1.0\\$\"\n", std::nullopt, "My \"Own\" OS 1.0$"},
        {"PRETTY_NAME only", "PRETTY_NAME=\"Rolling Linux\"\n", std::nullopt, "Rolling Linux"},
        {"a name without a version", "NAME=Rolling\nPRETTY_NAME='Rolling Linux'\n", std::nullopt, "Rolling Linux"},
        {"none", std::nullopt, std::nullopt, "Linux"},
        {"only the vendor's file", std::nullopt, debian, "Debian GNU/Linux 12"},
        {"the local file first", "NAME=Local\nVERSION_ID=2\n", debian, "Local 2"},
        {"an open quote", "NAME=\"Debian\nVERSION_ID=12\n", std::nullopt, "Linux"},
        {"empty", "", debian, "Linux"},
    };
    for (const auto& [name, etc, usrLib, expected] : cases) {
        TemporaryFolder root;
        // An absent value writes no file, while an empty string writes an empty one; the two lead
        // to different results.
        if (etc) writeFile(root / "etc/os-release", *etc);
        if (usrLib) writeFile(root / "usr/lib/os-release", *usrLib);
        EXPECT_EQ(Diagnostics::osVersion(root.path()), expected) << name;
    }
}

TEST(Diagnostics, OSVersionSurvivesFilesThatAreNoText)
{
    TemporaryFolder binary;
    constexpr char bytes[] = "NAME=\"\xC3\x28\0\xFF\"\nVERSION_ID=\x80\n";
    // The length is given because the bytes contain a zero, where a plain C string would end; the
    // -1 leaves out the literal's own closing zero.
    writeFile(binary / "etc/os-release", std::string(bytes, sizeof bytes - 1));
    const auto version = Diagnostics::osVersion(binary.path());
    EXPECT_TRUE(UnicodeText::isValidUTF8(version));
    // C3 is not followed by a continuation byte, so it alone is replaced and "(" stays. Three
    // replacements of 3 bytes, "(", the zero and the space make 12 bytes.
    EXPECT_EQ(version, std::string("\xEF\xBF\xBD(\0\xEF\xBF\xBD \xEF\xBF\xBD", 12));

    // Megabytes of comments: only the first MiB is read, so a name beyond it is not seen.
    TemporaryFolder large;
    // 3 << 20 is 3 MiB of "#" in a single line, so NAME starts well past the part that is read.
    writeFile(large / "etc/os-release", std::string(3 << 20, '#') + "\nNAME=Late\nVERSION_ID=1\n");
    EXPECT_EQ(Diagnostics::osVersion(large.path()), "Linux");

    // A folder where the file should be: the vendor's file is read instead.
    TemporaryFolder folder;
    // A folder cannot be read as a file, so it counts as missing, unlike the empty file above.
    std::filesystem::create_directories(folder / "etc/os-release");
    writeFile(folder / "usr/lib/os-release", debian);
    EXPECT_EQ(Diagnostics::osVersion(folder.path()), "Debian GNU/Linux 12");
}

} // namespace
