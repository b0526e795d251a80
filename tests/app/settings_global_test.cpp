// The system-wide settings file. It lives in /etc, where every other test
// process would see it too, so this suite runs alone.
#include "DefaultsController.h"
#include "gui.h"
#include "process.h"

#include <gtest/gtest.h>

#include <filesystem>

using zwltest::readFile;
using zwltest::testHome;

// The test restores what was in /etc before.
TEST(SettingsStore, SystemWideFileIsReadAndOverriddenPerUser) {
    const std::string global = "/etc/zenti-wl-scu.conf";
    const bool existed = std::filesystem::exists(global);
    const std::string saved = existed ? readFile(global) : std::string();
    zwltest::writeFile(global, "ProtocolName=GLOBAL\nOperatorsName=GLOBALOP\n");
    if (!std::filesystem::exists(global)) GTEST_SKIP() << "cannot write " << global;
    std::filesystem::create_directories(testHome() + "/.zenti-wl-scu");
    zwltest::writeFile(testHome() + "/.zenti-wl-scu/zenti-wl.conf", "OperatorsName=LOCALOP\n");
    DefaultsController* store = DefaultsController::Instance();
    const wxString protocol = store->getString("ProtocolName", "PROTOCOL UNDEFINED");
    const wxString op = store->getString("OperatorsName", "Op.Name");
    if (existed) zwltest::writeFile(global, saved);
    else std::filesystem::remove(global);
    EXPECT_EQ(protocol, "GLOBAL");
    EXPECT_EQ(op, "LOCALOP");
}
