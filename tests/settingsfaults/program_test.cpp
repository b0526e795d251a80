// The real program over a broken settings file and with a per-user
// directory that cannot be created: it still shows its window, quits with
// status 0 when the window is closed, and crashes nowhere.
#include "garbage.h"
#include "process.h"
#include "tempdir.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <filesystem>

using namespace zwltest;

namespace {

const std::string kXWindow = std::string(ZWL_TEST_BIN_DIR) + "/zwl-xwindow";

// Starts the program with this HOME, waits for its main window, closes it
// as a window manager's close box would, and checks the exit.
void expectWindowAndCleanExit(const std::string& home) {
    TempDir scratch;
    const std::string log = scratch.file("app.log");
    Process app({ZWL_APP_BIN}, log, {"HOME=" + home});
    ASSERT_EQ(runProgram({kXWindow, "wait", "zenti-wl-scu", "20000"}, nullptr), 0) << readFile(log);
    // A close request that arrives while the toolkit is still setting the
    // window up can go unheard on a loaded machine: ask again until the
    // program has ended.
    int status = -1;
    for (int attempt = 0; attempt < 10 && status == -1; ++attempt) {
        if (runProgram({kXWindow, "close", "zenti-wl-scu", "5000"}, nullptr) != 0 && attempt == 0)
            ADD_FAILURE() << "no window to close\n" << readFile(log);
        status = app.wait(2000);
    }
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status << "\n" << readFile(log);
    EXPECT_EQ(WEXITSTATUS(status), 0) << readFile(log);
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
