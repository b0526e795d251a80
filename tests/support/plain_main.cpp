// SPDX-License-Identifier: Apache-2.0
// Entry of the test suites that need no display.
#include "environment.h"

#include <gtest/gtest.h>

#include <csignal>

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    testing::InitGoogleTest(&argc, argv);
    zwltest::isolateTestCases();
    return RUN_ALL_TESTS();
}
