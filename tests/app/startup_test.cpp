// The real program, started as a user starts it: its start-up line, its
// per-user directory, its command line and its exit status.
#include "process.h"
#include "program.h"
#include "tempdir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>

using namespace zwltest;

TEST(Startup, LoadsTheDictionaryCreatesTheUserDirectoryAndExitsCleanly) {
    TempDir home;
    const ProgramRun run = runUntilClosed(home.path());
    ASSERT_TRUE(run.windowShown) << run.output;
    ASSERT_TRUE(WIFEXITED(run.status)) << run.output;
    EXPECT_EQ(WEXITSTATUS(run.status), 0);
    EXPECT_NE(run.output.find("isDictionaryLoaded: 1\n"), std::string::npos) << run.output;
    EXPECT_TRUE(std::filesystem::is_directory(home.path() + "/.zenti-wl-scu"));
}

TEST(Startup, LeavesAnExistingUserDirectoryAlone) {
    TempDir home;
    const std::string dir = home.path() + "/.zenti-wl-scu";
    std::filesystem::create_directory(dir);
    chmod(dir.c_str(), 0701);
    writeFile(dir + "/keep", "x");
    const ProgramRun run = runUntilClosed(home.path());
    EXPECT_TRUE(run.windowShown) << run.output;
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
