// SPDX-License-Identifier: Apache-2.0
// The log file: what the console shows, with timestamps, in a file that
// rolls over at its size bound; DCMTK's own messages included, the console
// itself unchanged.
#include "capture.h"
#include "logging.h"
#include "process.h"
#include "program.h"
#include "tempdir.h"
#include "worklist.h"
#include "exchange.h"
#include "wlscu.h"

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmnet/diutil.h"
#include "dcmtk/oflog/layout.h"
#include "dcmtk/oflog/spi/logevent.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <regex>
#include <sstream>

using namespace zwltest;

namespace {

// "2026-12-15 08:34:00.866 cerr: text"
const std::regex kStamped(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} (cout|cerr|clog): (.*))");

// The lines of a log file as (stream, text) pairs; a line without a
// timestamp fails the test.
std::vector<std::pair<std::string, std::string>> logLines(const std::string& path) {
    std::vector<std::pair<std::string, std::string>> lines;
    std::istringstream in(readFile(path));
    std::string line;
    while (std::getline(in, line)) {
        std::smatch m;
        EXPECT_TRUE(std::regex_match(line, m, kStamped)) << line;
        if (!m.empty()) lines.emplace_back(m[1], m[2]);
    }
    return lines;
}

mode_t modeOf(const std::string& path) {
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

}  // namespace

TEST(LogFile, CopiesEveryConsoleLineWithATimestampAndLeavesTheConsoleAlone) {
    TempDir dir;
    const std::string file = dir.file("zenti-wl-scu.log");
    StreamCapture capture;
    setDcmtkLogLevel("INFO");
    {
        zwl::ConsoleLog log(file, zwl::kLogFileBytes, zwl::kLogFileBackups);
        std::cout << "Query error\n";
        std::cerr << "isDictionaryLoaded: " << 1 << std::endl;
        std::clog << "OnGridCellRightClick" << ":" << 911 << " " << "empty column 0\n";
        OFLOG_INFO(DCM_dcmnetLogger, "Response 1 (Pending)");
        std::cout << "no end of line";
    }
    setDcmtkLogLevel("WARN");
    EXPECT_EQ(capture.out(), "Query error\nno end of line");
    EXPECT_EQ(capture.err(), "isDictionaryLoaded: 1\nI: Response 1 (Pending)\n");
    EXPECT_EQ(capture.log(), "OnGridCellRightClick:911 empty column 0\n");

    const std::vector<std::pair<std::string, std::string>> expected{
        {"cout", "Query error"},
        {"cerr", "isDictionaryLoaded: 1"},
        {"clog", "OnGridCellRightClick:911 empty column 0"},
        {"cerr", "I: Response 1 (Pending)"},
        {"cout", "no end of line"},
    };
    EXPECT_EQ(logLines(file), expected);

    // Gone with the log: the console is the console again.
    std::cout << "after\n";
    EXPECT_EQ(logLines(file).size(), expected.size());
}

TEST(LogFile, LinesAreLaidOutAsDcmtksPatternLaysThemOut) {
    namespace log4 = dcmtk::log4cplus;
    const std::unique_ptr<log4::Layout> layout = zwl::logFileLayout();
    log4::PatternLayout pattern("%D{%Y-%m-%d %H:%M:%S.%q} %c{1}: %m%n");
    // One layout for the whole sequence: a second that changes between two
    // lines, or comes back, must show in the stamp.
    const struct {
        time_t second;
        long microseconds;
    } times[] = {
        {1797300000, 0},      {1797300000, 999},    {1797300000, 1000},   {1797300000, 99999},
        {1797300000, 999999}, {1797300001, 500},    {1797300059, 123456}, {1797303600, 5000},
        {1797300000, 42000},  {1774746000, 998000}, {4102444799, 999999}, {0, 1},
    };
    const char* const loggers[] = {"zenti-wl-scu.cout", "zenti-wl-scu.cerr", "zenti-wl-scu"};
    const char* const messages[] = {"", "Query error", "100% of %d \xc3\xa4  (0010,0010) PN [A^B]"};
    for (const auto& time : times)
        for (const char* logger : loggers)
            for (const char* message : messages) {
                const log4::spi::InternalLoggingEvent event(
                    logger, log4::INFO_LOG_LEVEL, "", log4::MappedDiagnosticContextMap(), message,
                    "", log4::helpers::Time(time.second, time.microseconds), "", 0);
                std::ostringstream ours, dcmtks;
                layout->formatAndAppend(ours, event);
                pattern.formatAndAppend(dcmtks, event);
                EXPECT_EQ(ours.str(), dcmtks.str()) << time.second << " " << time.microseconds;
            }
}

TEST(LogFile, RollsOverAtItsSizeAndKeepsABoundedNumberOfOlderFiles) {
    TempDir dir;
    const std::string file = dir.file("zenti-wl-scu.log");
    const long bound = 200 * 1024;  // the smallest size DCMTK rolls over at
    const int backups = 2;
    StreamCapture capture;
    {
        zwl::ConsoleLog log(file, bound, backups);
        for (int i = 0; i < 12000; ++i) std::clog << "entry " << i << " " << std::string(40, 'x') << "\n";
    }
    for (const std::string& name : {file, file + ".1", file + ".2"}) {
        ASSERT_TRUE(std::filesystem::exists(name)) << name;
        EXPECT_LE(std::filesystem::file_size(name), static_cast<std::uintmax_t>(bound + 200)) << name;
    }
    EXPECT_FALSE(std::filesystem::exists(file + ".3"));
    // Each of them holds what the console showed: the user's alone.
    for (const std::string& name : {file, file + ".1", file + ".2"}) EXPECT_EQ(modeOf(name), 0600u) << name;
    // The newest entries are in the current file, in order.
    const auto lines = logLines(file);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().second, "entry 11999 " + std::string(40, 'x'));
}

// A site sets the size and the number of older files kept; the running
// log takes them for the roll-overs to come.
TEST(LogFile, TheRotationIsTheSettingsOnes) {
    const struct {
        const char* size;
        const char* kept;
        long maxBytes;
        int backups;
        const char* problems;
    } cases[] = {
        {"", "", zwl::kLogFileBytes, zwl::kLogFileBackups, ""},
        {"524288", "9", 524288, 9, ""},
        {"204800", "0", 204800, 0, ""},
        {"1000", "100",  zwl::kLogFileBytes, zwl::kLogFileBackups,
         "[Log] FileSize=1000 is not a whole number from 204800 to 104857600; 1048576 is used\n"
         "[Log] KeptFiles=100 is not a whole number from 0 to 99; 4 is used\n"},
        {"1MB", "-1", zwl::kLogFileBytes, zwl::kLogFileBackups,
         "[Log] FileSize=1MB is not a whole number from 204800 to 104857600; 1048576 is used\n"
         "[Log] KeptFiles=-1 is not a whole number from 0 to 99; 4 is used\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.size) + " " + c.kept);
        std::vector<std::string> problems;
        const zwl::LogRotation rotation = zwl::logRotation(c.size, c.kept, &problems);
        EXPECT_EQ(rotation.maxBytes, c.maxBytes);
        EXPECT_EQ(rotation.backups, c.backups);
        std::string told;
        for (const std::string& p : problems) told += p + "\n";
        EXPECT_EQ(told, c.problems);
    }

    TempDir dir;
    const std::string file = dir.file("zenti-wl-scu.log");
    StreamCapture capture;
    {
        zwl::ConsoleLog log(file, zwl::kLogFileBytes, zwl::kLogFileBackups);
        log.setRotation(200 * 1024, 1);
        for (int i = 0; i < 12000; ++i) std::clog << "entry " << i << " " << std::string(40, 'x') << "\n";
    }
    EXPECT_TRUE(std::filesystem::exists(file + ".1"));
    EXPECT_FALSE(std::filesystem::exists(file + ".2"));
    EXPECT_LE(std::filesystem::file_size(file), static_cast<std::uintmax_t>(200 * 1024 + 200));
}

// The program reads the rotation from its settings once the log runs: a
// value it cannot use is told on the console and in the log.
TEST(LogFile, TheProgramTellsARotationItCannotUse) {
    TempDir home;
    std::filesystem::create_directories(home.path() + "/.zenti-wl-scu");
    writeFile(home.path() + "/.zenti-wl-scu/zenti-wl.conf", "[Log]\nKeptFiles=many\n");
    const ProgramRun program = runUntilClosed(home.path());
    ASSERT_TRUE(program.windowShown) << program.output;
    const std::string told = "[Log] KeptFiles=many is not a whole number from 0 to 99; 4 is used";
    EXPECT_NE(program.output.find(told + "\n"), std::string::npos) << program.output;
    const std::string log = readFile(home.path() + "/.zenti-wl-scu/zenti-wl-scu.log");
    EXPECT_NE(log.find(" cerr: " + told + "\n"), std::string::npos) << log;
}

// The file rolls over right after the line that takes it past its bound,
// counted from what the file already held when the log started, and a
// rolled file is never more than that line past the bound.
TEST(LogFile, RollsOverRightAfterTheLineThatCrossesTheBound) {
    TempDir dir;
    const std::string file = dir.file("zenti-wl-scu.log");
    const long bound = 200 * 1024;
    const std::string earlier = std::string(static_cast<size_t>(bound - 101), '.') + "\n";
    {
        std::ofstream existing(file);
        existing << earlier;
    }
    StreamCapture capture;
    {
        zwl::ConsoleLog log(file, bound, 3);
        // About 60 bytes a line: the second line crosses the bound.
        for (int i = 0; i < 3; ++i) std::clog << "entry " << i << " " << std::string(20, 'x') << "\n";
        // Lines of many sizes, in writes of one line and of many.
        std::string block;
        for (int i = 0; i < 4000; ++i) {
            block += "line " + std::to_string(i) + " " + std::string(static_cast<size_t>(i % 97), 'y') + "\n";
            if (i % 7 == 0) {
                std::clog << block;
                block.clear();
            }
        }
        std::clog << block;
    }
    const std::string first = readFile(file + ".2");
    ASSERT_EQ(first.rfind(earlier, 0), 0u);
    const std::string added = first.substr(earlier.size());
    EXPECT_EQ(std::count(added.begin(), added.end(), '\n'), 2) << added;
    EXPECT_NE(added.find("clog: entry 1 "), std::string::npos) << added;
    EXPECT_FALSE(std::filesystem::exists(file + ".3"));
    for (const std::string& name : {file + ".2", file + ".1"}) {
        const std::string text = readFile(name);
        ASSERT_GE(text.size(), 2u) << name;
        const size_t lastLine = text.rfind('\n', text.size() - 2) + 1;
        EXPECT_GT(text.size(), static_cast<size_t>(bound)) << name;
        EXPECT_LE(lastLine, static_cast<size_t>(bound)) << name;
    }
    const auto lines = logLines(file);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front().second.rfind("line ", 0), 0u);
    EXPECT_EQ(lines.back().second, "line 3999 " + std::string(3999 % 97, 'y'));
}

TEST(LogFile, TheProgramLogsToItsPerUserDirectoryAcrossRuns) {
    TempDir home;
    const std::string file = home.path() + "/.zenti-wl-scu/zenti-wl-scu.log";
    for (int run = 1; run <= 2; ++run) {
        const ProgramRun program = runUntilClosed(home.path());
        ASSERT_TRUE(program.windowShown) << program.output;
        // The console shows what it always showed.
        EXPECT_NE(program.output.find("isDictionaryLoaded: 1\n"), std::string::npos);
        int starts = 0;
        for (const auto& line : logLines(file))
            if (line == std::make_pair(std::string("cerr"), std::string("isDictionaryLoaded: 1"))) ++starts;
        // Yesterday's run is still there.
        EXPECT_EQ(starts, run);
    }
}

TEST(LogFile, ALoggingConfigurationDecidesWhereTheLinesGo) {
    TempDir home;
    const std::string own = home.file("site.log");
    const std::string config = home.file("log.cfg");
    writeFile(config,
              "log4cplus.rootLogger=DEBUG, console\n"
              "log4cplus.appender.console=log4cplus::ConsoleAppender\n"
              "log4cplus.appender.console.logToStdErr=true\n"
              "log4cplus.appender.console.layout=log4cplus::PatternLayout\n"
              "log4cplus.appender.console.layout.ConversionPattern=%P: %m%n\n"
              "log4cplus.logger.zenti-wl-scu=INFO, site\n"
              "log4cplus.appender.site=log4cplus::FileAppender\n"
              "log4cplus.appender.site.File=" + own + "\n"
              "log4cplus.appender.site.layout=log4cplus::PatternLayout\n"
              "log4cplus.appender.site.layout.ConversionPattern=site %m%n\n");
    const ProgramRun program = runUntilClosed(home.path(), {}, {"--log-config", config});
    ASSERT_TRUE(program.windowShown) << program.output;
    // DEBUG from the configuration: DCMTK tells which dictionaries it loads.
    EXPECT_NE(program.output.find("D: DcmDataDictionary: Loading file: "), std::string::npos)
        << program.output;
    const std::string site = readFile(own);
    EXPECT_NE(site.find("site isDictionaryLoaded: 1\n"), std::string::npos) << site;
    EXPECT_NE(site.find("site D: DcmDataDictionary: Loading file: "), std::string::npos) << site;
    EXPECT_FALSE(std::filesystem::exists(home.path() + "/.zenti-wl-scu/zenti-wl-scu.log"));
}

TEST(LogFile, ALogLevelReachesDcmtksLoggers) {
    TempDir home;
    const ProgramRun program = runUntilClosed(home.path(), {}, {"--log-level", "debug"});
    ASSERT_TRUE(program.windowShown) << program.output;
    EXPECT_NE(program.output.find("D: DcmDataDictionary: Loading file: "), std::string::npos)
        << program.output;
    const std::string log = readFile(home.path() + "/.zenti-wl-scu/zenti-wl-scu.log");
    EXPECT_NE(log.find(" cerr: D: DcmDataDictionary: Loading file: "), std::string::npos) << log;
}

// The log holds patient data: files that others could read are made the
// user's alone, the current one and the older ones.
TEST(LogFile, AnOlderLogThatOthersCouldReadBecomesPrivate) {
    TempDir dir;
    const std::string file = dir.file("zenti-wl-scu.log");
    for (const std::string& name : {file, file + ".1", file + ".4"}) {
        writeFile(name, "2026-12-14 08:00:00.000 cout: yesterday\n");
        ASSERT_EQ(::chmod(name.c_str(), 0644), 0);
    }
    StreamCapture capture;
    {
        zwl::ConsoleLog log(file, zwl::kLogFileBytes, zwl::kLogFileBackups);
        std::cout << "today\n";
    }
    for (const std::string& name : {file, file + ".1", file + ".4"}) EXPECT_EQ(modeOf(name), 0600u) << name;
    const auto lines = logLines(file);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], std::make_pair(std::string("cout"), std::string("today")));
}

// Something other than a file of its own at the log's name is never
// written to: the console says so once, and shows its lines as ever.
TEST(LogFile, ALinkOrWhatIsNoRegularFileIsRefusedAndTheLogStaysOff) {
    struct Case {
        const char* name;
        void (*make)(const std::string& path, const std::string& other);
        const char* reason;
    };
    const Case cases[] = {
        {"a link to another file",
         [](const std::string& p, const std::string& o) { std::filesystem::create_symlink(o, p); },
         "it is a symbolic link"},
        {"a link that leads nowhere yet",
         [](const std::string& p, const std::string& o) {
             std::filesystem::create_symlink(o + ".new", p);
         },
         "it is a symbolic link"},
        {"a hard link to another file",
         [](const std::string& p, const std::string& o) { std::filesystem::create_hard_link(o, p); },
         "it has more than one link"},
        {"a directory",
         [](const std::string& p, const std::string&) { std::filesystem::create_directory(p); },
         "it is not a regular file"},
        {"a named pipe",
         [](const std::string& p, const std::string&) { ::mkfifo(p.c_str(), 0600); },
         "it is not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string file = dir.file("zenti-wl-scu.log");
        const std::string other = dir.file("elsewhere");
        writeFile(other, "theirs\n");
        ASSERT_EQ(::chmod(other.c_str(), 0644), 0);
        c.make(file, other);
        StreamCapture capture;
        {
            zwl::ConsoleLog log(file, zwl::kLogFileBytes, zwl::kLogFileBackups);
            std::cout << "Query error\n";
        }
        EXPECT_EQ(capture.out(), "Query error\n");
        EXPECT_EQ(capture.err(), "Not logging to " + file + ": " + c.reason + "\n");
        EXPECT_EQ(readFile(other), "theirs\n");
        EXPECT_EQ(modeOf(other), 0644u);
        EXPECT_FALSE(std::filesystem::exists(other + ".new"));
    }
}

// The program's per-user directory is the user's alone, made so or, from
// an older run, made so now.
TEST(LogFile, TheProgramKeepsItsDirectoryAndLogPrivate) {
    TempDir home;
    const std::string dir = home.path() + "/.zenti-wl-scu";
    std::filesystem::create_directory(dir);
    ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
    writeFile(dir + "/zenti-wl-scu.log", "");
    ASSERT_EQ(::chmod((dir + "/zenti-wl-scu.log").c_str(), 0644), 0);
    const ProgramRun program = runUntilClosed(home.path());
    ASSERT_TRUE(program.windowShown) << program.output;
    EXPECT_EQ(modeOf(dir), 0700u);
    EXPECT_EQ(modeOf(dir + "/zenti-wl-scu.log"), 0600u);
}

// At the default level the log keeps one line per worklist response in
// place of its dump and of the list of what arrived, which hold the
// patients' data; at the debug level it keeps them as well. The console
// shows them either way.
TEST(LogFile, AResponseIsOneLineUnlessTheLevelIsDebug) {
    ScriptedPeer peer;
    ASSERT_TRUE(peer.start({"--generate", "2"}));
    for (const bool details : {false, true}) {
        SCOPED_TRACE(details ? "debug" : "default");
        TempDir dir;
        const std::string file = dir.file("zenti-wl-scu.log");
        StreamCapture capture;
        {
            zwl::ConsoleLog log(file, zwl::kLogFileBytes, zwl::kLogFileBackups, details);
            DcmDataset identifier;
            identifier.putAndInsertString(DCM_PatientName, "");
            identifier.putAndInsertString(DCM_PatientID, "");
            ASSERT_TRUE(wlscu::query(&identifier, wlscu::parametersFor("ZWLLOG", "WLPEER",
                                                                       "127.0.0.1", peer.port(),
                                                                       "", wlscu::Limits{}))
                            .good());
        }
        EXPECT_NE(capture.out().find("(0010,0010) PN"), std::string::npos);
        const std::string log = readFile(file);
        for (const char* response : {" query: Response 1: a worklist entry of 7 attributes\n",
                                     " query: Response 2: a worklist entry of 7 attributes\n"})
            EXPECT_NE(log.find(response), std::string::npos) << log;
        // Neither the dump nor the list of what arrived names a patient.
        EXPECT_EQ(log.find(" cout: (0010,0010) PN") != std::string::npos, details) << log;
        EXPECT_EQ(log.find("Patient^1") != std::string::npos, details) << log;
    }
}
