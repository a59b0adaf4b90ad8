/*
 * Tests the opening of addresses and files at two levels. First a RecordingDesktop stands in for
 * the application's desktop, so the tests see which addresses pass the rule and which URL a file
 * path turns into. Then an XdgDesktop runs a small shell script in place of the system's opener;
 * the script writes its arguments to a file, which the test waits for and reads back.
 */
#include "Brevitor/Platform/Desktop/Desktop.h"
#include "Brevitor/Platform/Desktop/XdgDesktop.h"

#include "Brevitor/Platform/RecordingDesktop.h"
#include "support/EventWait.h"
#include "support/TemporaryFolder.h"

#include <QFile>
#include <QStringList>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

using namespace Brevitor;
using Brevitor::Testing::handleEventsUntil;
using Brevitor::Testing::RecordingDesktop;
using BrevitorKit::Testing::TemporaryFolder;

namespace {

// An opener that writes how many arguments it got, then each on a line of its own, into `out`.
std::filesystem::path writeOpener(const TemporaryFolder& folder, const std::filesystem::path& out)
{
    const auto opener = folder / "opener";
    // The script fills a ".part" file and renames it, so a test that sees `out` exist also sees
    // all of its text. The paths stand in single quotes, so they must hold none themselves.
    std::ofstream(opener) << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" << out.string() << ".part'\nmv '"
                          << out.string() << ".part' '" << out.string() << "'\n";
    std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
    return opener;
}

QStringList linesOf(const std::filesystem::path& file)
{
    // A file that can't be read gives an empty list. Empty lines are dropped, so the text "1\nx\n"
    // gives two entries and not three.
    QFile in(QString::fromStdString(file.string()));
    if (!in.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(in.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

} // namespace

TEST(Desktop, OnlyWebAndMailAddressesMayBeOpened)
{
    const struct {
        const char* address;
        bool openable;
    } cases[] = {
        {"https://glanceway.app/privacy", true},
        {"http://example.com/p", true},
        {"HTTPS://EXAMPLE.COM", true},
        {"mailto:support@glanceway.app?subject=Help", true},
        {"mailto:?subject=A%20summary&body=Text", true},
        {"mailto:", false},
        {"https://", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"ftp://example.com/file", false},
        {"not a url", false},
        {"", false},
    };
    // From here to the end of the test the openable addresses are recorded, so no browser or mail
    // program starts.
    RecordingDesktop recorder;
    int handedOn = 0;
    for (const auto& [address, openable] : cases) {
        EXPECT_EQ(Desktop::isOpenable(QUrl(address)), openable) << address;
        EXPECT_EQ(desktop().openAddress(QUrl(address)), openable) << address;
        handedOn += openable ? 1 : 0;
    }
    // Five rows are openable, so five targets must have arrived: a refused address has to stop
    // before it is launched.
    EXPECT_EQ(int(recorder.opened().size()), handedOn);
}

TEST(Desktop, AFileIsHandedOnAsTheFileURLOfItsAbsolutePathOnlyWhenItIsThere)
{
    TemporaryFolder folder;
    const auto picture = folder / "-rf; $(touch x) 'a b'.jpg";
    std::ofstream(picture) << "jpeg";
    RecordingDesktop recorder;

    EXPECT_FALSE(desktop().openFile(folder / "gone.jpg"));
    // An empty path counts as a file that isn't there.
    EXPECT_FALSE(desktop().openFile({}));
    EXPECT_TRUE(recorder.opened().empty());

    // The "." in the middle must be gone from the URL, which the comparison with the plain path
    // below shows.
    ASSERT_TRUE(desktop().openFile(folder / "." / picture.filename()));
    ASSERT_EQ(recorder.opened().size(), 1u);
    EXPECT_TRUE(recorder.opened()[0].isLocalFile());
    EXPECT_EQ(recorder.opened()[0].toLocalFile().toStdString(), picture.string());
}

// The real layer runs the opener without a shell: the file's URL arrives as its one argument,
// and nothing in the name is run.
TEST(XdgDesktop, TheOpenerGetsTheTargetAsItsOneArgument)
{
    TemporaryFolder folder;
    const auto out = folder / "arguments";
    XdgDesktop real(QString::fromStdString(writeOpener(folder, out).string()));
    const auto picture = folder / "-x $(touch ran); `touch ran` 'a b'.jpg";
    std::ofstream(picture) << "jpeg";

    ASSERT_TRUE(real.openFile(picture));
    // The script is a process of its own, so its output may come after openFile has returned.
    ASSERT_TRUE(handleEventsUntil([&] { return std::filesystem::exists(out); }));
    const QStringList lines = linesOf(out);
    // One line for the count and one for the argument; a name split at its spaces would give more.
    ASSERT_EQ(lines.size(), 2) << lines.join(u'|').toStdString();
    EXPECT_EQ(lines[0], "1");
    EXPECT_TRUE(lines[1].startsWith("file:///")) << lines[1].toStdString();
    EXPECT_EQ(QUrl(lines[1]).toLocalFile().toStdString(), picture.string());
    EXPECT_FALSE(std::filesystem::exists(folder / "ran"));

    // Without this the next wait would end at once on the first run's output.
    std::filesystem::remove(out);
    ASSERT_TRUE(real.openAddress(QUrl("mailto:support@glanceway.app?subject=Help me")));
    ASSERT_TRUE(handleEventsUntil([&] { return std::filesystem::exists(out); }));
    EXPECT_EQ(linesOf(out), QStringList({"1", "mailto:support@glanceway.app?subject=Help%20me"}));
}

TEST(XdgDesktop, AMissingOpenerIsAFailure)
{
    TemporaryFolder folder;
    std::ofstream(folder / "a.jpg") << "jpeg";
    // The picture exists, so only the opener can be the reason for the failure.
    XdgDesktop missing(QString::fromStdString((folder / "no-such-opener").string()));
    EXPECT_FALSE(missing.openFile(folder / "a.jpg"));
    EXPECT_FALSE(missing.openAddress(QUrl("https://example.com")));
}
