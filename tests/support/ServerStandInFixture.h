#pragma once

#include "ServerStandIn.h"

#include <gtest/gtest.h>

namespace BrevitorKit::Testing {

// A test with a started server stand-in, stopped when the test ends.
class ServerStandInTest : public ::testing::Test {
protected:
    void SetUp() override { server.start(); }
    void TearDown() override { server.stop(); }

    ServerStandIn server;
};

} // namespace BrevitorKit::Testing
