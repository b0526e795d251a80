// The real program, started as a user starts it: its start-up line, its
// per-user directory, its command line and its exit status.
#include "process.h"
#include "tempdir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>

using namespace zwltest;

namespace {

const std::string kXWindow = std::string(ZWL_TEST_BIN_DIR) + "/zwl-xwindow";

struct AppRun {
    int status = -1;
    std::string output;
};

// Starts the program with HOME set to `home`, waits for its main window,
// closes it the way a window manager's close box does, and collects the
// exit status and everything it wrote.
AppRun startAndClose(const std::string& home, const TempDir& scratch) {
    AppRun run;
    const std::string log = scratch.file("app.log");
    Process app({ZWL_APP_BIN}, log, {"HOME=" + home});
    const std::string pid = std::to_string(app.pid());
    EXPECT_EQ(runProgram({kXWindow, "wait", "zenti-wl-scu", "60000", pid}, nullptr), 0)
        << readFile(log);
    EXPECT_EQ(runProgram({kXWindow, "close", "zenti-wl-scu", "5000", pid}, nullptr), 0);
    run.status = app.wait(60000);
    run.output = readFile(log);
    return run;
}

}  // namespace

TEST(Startup, LoadsTheDictionaryCreatesTheUserDirectoryAndExitsCleanly) {
    TempDir home, scratch;
    const AppRun run = startAndClose(home.path(), scratch);
    ASSERT_TRUE(WIFEXITED(run.status)) << run.output;
    EXPECT_EQ(WEXITSTATUS(run.status), 0);
    EXPECT_NE(run.output.find("isDictionaryLoaded: 1\n"), std::string::npos) << run.output;
    EXPECT_TRUE(std::filesystem::is_directory(home.path() + "/.zenti-wl-scu"));
}

TEST(Startup, LeavesAnExistingUserDirectoryAlone) {
    TempDir home, scratch;
    const std::string dir = home.path() + "/.zenti-wl-scu";
    std::filesystem::create_directory(dir);
    chmod(dir.c_str(), 0701);
    writeFile(dir + "/keep", "x");
    const AppRun run = startAndClose(home.path(), scratch);
    EXPECT_EQ(readFile(dir + "/keep"), "x");
    struct stat st {};
    stat(dir.c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0701u);
}

TEST(Startup, CommandLineHelpAndBadOptionsEndStartUp) {
    struct Case {
        std::vector<std::string> args;
        std::string expected;
    };
    const Case cases[] = {
        {{"--help"}, "show this help message"},
        {{"-h"}, "generate verbose log messages"},
        {{"--no-such-option"}, "show this help message"},
    };
    for (const Case& c : cases) {
        TempDir home;
        std::vector<std::string> argv{ZWL_APP_BIN};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        std::string output;
        const int code = runProgram(argv, &output, 20000, {"HOME=" + home.path()});
        EXPECT_NE(code, 0) << c.args[0];
        EXPECT_NE(code, -1) << c.args[0] << " did not end";
        EXPECT_NE(output.find(c.expected), std::string::npos) << output;
        EXPECT_EQ(output.find("isDictionaryLoaded"), std::string::npos) << output;
    }
}
