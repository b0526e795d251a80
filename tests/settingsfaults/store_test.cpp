// SPDX-License-Identifier: Apache-2.0
// The settings store over files that are partly or wholly garbage: every
// getter returns the stored value where there is a readable one and the
// caller's default everywhere else.
#include "DefaultsController.h"
#include "garbage.h"
#include "gui.h"
#include "process.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <wx/log.h>

#include <filesystem>

namespace {

struct Expected {
    bool sopiudByScu;
    const char* physician;
    const char* operators;
    const char* protocol;
};

// Each test runs in a process of its own, so the store reads this file.
void expectStore(const std::string& content, const Expected& e) {
    const std::string dir = zwltest::testHome() + "/.zenti-wl-scu";
    std::filesystem::create_directories(dir);
    zwltest::writeFile(dir + "/zenti-wl.conf", content);
    DefaultsController* store = nullptr;
    {
        // The toolkit complains about each broken line through its log; in
        // this harness that is a message box at exit that nobody closes
        // (the program itself sends the log to standard error).
        wxLogNull quiet;
        store = DefaultsController::Instance();
    }
    EXPECT_EQ(store->getBool("SopiudByScu", false), e.sopiudByScu);
    EXPECT_EQ(store->getString("PerformingPhysicianName", "Phys.Name"), e.physician);
    EXPECT_EQ(store->getString("OperatorsName", "Op.Name"), e.operators);
    EXPECT_EQ(store->getString("ProtocolName", "PROTOCOL UNDEFINED"), e.protocol);
    EXPECT_EQ(store->getInt("Missing", 7), 7);
}

}  // namespace

namespace {

void expectGarbageRead() {
    expectStore(kGarbageSettings, {false, "Phys.Name", "Op.Kept", "PROTOCOL UNDEFINED"});
}

}  // namespace

// The toolkit's parser asserts on the line without a key ("=value without
// key") and keeps it as an entry without a name; that one assertion is
// expected here, and nothing else may fail.
TEST(SettingsFaults, GarbageLinesLeaveTheReadableEntryAndDefaults) {
    EXPECT_NONFATAL_FAILURE(expectGarbageRead(), "toolkit assertion \"!strName.empty()\"");
}

TEST(SettingsFaults, SomeValidKeysAndDefaultsForTheRest) {
    expectStore("SopiudByScu=1\nProtocolName=CT HEAD\n", {true, "Phys.Name", "Op.Name", "CT HEAD"});
}

TEST(SettingsFaults, KeysInAGroupAreNotAtTheRoot) {
    expectStore("[Other]\nOperatorsName=Grouped\n", {false, "Phys.Name", "Op.Name", "PROTOCOL UNDEFINED"});
}

TEST(SettingsFaults, AnEmptyFileGivesDefaults) {
    expectStore("", {false, "Phys.Name", "Op.Name", "PROTOCOL UNDEFINED"});
}
