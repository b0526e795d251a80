// SPDX-License-Identifier: Apache-2.0
// The real program, started as a user starts it: its start-up line, its
// per-user directory, its command line and its exit status.
#include "process.h"
#include "program.h"
#include "tempdir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <regex>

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

// What is in it stays; only the rights of others go, since it holds the
// log and the MPPS steps.
TEST(Startup, KeepsAnExistingUserDirectoryAndMakesItPrivate) {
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
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(Startup, CommandLineAnswersOrFailsWithTheUsage) {
    // An empty DISPLAY: what must work without a display is checked
    // without one; the toolkit only gets to see the other cases.
    const std::string noDisplay = "DISPLAY=";
    struct Case {
        std::vector<std::string> args;
        std::string env;
        bool succeeds;
        std::string expected;
    };
    const Case cases[] = {
        {{"--help"}, noDisplay, true, "show this help message"},
        {{"-h"}, noDisplay, true, "generate verbose log messages"},
        {{"--log-level", "debug", "--help"}, noDisplay, true, "--log-config"},
        {{"--version"}, noDisplay, true, "zenti-wl-scu 1.0.58 (build 20220629)\n"},
        {{"--no-such-option"}, noDisplay, false, "show this help message"},
        {{"--bogus"}, noDisplay, false, "zenti-wl-scu: unknown option --bogus\n"},
        {{"-x"}, noDisplay, false, "zenti-wl-scu: unknown option -x\n"},
        // GTK's own options are left alone: the first unknown one is named.
        {{"--g-fatal-warnings", "--name", "zwl", "--class=Zwl", "--bogus=1"}, noDisplay, false,
         "zenti-wl-scu: unknown option --bogus=1\n"},
        {{"--log-level=loud"}, noDisplay, false, "unknown log level \"loud\""},
        {{"--log-level"}, noDisplay, false, "option --log-level needs a value"},
        {{"--log-config", "/nonexistent/log.cfg"}, noDisplay, false,
         "cannot read the logging configuration \"/nonexistent/log.cfg\""},
    };
    for (const Case& c : cases) {
        TempDir home;
        std::vector<std::string> argv{ZWL_APP_BIN};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        std::vector<std::string> env{"HOME=" + home.path()};
        if (!c.env.empty()) env.push_back(c.env);
        std::string output;
        const int code = runProgram(argv, &output, 20000, env);
        const std::string name = argv[1];
        EXPECT_NE(code, -1) << name << " did not end";
        EXPECT_EQ(code == 0, c.succeeds) << name << ": " << code << "\n" << output;
        EXPECT_NE(output.find(c.expected), std::string::npos) << name << ": " << output;
        if (!c.succeeds) EXPECT_NE(output.find("Usage: "), std::string::npos) << output;
        EXPECT_EQ(output.find("isDictionaryLoaded"), std::string::npos) << output;
        EXPECT_FALSE(std::filesystem::exists(home.path() + "/.zenti-wl-scu")) << name;
    }
}

// Every option the program lists in its usage has its entry in the manual
// page (written in roff, where a dash is "\\-").
TEST(Startup, TheManualPageDescribesEveryOption) {
    std::string usage;
    ASSERT_EQ(runProgram({ZWL_APP_BIN, "--help"}, &usage, 20000, {"DISPLAY="}), 0) << usage;
    const std::string page = readFile(std::string(ZWL_SOURCE_DIR) + "/docs/man/zenti-wl-scu.1");
    int options = 0;
    for (size_t at = usage.find("  --"); at != std::string::npos; at = usage.find("  --", at + 1)) {
        const size_t end = usage.find_first_of("=\t ", at + 2);
        const std::string option = usage.substr(at + 4, end - at - 4);
        ++options;
        const std::string roff = std::regex_replace("--" + option, std::regex("-"), "\\-");
        EXPECT_TRUE(page.find(".B " + roff) != std::string::npos ||
                    page.find(".BI " + roff) != std::string::npos)
            << option;
    }
    EXPECT_GE(options, 4) << usage;
}
