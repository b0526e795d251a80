// SPDX-License-Identifier: Apache-2.0
// Flushing the store where the settings file cannot simply be written: the
// store replaces the file as a whole, through a link, and reports what it
// cannot write instead of leaving debris.
#include "DefaultsController.h"
#include "gui.h"
#include "logrecorder.h"
#include "process.h"

#include <gtest/gtest.h>

#include <wx/log.h>

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string settingsDir() { return zwltest::testHome() + "/.zenti-wl-scu"; }
std::string settingsFile() { return settingsDir() + "/zenti-wl.conf"; }

}  // namespace

TEST(SettingsFlush, WritesThroughALinkedSettingsFile) {
    fs::create_directories(settingsDir());
    const std::string target = zwltest::testHome() + "/kept-elsewhere.conf";
    zwltest::writeFile(target, "OperatorsName=old\n");
    fs::create_symlink(target, settingsFile());

    DefaultsController* store = DefaultsController::Instance();
    store->setString("new", "OperatorsName");
    EXPECT_TRUE(store->Flush(false));
    EXPECT_TRUE(fs::is_symlink(settingsFile()));
    EXPECT_EQ(zwltest::readFile(target), "OperatorsName=new\n");
}

// Nothing changed, nothing written: reading alone never creates the file.
TEST(SettingsFlush, WritesOnlyWhatChanged) {
    fs::create_directories(settingsDir());
    DefaultsController* store = DefaultsController::Instance();
    EXPECT_EQ(store->getString("OperatorsName", "Op.Name"), "Op.Name");
    EXPECT_TRUE(store->Flush(false));
    EXPECT_FALSE(fs::exists(settingsFile()));
    store->setString("Op", "OperatorsName");
    EXPECT_TRUE(store->Flush(false));
    fs::remove(settingsFile());
    EXPECT_TRUE(store->Flush(false));
    EXPECT_FALSE(fs::exists(settingsFile()));
}

// A directory where the file belongs is reported once per flush and left
// alone; the values stay, and the next flush after the way is clear
// writes them.
TEST(SettingsFlush, ADirectoryInThePlaceOfTheFileIsReportedAndLeft) {
    fs::create_directories(settingsFile());
    DefaultsController* store = DefaultsController::Instance();
    store->setString("Somebody", "OperatorsName");
    {
        LogRecorder log;
        EXPECT_FALSE(store->Flush(false));
        wxLog::FlushActive();
        EXPECT_EQ(log.messages, std::vector<std::string>{"Cannot save the settings in " +
                                                          settingsFile() +
                                                          ": it is not a regular file"});
    }
    EXPECT_TRUE(fs::is_directory(settingsFile()));
    EXPECT_TRUE(fs::is_empty(settingsFile()));
    EXPECT_EQ(std::distance(fs::directory_iterator(settingsDir()), fs::directory_iterator()), 1);
    EXPECT_EQ(store->getString("OperatorsName", "Op.Name"), "Somebody");

    fs::remove(settingsFile());
    EXPECT_TRUE(store->Flush(false));
    EXPECT_EQ(zwltest::readFile(settingsFile()), "OperatorsName=Somebody\n");
}
