#pragma once

#include "Brevitor/History/HistoryModel.h"

#include "support/EventWait.h"
#include "support/HeldExtras.h"
#include "support/HeldHistoryStore.h"
#include "support/HistoryFixtures.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Brevitor::Testing {

using BrevitorKit::Testing::HeldExtras;
using BrevitorKit::Testing::HeldHistoryStore;
using Operation = BrevitorKit::Testing::HeldHistoryStore::Operation;

// A model over a held store in front of a memory store, with a held extras client.
class HistoryModelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        model = std::make_unique<HistoryModel>(store);
        model->makeExtras = [this] { return std::shared_ptr<BrevitorKit::ExtrasProviding>(extras); };
    }

    // Starts an operation with a completion and handles events until it has run.
    void finish(const std::function<void(std::function<void()>)>& start)
    {
        auto ended = std::make_shared<bool>(false);
        start([ended] { *ended = true; });
        ASSERT_TRUE(handleEventsUntil([ended] { return *ended; }));
    }

    // Handles the GUI queue while the extras client waits for its calls: jobs hand work to it.
    bool waitForCalls(std::size_t count)
    {
        return handleEventsUntil([&] { return extras->callCount() >= count; });
    }

    void reload()
    {
        finish([&](auto done) { model->reload(done); });
    }

    // Stores the entries behind the model's back and reloads.
    void seed(const std::vector<BrevitorKit::HistoryEntry>& entries)
    {
        for (const auto& entry : entries)
            store->inner()->insert(entry, {});
        reload();
    }

    std::optional<BrevitorKit::HistoryEntry> stored(const BrevitorKit::UUID& id)
    {
        return store->inner()->entry(id, {});
    }

    std::shared_ptr<HeldHistoryStore> store = std::make_shared<HeldHistoryStore>();
    std::shared_ptr<HeldExtras> extras = std::make_shared<HeldExtras>();
    std::unique_ptr<HistoryModel> model;
};

// A transcript of `parts` parts: one paragraph each, ten minutes apart.
inline std::string transcriptOfParts(int parts)
{
    std::string text;
    for (int index = 0; index < parts; ++index) {
        if (!text.empty()) text += "\n\n";
        text += "[" + std::to_string(index * 10) + ":00] Speaker 1: part " + std::to_string(index + 1) + ".";
    }
    return text;
}

} // namespace Brevitor::Testing
