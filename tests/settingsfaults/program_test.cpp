// SPDX-License-Identifier: Apache-2.0
// The real program over a broken settings file and with a per-user
// directory that cannot be created: it still shows its window, quits with
// status 0 when the window is closed, and crashes nowhere.
#include "garbage.h"
#include "process.h"
#include "program.h"
#include "tempdir.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <filesystem>

using namespace zwltest;

namespace {

// Starts the program with this HOME, waits for its main window, closes it
// and checks the exit.
void expectWindowAndCleanExit(const std::string& home) {
    const ProgramRun run = runUntilClosed(home);
    ASSERT_TRUE(run.windowShown) << run.output;
    ASSERT_TRUE(WIFEXITED(run.status)) << "status " << run.status << "\n" << run.output;
    EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.output;
}

}  // namespace

TEST(SettingsFaultsProgram, StartsAndQuitsOverAGarbageSettingsFile) {
    TempDir home;
    std::filesystem::create_directory(home.path() + "/.zenti-wl-scu");
    const std::string file = home.path() + "/.zenti-wl-scu/zenti-wl.conf";
    writeFile(file, kGarbageSettings);
    expectWindowAndCleanExit(home.path());
}

// Running as root, permission bits prove nothing; a regular file where a
// directory must go does.
TEST(SettingsFaultsProgram, StartsAndQuitsWhenTheUserDirectoryCannotBeCreated) {
    TempDir scratch;
    const std::string home = scratch.file("home-is-a-file");
    writeFile(home, "not a directory");
    expectWindowAndCleanExit(home);
    EXPECT_EQ(readFile(home), "not a directory");
}

TEST(SettingsFaultsProgram, StartsAndQuitsWhenTheUserDirectoryIsAFile) {
    TempDir home;
    writeFile(home.path() + "/.zenti-wl-scu", "a file where the directory goes");
    expectWindowAndCleanExit(home.path());
    EXPECT_EQ(readFile(home.path() + "/.zenti-wl-scu"), "a file where the directory goes");
}
