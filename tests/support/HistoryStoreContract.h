#pragma once

#include "BrevitorKit/History/HistoryStore.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace BrevitorKit::Testing {

// A way to make an empty store of one kind. The behaviour every store must show is written
// once (HistoryStoreContract) and instantiated for each store with its factory.
struct HistoryStoreFactory {
    std::string name;
    std::function<std::shared_ptr<HistoryStore>()> make;
};

inline std::string PrintToString(const HistoryStoreFactory& factory)
{
    return factory.name;
}

class HistoryStoreContract : public ::testing::TestWithParam<HistoryStoreFactory> {
protected:
    void SetUp() override { store = GetParam().make(); }
    std::shared_ptr<HistoryStore> store;
};

} // namespace BrevitorKit::Testing
