#pragma once

// An application delegate over a real recording controller (its phase set through the probe),
// with a manual sleep for the quit timer and a count of terminations in place of the end of the
// process.

#include "Brevitor/Shell/AppDelegate.h"

#include "../Controller/RecordModelFixture.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Brevitor::Testing {

class AppDelegateTest : public RecordModelTest {
protected:
    void SetUp() override { makeDelegate(); }

    AppDelegate& makeDelegate()
    {
        delegate.reset();
        makeModel();
        AppDelegate::Parts parts;
        parts.record = model.get();
        parts.open = [this](const QList<QUrl>& urls) { opened.push_back(urls); };
        parts.showRecordWindow = [this] { ++windowShows; };
        AppDelegate::Seams seams;
        seams.sleep = sleep.sleeper();
        seams.framesFolder = [this] { return folder / "frames"; };
        seams.terminate = [this] {
            ++terminations;
            if (onTerminate) onTerminate();
        };
        delegate = std::make_unique<AppDelegate>(std::move(parts), std::move(seams));
        standardConfirmation = delegate->confirmQuit;
        delegate->confirmQuit = [this](const QuitPrompt& prompt) {
            prompts.push_back(prompt.title);
            return answer;
        };
        return *delegate;
    }

    // The delegate's own confirmation, which the stand-in replaces.
    std::function<bool(const QuitPrompt&)> standardConfirmation;
    // What the stand-in confirmation answers.
    bool answer = false;
    std::vector<std::string> prompts;
    std::vector<QList<QUrl>> opened;
    int windowShows = 0;
    int terminations = 0;
    std::function<void()> onTerminate;
    std::unique_ptr<AppDelegate> delegate;
};

} // namespace Brevitor::Testing
