/*
 * Tests reading the desktop's animation switch and passing on its changes. The GSettingsMotion
 * tests build a schema and a settings file in a temporary folder, so they neither need nor touch
 * the user's own settings. The ReduceMotion test works on the one shared object and puts its value
 * back at the end.
 */
#include "Brevitor/Platform/Motion/GSettingsMotion.h"
#include "Brevitor/Platform/Motion/ReduceMotion.h"
#include "support/ChildProcess.h"
#include "support/EventWait.h"
#include "support/TemporaryFolder.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>

namespace Brevitor {
namespace {

using BrevitorKit::Testing::runProgram;
using BrevitorKit::Testing::TemporaryFolder;

void writeSetting(const std::filesystem::path& path, const std::string& text)
{
    // The stream is a temporary and closes at the end of the statement, so the text is in the file
    // when this returns.
    std::ofstream(path, std::ios::trunc) << text;
}

// The desktop interface schema as the desktop installs it, cut down to the one key (or, with
// `withKey` false, to another key), compiled into `folder` by GLib's own schema compiler.
void compileSchema(const std::filesystem::path& folder, bool withKey)
{
    const std::string key = withKey ? "enable-animations" : "cursor-blink";
    writeSetting(folder / "org.gnome.desktop.interface.gschema.xml",
        "<schemalist><schema id=\"org.gnome.desktop.interface\" path=\"/org/gnome/desktop/interface/\">"
        "<key name=\""
            + key + "\" type=\"b\"><default>true</default></key></schema></schemalist>");
    // ASSERT leaves only this function, which must therefore return void; the calling test goes
    // on.
    ASSERT_EQ(runProgram({"glib-compile-schemas", folder.string()}), 0);
}

// The desktop's settings file with the switch set.
std::filesystem::path setAnimations(const std::filesystem::path& folder, bool enabled)
{
    // The group in the file is the schema's path without its outer slashes:
    // /org/gnome/desktop/interface/ becomes [org/gnome/desktop/interface].
    const auto file = folder / "settings.ini";
    writeSetting(
        file, std::string("[org/gnome/desktop/interface]\nenable-animations=") + (enabled ? "true" : "false") + "\n");
    return file;
}

TEST(GSettingsMotion, ReadsTheDesktopsAnimationSwitch)
{
    // An empty `stored` means that no settings file is written. Where `available` is false, motion
    // is expected to stay on.
    struct Case {
        const char* what;
        bool schema;
        bool key;
        std::optional<bool> stored;
        bool available;
        bool enabled;
    };
    // GSettings ends the program when asked for a schema or key that isn't there, so the first two
    // rows also show that both are looked up first. The second stores false, which must have no
    // effect without the key.
    const Case cases[] = {
        {"no schema installed: motion stays on", false, false, std::nullopt, false, true},
        {"schema without the key", true, false, false, false, true},
        {"the key never set: its default", true, true, std::nullopt, true, true},
        {"animations switched off", true, true, false, true, false},
        {"animations switched on", true, true, true, true, true},
    };
    for (const auto& c : cases) {
        // A new folder for each row, so no schema or setting carries over to the next.
        const TemporaryFolder folder;
        if (c.schema) compileSchema(folder.path(), c.key);
        if (c.stored) setAnimations(folder.path(), *c.stored);
        const GSettingsMotion motion(folder.path().string(), (folder / "settings.ini").string());
        EXPECT_EQ(motion.isAvailable(), c.available) << c.what;
        EXPECT_EQ(motion.animationsEnabled(), c.enabled) << c.what;
    }
}

TEST(GSettingsMotion, TellsWhenTheSwitchChanges)
{
    const TemporaryFolder folder;
    compileSchema(folder.path(), true);
    // The file says true before the object is made, so the write below is a change and not a first
    // value.
    GSettingsMotion motion(folder.path().string(), setAnimations(folder.path(), true).string());
    std::optional<bool> told;
    motion.onChange([&](bool enabled) { told = enabled; });

    setAnimations(folder.path(), false);
    // The change is noticed through the event loop, so it can't be expected straight after the
    // write.
    ASSERT_TRUE(Brevitor::Testing::handleEventsUntil([&] { return told.has_value(); }));
    EXPECT_FALSE(*told);
    EXPECT_FALSE(motion.animationsEnabled());
}

TEST(ReduceMotion, TellsOnlyARealChange)
{
    auto& motion = ReduceMotion::shared();
    // The shared object may start either way, so the test works with the opposite of what it
    // finds.
    const bool before = motion.isOn();
    QSignalSpy changes(&motion, &ReduceMotion::changed);

    motion.set(!before);
    motion.set(!before);
    EXPECT_EQ(motion.isOn(), !before);
    // Two calls with the same value, one signal: the second changed nothing.
    ASSERT_EQ(changes.size(), 1);
    EXPECT_EQ(changes.at(0).at(0).toBool(), !before);

    // Restores the value for later tests and is itself a real change, hence the second signal.
    motion.set(before);
    EXPECT_EQ(changes.size(), 2);
}

} // namespace
} // namespace Brevitor
