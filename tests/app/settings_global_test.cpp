// SPDX-License-Identifier: Apache-2.0
// The system-wide settings file (in the test case's own directory: the
// harness points the store there instead of /etc).
#include "DefaultsController.h"
#include "gui.h"
#include "process.h"

#include <gtest/gtest.h>

#include <filesystem>

using zwltest::testHome;

TEST(SettingsStore, SystemWideFileIsReadAndOverriddenPerUser) {
    const std::string global = zwltest::systemSettingsFile();
    zwltest::writeFile(global, "ProtocolName=GLOBAL\nOperatorsName=GLOBALOP\n");
    std::filesystem::create_directories(testHome() + "/.zenti-wl-scu");
    zwltest::writeFile(testHome() + "/.zenti-wl-scu/zenti-wl.conf", "OperatorsName=LOCALOP\n");
    DefaultsController* store = DefaultsController::Instance();
    const wxString protocol = store->getString("ProtocolName", "PROTOCOL UNDEFINED");
    const wxString op = store->getString("OperatorsName", "Op.Name");
    EXPECT_EQ(protocol, "GLOBAL");
    EXPECT_EQ(op, "LOCALOP");
}
