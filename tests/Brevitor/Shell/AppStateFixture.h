#pragma once

#include "Brevitor/Platform/KeepAwake/KeepAwake.h"
#include "Brevitor/Platform/UserDefaults/UserDefaults.h"
#include "Brevitor/Settings/AppSettings.h"
#include "Brevitor/Shell/AppState.h"

#include "support/TemporaryFolder.h"

#include <QApplication>
#include <QWidget>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>

namespace Brevitor::Testing {

// The system side of hot keys, scripted: refuses the combinations it is told are taken.
class ScriptedHotKeys final : public HotKeyGrabbing {
public:
    void installHandler(std::function<void(std::uint32_t)> onPress) override { press = std::move(onPress); }
    std::optional<Reference> registerHotKey(
        std::uint32_t keyCode, std::uint32_t modifiers, std::uint32_t identifier) override
    {
        if (taken.contains({keyCode, modifiers})) return std::nullopt;
        registered[next] = identifier;
        return next++;
    }
    void unregisterHotKey(Reference reference) override { registered.erase(reference); }

    std::function<void(std::uint32_t)> press;
    std::set<std::pair<std::uint32_t, std::uint32_t>> taken;
    std::map<Reference, std::uint32_t> registered;
    Reference next = 1;
};

// Keeps nothing awake.
class NoKeepAwake final : public KeepAwake {
public:
    std::unique_ptr<AwakeHold> begin(const std::string&) override { return std::make_unique<Hold>(); }

private:
    struct Hold final : AwakeHold {
        bool isHeld() const override { return true; }
    };
};

// The recording pill's panel, as the state puts it up and takes it down; none before it is made.
inline QWidget* pillPanel()
{
    for (auto* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == QLatin1String("RecordingPill")) return widget;
    return nullptr;
}

inline bool pillUp()
{
    auto* panel = pillPanel();
    return panel && panel->isVisible();
}

// An application state over a settings file, a history folder and a server address of the
// test's own; the environment the key store and the server address are read from is a map
// the test may change.
class AppStateTest : public ::testing::Test {
protected:
    AppState& make(std::shared_ptr<BrevitorKit::HistoryStore> store = nullptr, bool testHost = false,
        std::optional<std::filesystem::path> historyFolder = std::nullopt)
    {
        state.reset();
        defaults = std::make_unique<UserDefaults>(QString::fromStdString((folder / "settings.json").string()));
        settings = std::make_unique<AppSettings>(*defaults);
        auto lookup = [values = environment](const std::string& name) -> std::optional<std::string> {
            const auto found = values->find(name);
            if (found == values->end()) return std::nullopt;
            return found->second;
        };
        keyStore
            = std::make_shared<BrevitorKit::AccountKeyStore>(lookup, [secret = secretStore] { return (*secret)(); });
        AppState::Seams seams;
        seams.hotKeys = hotKeys;
        seams.record.keepAwake = std::make_shared<NoKeepAwake>();
        seams.testHost = testHost;
        seams.environment = lookup;
        state = std::make_unique<AppState>(
            *settings, keyStore, std::move(store), historyFolder.value_or(history()), std::move(seams));
        return *state;
    }

    std::filesystem::path history() const { return folder / "history"; }

    BrevitorKit::Testing::TemporaryFolder folder;
    std::shared_ptr<std::map<std::string, std::string>> environment
        = std::make_shared<std::map<std::string, std::string>>();
    // The desktop's secret store as the key store asks it.
    std::shared_ptr<BrevitorKit::AccountKeyStore::SecretStore> secretStore
        = std::make_shared<BrevitorKit::AccountKeyStore::SecretStore>([] { return std::optional<std::string>(); });
    std::shared_ptr<ScriptedHotKeys> hotKeys = std::make_shared<ScriptedHotKeys>();
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<AppSettings> settings;
    std::shared_ptr<BrevitorKit::AccountKeyStore> keyStore;
    std::unique_ptr<AppState> state;
};

} // namespace Brevitor::Testing
