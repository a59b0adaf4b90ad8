#pragma once

#include <functional>
#include <memory>
#include <string>

namespace Brevitor {

// The desktop's switch for animations, read through GIO: the Boolean key "enable-animations"
// of the GSettings schema "org.gnome.desktop.interface". Where that schema is not installed
// (or lacks the key), animations count as on. A change of the key is told on the thread that
// runs GLib's default main context, which is the GUI thread: Qt's event loop runs it there.
class GSettingsMotion {
public:
    static constexpr const char* schemaID = "org.gnome.desktop.interface";
    static constexpr const char* key = "enable-animations";

    // Over the installed schemas and the desktop's own settings.
    GSettingsMotion();
    // Over the compiled schemas in `schemaFolder` and the settings kept in the key file
    // `settingsFile` (its groups are the schemas' paths without their outer slashes).
    GSettingsMotion(const std::string& schemaFolder, const std::string& settingsFile);
    ~GSettingsMotion();
    GSettingsMotion(const GSettingsMotion&) = delete;
    GSettingsMotion& operator=(const GSettingsMotion&) = delete;

    // Whether the schema and its key were found.
    bool isAvailable() const;
    // The key's value; true when it is not available.
    bool animationsEnabled() const;
    // Called with the key's new value whenever it changes; replaces the listener before.
    void onChange(std::function<void(bool enabled)> listener);

private:
    struct Settings;
    std::unique_ptr<Settings> settings_;
};

} // namespace Brevitor
