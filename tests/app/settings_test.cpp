// SPDX-License-Identifier: Apache-2.0
#include "DefaultsController.h"
#include "settings.h"
#include "gui.h"
#include "process.h"

#include <gtest/gtest.h>

#include <filesystem>

using zwltest::readFile;
using zwltest::testHome;

namespace {
// Exercises the settings store from two sides: DefaultsController, addressed by raw key strings,
// and the settings namespace, which ties a key to its fallback. The tests read or write the file
// under testHome() directly, so they pin what reaches the disk as well as what the store hands
// back. The store is one shared instance, and several tests expect settings to be unset when they
// begin, so no values from another test may be left in it. A test that supplies a file writes it
// before it asks for the instance.
std::string settingsFile() { return testHome() + "/.zenti-wl-scu/zenti-wl.conf"; }
}

TEST(SettingsStore, DefaultsWithoutAFileAndReadingCreatesNothing) {
    DefaultsController* store = DefaultsController::Instance();
    // Callers fetch the instance anew wherever they need it; were it not the same object, a value
    // set in one place would be missing in another.
    ASSERT_EQ(store, DefaultsController::Instance());
    EXPECT_FALSE(store->getBool("SopiudByScu", false));
    EXPECT_EQ(store->getString("PerformingPhysicianName", "Phys.Name"), "Phys.Name");
    EXPECT_EQ(store->getString("OperatorsName", "Op.Name"), "Op.Name");
    EXPECT_EQ(store->getString("ProtocolName", "PROTOCOL UNDEFINED"), "PROTOCOL UNDEFINED");
    EXPECT_EQ(store->getInt("Missing", 42), 42);
    // Nothing was set above, only read, so this flush has nothing to save and must not leave a
    // file behind.
    store->Flush(false);
    EXPECT_FALSE(std::filesystem::exists(settingsFile()));
}

TEST(SettingsStore, SettersAndFlushWriteTheKeysAtTheRoot) {
    std::filesystem::create_directories(testHome() + "/.zenti-wl-scu");
    DefaultsController* store = DefaultsController::Instance();
    store->setBool(true, "SopiudByScu");
    store->setString("Dr Who", "PerformingPhysicianName");
    store->setString("Op", "OperatorsName");
    store->setString("CT HEAD", "ProtocolName");
    store->Flush(false);
    // The exact comparison fixes three things: lines appear in the order the keys were first set,
    // true is stored as 1, and no group header precedes the keys.
    EXPECT_EQ(readFile(settingsFile()),
              "SopiudByScu=1\nPerformingPhysicianName=Dr Who\nOperatorsName=Op\n"
              "ProtocolName=CT HEAD\n");
    // Setting a key again replaces its value; false is stored as 0, not by removing the key.
    store->setBool(false, "SopiudByScu");
    store->Flush(false);
    EXPECT_NE(readFile(settingsFile()).find("SopiudByScu=0\n"), std::string::npos);
    // The fallback is true here so that a false result can only come from the stored value.
    EXPECT_FALSE(store->getBool("SopiudByScu", true));
}

TEST(SettingsStore, StoredValuesExpandEnvironmentReferences) {
    std::filesystem::create_directories(testHome() + "/.zenti-wl-scu");
    // The file keeps the reference as text and it is expanded on reading: with a home of /tmp/h
    // the value read is /tmp/h/op.
    zwltest::writeFile(settingsFile(), "OperatorsName=$HOME/op\n");
    EXPECT_EQ(DefaultsController::Instance()->getString("OperatorsName", "Op.Name"),
              wxString(testHome() + "/op"));
}


// The one declaration of each setting: its key in the file and what a
// reader gets while the file has none.
TEST(Settings, EachSettingHasItsKeyAndDefault) {
    EXPECT_STREQ(settings::sopInstanceUidByScu.key, "SopiudByScu");
    EXPECT_FALSE(settings::sopInstanceUidByScu.fallback);
    struct Case {
        const settings::Text& setting;
        const char* key;
        const char* fallback;
    };
    const Case cases[] = {
        // No placeholder names: unset, they go out empty.
        {settings::performingPhysicianName, "PerformingPhysicianName", ""},
        {settings::operatorsName, "OperatorsName", ""},
        {settings::protocolName, "ProtocolName", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_STREQ(c.setting.key, c.key);
        EXPECT_STREQ(c.setting.fallback, c.fallback);
        EXPECT_EQ(settings::read(c.setting), c.fallback);
    }
    EXPECT_FALSE(settings::read(settings::sopInstanceUidByScu));
}

// What the window says about the names the MPPS messages carry: unset
// ones, placeholders an earlier version stored (kept and sent as they
// are), and nothing once every name is somebody's.
TEST(Settings, PlaceholderNoticeNamesUnsetAndPlaceholderValues) {
    struct Case {
        const char* physician;
        const char* operators;
        const char* protocol;
        const char* notice;
    };
    // The third row mixes both kinds: the unset sentence comes first, and the real physician name
    // is in neither. The last row shows that a placeholder must match as a whole and in its exact
    // case, since "Phys.Name2" and "op.name" count as real names.
    const Case cases[] = {
        {"", "", "",
         "Not set in Preferences: Physician Name, Operator Name, Protocol (the MPPS messages "
         "carry them empty)."},
        {"Phys.Name", "Op.Name", "PROTOCOL UNDEFINED",
         "Placeholders in Preferences: Physician Name \"Phys.Name\", Operator Name \"Op.Name\", "
         "Protocol \"PROTOCOL UNDEFINED\" (the MPPS messages carry them as they are)."},
        {"Dr^Who", "", "PROTOCOL UNDEFINED",
         "Not set in Preferences: Operator Name (the MPPS messages carry them empty). "
         "Placeholders in Preferences: Protocol \"PROTOCOL UNDEFINED\" (the MPPS messages "
         "carry them as they are)."},
        {"Dr^Who", "Op^Erator", "KNEE", ""},
        {"Phys.Name2", "op.name", "KNEE", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.notice);
        EXPECT_EQ(settings::placeholderNotice(c.physician, c.operators, c.protocol),
                  wxString(c.notice));
    }
    EXPECT_EQ(settings::placeholderNotice(), settings::placeholderNotice("", "", ""));
    settings::write(settings::operatorsName, wxT("Op.Name"));
    EXPECT_EQ(settings::read(settings::operatorsName), "Op.Name");
    // Without arguments the notice is built from the stored settings, so it follows the write
    // above although nothing was saved.
    EXPECT_EQ(settings::placeholderNotice(), settings::placeholderNotice("", "Op.Name", ""));
}

TEST(Settings, WrittenValuesAreReadBackAndSavedUnderTheirKeys) {
    std::filesystem::create_directories(testHome() + "/.zenti-wl-scu");
    settings::write(settings::sopInstanceUidByScu, true);
    settings::write(settings::operatorsName, wxT("Somebody"));
    EXPECT_TRUE(settings::read(settings::sopInstanceUidByScu));
    EXPECT_EQ(settings::read(settings::operatorsName), "Somebody");
    EXPECT_TRUE(settings::save());
    // The two settings that were written get a line; the ones left unset do not appear in the file
    // at all.
    EXPECT_EQ(readFile(settingsFile()), "SopiudByScu=1\nOperatorsName=Somebody\n");
}
