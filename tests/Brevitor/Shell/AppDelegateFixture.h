#pragma once

// An application delegate over a real application state under the test host (its history, its
// settings and its recording controller in the test's folder; the controller's phase set
// through the probe), with a manual sleep for the quit timer and the controller's loops, and a
// count of terminations in place of the end of the process.

#include "Brevitor/Shell/AppDelegate.h"

#include "AppStateFixture.h"
#include "Brevitor/Shell/AppState.h"
#include "support/CapturedLog.h"
#include "support/EventWait.h"
#include "support/ManualSleep.h"
#include "support/RecordModelProbe.h"
#include "support/TemporaryFolder.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Brevitor::Testing {

class AppDelegateTest : public ::testing::Test {
protected:
    void SetUp() override { makeDelegate(); }

    AppDelegate& makeDelegate()
    {
        delegate.reset();
        probe.reset();
        state.reset();
        defaults = std::make_unique<UserDefaults>(QString::fromStdString((folder / "settings.json").string()));
        settings = std::make_unique<AppSettings>(*defaults);
        const BrevitorKit::EnvironmentLookup nothing = [](const std::string&) { return std::optional<std::string>(); };
        auto keyStore
            = std::make_shared<BrevitorKit::AccountKeyStore>(nothing, [] { return std::optional<std::string>(); });
        AppState::Seams stateSeams;
        stateSeams.hotKeys = std::make_shared<ScriptedHotKeys>();
        stateSeams.record = RecordModel::Seams {sleep.clock(), sleep.sleeper(), std::make_shared<NoKeepAwake>()};
        stateSeams.testHost = true;
        stateSeams.environment = nothing;
        state = std::make_unique<AppState>(*settings, keyStore, nullptr, folder / "history", std::move(stateSeams));
        state->setOpenRecordWindow([this] { ++windowOpenings; });
        model = &state->record();
        probe = std::make_unique<RecordModelProbe>(*model);

        AppDelegate::Seams seams;
        seams.sleep = sleep.sleeper();
        seams.framesFolder = [this] { return folder / "frames"; };
        seams.terminate = [this] {
            ++terminations;
            if (onTerminate) onTerminate();
        };
        delegate = std::make_unique<AppDelegate>(*state, std::move(seams));
        standardConfirmation = delegate->confirmQuit;
        delegate->confirmQuit = [this](const QuitPrompt& prompt) {
            prompts.push_back(prompt.title);
            return answer;
        };
        return *delegate;
    }

    BrevitorKit::Testing::TemporaryFolder folder;
    BrevitorKit::Testing::ManualSleep sleep;
    BrevitorKit::Testing::CapturedLog log;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<AppSettings> settings;
    std::unique_ptr<AppState> state;
    RecordModel* model = nullptr;
    std::unique_ptr<RecordModelProbe> probe;

    // The delegate's own confirmation, which the stand-in replaces.
    std::function<bool(const QuitPrompt&)> standardConfirmation;
    // What the stand-in confirmation answers.
    bool answer = false;
    std::vector<std::string> prompts;
    // The state asked for a main window because there was none.
    int windowOpenings = 0;
    int terminations = 0;
    std::function<void()> onTerminate;
    std::unique_ptr<AppDelegate> delegate;
};

} // namespace Brevitor::Testing
