#include "DefaultsController.h"
#include "gui.h"
#include "process.h"

#include <gtest/gtest.h>

#include <filesystem>

using zwltest::readFile;
using zwltest::testHome;

namespace {
std::string settingsFile() { return testHome() + "/.zenti-wl-scu/zenti-wl.conf"; }
}

TEST(SettingsStore, DefaultsWithoutAFileAndReadingCreatesNothing) {
    DefaultsController* store = DefaultsController::Instance();
    ASSERT_EQ(store, DefaultsController::Instance());
    EXPECT_FALSE(store->getBool("SopiudByScu", false));
    EXPECT_EQ(store->getString("PerformingPhysicianName", "Phys.Name"), "Phys.Name");
    EXPECT_EQ(store->getString("OperatorsName", "Op.Name"), "Op.Name");
    EXPECT_EQ(store->getString("ProtocolName", "PROTOCOL UNDEFINED"), "PROTOCOL UNDEFINED");
    EXPECT_EQ(store->getInt("Missing", 42), 42);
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
    EXPECT_EQ(readFile(settingsFile()),
              "SopiudByScu=1\nPerformingPhysicianName=Dr Who\nOperatorsName=Op\n"
              "ProtocolName=CT HEAD\n");
    store->setBool(false, "SopiudByScu");
    store->Flush(false);
    EXPECT_NE(readFile(settingsFile()).find("SopiudByScu=0\n"), std::string::npos);
    EXPECT_FALSE(store->getBool("SopiudByScu", true));
}

TEST(SettingsStore, StoredValuesExpandEnvironmentReferences) {
    std::filesystem::create_directories(testHome() + "/.zenti-wl-scu");
    zwltest::writeFile(settingsFile(), "OperatorsName=$HOME/op\n");
    EXPECT_EQ(DefaultsController::Instance()->getString("OperatorsName", "Op.Name"),
              wxString(testHome() + "/op"));
}

