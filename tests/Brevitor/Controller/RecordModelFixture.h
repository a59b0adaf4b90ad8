#pragma once

// A recording controller over its own settings file, a manual clock and sleep, a keep-awake
// stand-in and a captured log, for the controller's tests.

#include "Brevitor/Controller/RecordModel.h"
#include "Brevitor/Platform/KeepAwake/KeepAwake.h"
#include "Brevitor/Platform/UserDefaults/UserDefaults.h"
#include "BrevitorKit/Input/Transcript.h"

#include "support/CapturedLog.h"
#include "support/EventWait.h"
#include "support/ManualSleep.h"
#include "support/RecordModelProbe.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace Brevitor::Testing {

// A transcript's segment of that span and text, without words.
inline BrevitorKit::Transcript::Segment segment(double start, double end, std::string text)
{
    return {start, end, std::move(text), std::nullopt};
}

// Counts the holds begun and let go; a hold may outlive it.
class FakeKeepAwake final : public KeepAwake {
public:
    struct Counts {
        int begun = 0;
        int released = 0;
        std::vector<std::string> reasons;
        int holding() const { return begun - released; }
    };

    std::unique_ptr<AwakeHold> begin(const std::string& reason) override
    {
        ++counts->begun;
        counts->reasons.push_back(reason);
        return std::make_unique<Hold>(counts);
    }

    std::shared_ptr<Counts> counts = std::make_shared<Counts>();

private:
    struct Hold final : AwakeHold {
        explicit Hold(std::shared_ptr<Counts> counts)
            : counts(std::move(counts))
        {
        }
        ~Hold() override { ++counts->released; }
        bool isHeld() const override { return true; }
        std::shared_ptr<Counts> counts;
    };
};

class RecordModelTest : public ::testing::Test {
protected:
    // The settings file holds `json` before the model reads it.
    void writeSettings(const std::string& json) { std::ofstream(settingsPath()) << json; }

    RecordModel& makeModel()
    {
        probe.reset();
        model.reset();
        defaults = std::make_unique<UserDefaults>(QString::fromStdString(settingsPath().string()));
        model
            = std::make_unique<RecordModel>(*defaults, RecordModel::Seams {sleep.clock(), sleep.sleeper(), keepAwake});
        model->requestAttention = [this] { ++attentionRequests; };
        probe = std::make_unique<RecordModelProbe>(*model);
        return *model;
    }

    std::filesystem::path settingsPath() const { return folder / "settings.json"; }
    // The settings file read afresh.
    UserDefaults storedSettings() const { return UserDefaults(QString::fromStdString(settingsPath().string())); }

    BrevitorKit::Testing::TemporaryFolder folder;
    BrevitorKit::Testing::ManualSleep sleep;
    BrevitorKit::Testing::CapturedLog log;
    std::shared_ptr<FakeKeepAwake> keepAwake = std::make_shared<FakeKeepAwake>();
    int attentionRequests = 0;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<RecordModel> model;
    std::unique_ptr<RecordModelProbe> probe;
};

} // namespace Brevitor::Testing
