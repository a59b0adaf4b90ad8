/*
 * Settings live in a JSON file that UserDefaults reads and writes, and AppSettings turns its
 * entries into typed values with defaults. The settings tests put a UserDefaults over a path in a
 * temporary folder, build an AppSettings on it, and check what is read, what reaches the file and
 * which signals fire. A second UserDefaults over the same path plays the next run of the program,
 * so whatever it reads must already be on disk. The last test needs no file and pins the labels,
 * modifiers, key codes and raw values of the shortcut choices.
 */
#include "Brevitor/Settings/AppSettings.h"

#include "support/TemporaryFolder.h"

#include <QFile>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

using namespace Brevitor;
using BrevitorKit::Testing::TemporaryFolder;

namespace {

QString writeSettings(const TemporaryFolder& folder, const std::string& contents)
{
    const auto path = folder / "settings.json";
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // a caller opens the file.
    std::ofstream(path) << contents;
    return QString::fromStdString(path.string());
}

} // namespace

TEST(AppSettings, EmptyDefaultsReadTheDefaultsAndStayEmpty)
{
    TemporaryFolder folder;
    const auto path = QString::fromStdString((folder / "settings.json").string());
    UserDefaults defaults(path);
    AppSettings settings(defaults);
    EXPECT_TRUE(settings.showMenuBarItem());
    EXPECT_TRUE(settings.sendsReports());
    EXPECT_TRUE(settings.keepsPictures());
    EXPECT_TRUE(settings.usesVideoArea());
    EXPECT_EQ(settings.hotKey(), HotKeyChoice::controlOptionCommandS);
    EXPECT_EQ(settings.quitHotKey(), QuitKeyChoice::off);
    EXPECT_EQ(settings.acceptedDisclosure(), 0);
    // This comes after the getters on purpose: one that stored its default while reading would
    // have made the file by now.
    EXPECT_FALSE(QFile::exists(path));
}

TEST(AppSettings, StoredValuesAndWrongTypes)
{
    struct Case {
        const char* file;
        bool showMenuBarItem;
        HotKeyChoice hotKey;
        QuitKeyChoice quitHotKey;
        qint64 disclosure;
    };
    // Only the first row holds values that differ from the defaults, so it alone proves that the
    // file is read. The others must fall back: unknown names, wrong JSON types, a cut-off object,
    // plain text and an array at the top. Nothing is converted on the way, so the number 0 does
    // not count as false and the string "1" does not count as 1.
    const std::vector<Case> cases = {
        {R"({"hotKey":"controlShiftS","quitHotKey":"controlShiftQ","acceptedAIDisclosure":3,"showMenuBarItem":false})", false,
            HotKeyChoice::controlShiftS, QuitKeyChoice::controlShiftQ, 3},
        {R"({"hotKey":"controlOptionCommandX","quitHotKey":"quit","showMenuBarItem":"no"})", true,
            HotKeyChoice::controlOptionCommandS, QuitKeyChoice::off, 0},
        {R"({"hotKey":7,"quitHotKey":true,"acceptedAIDisclosure":"1","showMenuBarItem":0})", true,
            HotKeyChoice::controlOptionCommandS, QuitKeyChoice::off, 0},
        {R"({"hotKey":"controlShiftS")", true, HotKeyChoice::controlOptionCommandS, QuitKeyChoice::off, 0},
        {"not json at all", true, HotKeyChoice::controlOptionCommandS, QuitKeyChoice::off, 0},
        {R"(["controlShiftS"])", true, HotKeyChoice::controlOptionCommandS, QuitKeyChoice::off, 0},
    };
    for (const auto& c : cases) {
        TemporaryFolder folder;
        UserDefaults defaults(writeSettings(folder, c.file));
        AppSettings settings(defaults);
        EXPECT_EQ(settings.showMenuBarItem(), c.showMenuBarItem) << c.file;
        EXPECT_EQ(settings.hotKey(), c.hotKey) << c.file;
        EXPECT_EQ(settings.quitHotKey(), c.quitHotKey) << c.file;
        EXPECT_EQ(settings.acceptedDisclosure(), c.disclosure) << c.file;
        // No row mentions this setting, so it keeps its default even beside entries that are
        // wrong.
        EXPECT_TRUE(settings.keepsPictures()) << c.file;
    }
}

TEST(AppSettings, AFolderInPlaceOfTheFileReadsTheDefaults)
{
    TemporaryFolder folder;
    // The path exists but cannot be read as a file, which must give the defaults just as a missing
    // file does.
    UserDefaults defaults(QString::fromStdString(folder.path().string()));
    AppSettings settings(defaults);
    EXPECT_EQ(settings.hotKey(), HotKeyChoice::controlOptionCommandS);
    EXPECT_TRUE(settings.sendsReports());
}

TEST(AppSettings, AssignmentsWriteThroughAndSignalOnlyRealChanges)
{
    TemporaryFolder folder;
    const auto path = QString::fromStdString((folder / "settings.json").string());
    UserDefaults defaults(path);
    AppSettings settings(defaults);
    QSignalSpy pictures(&settings, &AppSettings::keepsPicturesChanged);
    QSignalSpy hotKey(&settings, &AppSettings::hotKeyChanged);

    // True is already the value, so no signal may fire, yet the key is stored. An explicit choice
    // thus stays in the file even when it equals the default.
    settings.setKeepsPictures(true);
    EXPECT_EQ(pictures.count(), 0);
    EXPECT_TRUE(defaults.contains(AppSettings::keepsPicturesKey));
    settings.setHotKey(HotKeyChoice::controlOptionS);
    // The repeated assignment changes nothing, so the count stays at one.
    settings.setHotKey(HotKeyChoice::controlOptionS);
    EXPECT_EQ(hotKey.count(), 1);
    settings.setAcceptedDisclosure(1);
    settings.setShowMenuBarItem(false);

    // The first UserDefaults is still alive here, so the assignments must have been written at
    // once and not when it is destroyed.
    UserDefaults again(path);
    // The choice is stored under its raw name, not as a number, so renaming a raw value would lose
    // what users have saved.
    EXPECT_EQ(again.object(AppSettings::hotKeyKey), QVariant(QStringLiteral("controlOptionS")));
    AppSettings second(again);
    EXPECT_EQ(second.hotKey(), HotKeyChoice::controlOptionS);
    EXPECT_EQ(second.acceptedDisclosure(), 1);
    EXPECT_FALSE(second.showMenuBarItem());
    EXPECT_TRUE(second.keepsPictures());
}

TEST(UserDefaults, TheFileAndTheFoldersItMakesAreTheUsersAloneUnderUmask022)
{
    TemporaryFolder folder;
    // With this mask, ordinary creation gives at most 0644 for files and 0755 for folders, so 0600
    // and 0700 show that the modes were set deliberately. The mask belongs to the whole process
    // and is put back at the end for the tests that follow.
    const mode_t before = ::umask(022);
    // Keeps the permission bits and drops the file type. A path that cannot be read gives 0, which
    // matches none of the expected modes.
    const auto mode = [](const std::filesystem::path& path) {
        struct stat status { };
        return ::stat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
    };

    // Folders that are missing are made for the file; a folder that was there is left as it was.
    const auto nested = folder / "config" / "glanceway" / "settings.json";
    UserDefaults defaults(QString::fromStdString(nested.string()));
    defaults.setBool(QStringLiteral("a"), true);
    // A second write, so that the mode is checked after the file has been replaced or rewritten
    // and not only after it was made.
    defaults.setString(QStringLiteral("b"), QStringLiteral("again"));
    EXPECT_EQ(mode(nested), 0600u);
    EXPECT_EQ(mode(folder / "config" / "glanceway"), 0700u);
    EXPECT_EQ(mode(folder / "config"), 0700u);
    EXPECT_EQ(UserDefaults(QString::fromStdString(nested.string())).object(QStringLiteral("b")),
        QVariant(QStringLiteral("again")));

    // A file an earlier run left readable to others is the user's alone after the next write.
    const auto old = folder / "old.json";
    std::ofstream(old) << R"({"acceptedAIDisclosure":1})";
    std::filesystem::permissions(old, std::filesystem::perms(0644));
    UserDefaults earlier(QString::fromStdString(old.string()));
    earlier.setInteger(QStringLiteral("acceptedAIDisclosure"), 2);
    EXPECT_EQ(mode(old), 0600u);
    EXPECT_EQ(UserDefaults(QString::fromStdString(old.string())).object(QStringLiteral("acceptedAIDisclosure")),
        QVariant(qint64(2)));
    ::umask(before);
}

TEST(GlobalShortcut, ChoicesTable)
{
    EXPECT_EQ(HotKeyChoice(HotKeyChoice::controlOptionCommandS).label(), "Ctrl+Alt+Super+S");
    EXPECT_EQ(HotKeyChoice(HotKeyChoice::controlOptionS).label(), "Ctrl+Alt+S");
    EXPECT_EQ(QuitKeyChoice(QuitKeyChoice::controlShiftQ).label(), "Ctrl+Shift+Q");
    EXPECT_EQ(QuitKeyChoice(QuitKeyChoice::off).label(), "Off");
    // The masks follow the labels: dropping Super takes 0x1900 to 0x1800, a difference of 0x0100.
    EXPECT_EQ(HotKeyChoice(HotKeyChoice::controlOptionCommandS).modifiers(), 0x1900u);
    EXPECT_EQ(HotKeyChoice(HotKeyChoice::controlOptionS).modifiers(), 0x1800u);
    EXPECT_EQ(QuitKeyChoice(QuitKeyChoice::controlShiftQ).modifiers(), 0x1200u);
    // Off has no modifiers at all, which is told apart from a mask of 0.
    EXPECT_EQ(QuitKeyChoice(QuitKeyChoice::off).modifiers(), std::nullopt);
    EXPECT_EQ(HotKeyChoice().keyCode(), 1u);
    EXPECT_EQ(QuitKeyChoice().keyCode(), 12u);
    QStringList raw;
    for (const auto choice : QuitKeyChoice::allCases()) raw << choice.rawValue();
    // These names are what the settings file holds, and the order is pinned along with them.
    EXPECT_EQ(raw, (QStringList{"off", "controlOptionCommandQ", "controlOptionQ", "controlShiftQ"}));
}
