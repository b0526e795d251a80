// The MPPS instance table without a window: the state rules, the texts the
// operator reads about a step, and the file that keeps the table.
#include "mppsinstances.h"
#include "steptexts.h"
#include "tempdir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

using mpps::InstanceTable;
using mpps::StepCommand;
using mpps::StepInstance;
using mpps::StepKey;
using mpps::StepState;

namespace fs = std::filesystem;

namespace {

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

std::vector<std::string> namesIn(const std::string& directory) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

const std::int64_t kNow = 1797000000;
const std::int64_t kDay = 24 * 60 * 60;

// Two patients whose steps are both "1", and IDs with every byte the file
// must escape.
InstanceTable sampleTable() {
    return {
        {{"1.2.3.1", "RP1", "1"}, {"1.2.9.1", StepState::InProgress, kNow - 100 * kDay}},
        {{"1.2.3.2", "RP1", "1"}, {"1.2.9.2", StepState::Completed, kNow - 1}},
        {{"1.2.3.3", "R\tP\n%", "S\xfc\x01"}, {"1.2.9.3", StepState::Discontinued, kNow}},
    };
}

}  // namespace

// not started -> in progress -> completed | discontinued, nothing else.
TEST(MppsInstances, OnlyTheNextStateIsAllowed) {
    struct Case {
        StepState state;
        bool start, complete, abort;
    };
    const Case cases[] = {
        {StepState::NotStarted, true, false, false},
        {StepState::InProgress, false, true, true},
        {StepState::Completed, false, false, false},
        {StepState::Discontinued, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.state));
        EXPECT_EQ(mpps::allowed(StepCommand::Start, c.state), c.start);
        EXPECT_EQ(mpps::allowed(StepCommand::Complete, c.state), c.complete);
        EXPECT_EQ(mpps::allowed(StepCommand::Abort, c.state), c.abort);
    }
    EXPECT_EQ(mpps::stateAfter(StepCommand::Start), StepState::InProgress);
    EXPECT_EQ(mpps::stateAfter(StepCommand::Complete), StepState::Completed);
    EXPECT_EQ(mpps::stateAfter(StepCommand::Abort), StepState::Discontinued);
}

// The key is the step's identity, not its ID alone.
TEST(MppsInstances, StepsWithEqualIdsOfOtherProceduresAreApart) {
    const InstanceTable table = sampleTable();
    EXPECT_EQ(mpps::instanceOf(table, {"1.2.3.1", "RP1", "1"}).sopInstanceUid, "1.2.9.1");
    EXPECT_EQ(mpps::instanceOf(table, {"1.2.3.2", "RP1", "1"}).sopInstanceUid, "1.2.9.2");
    EXPECT_EQ(mpps::instanceOf(table, {"1.2.3.1", "RP2", "1"}).state, StepState::NotStarted);
    EXPECT_EQ(mpps::countInProgress(table), 1u);

    WLSCU::rpResults record;
    record.StudyInstanceUID = "1.2.3.2";
    record.RequestedProcedureID = "RP1";
    record.sps.ScheduledProcedureStepID = "1";
    EXPECT_EQ(mpps::stepKeyOf(record), (StepKey{"1.2.3.2", "RP1", "1"}));
}

TEST(MppsInstances, OperatorTextsNameThePatientAndTheStep) {
    WLSCU::rpResults record;
    record.SpecificCharacterSet = "ISO_IR 100";
    record.PatientName = "M\xfcller^J\xfcrgen";
    record.PatientID = "PID-1";
    record.RequestedProcedureID = "RP1";
    record.RequestedProcedureDescription = "Head scan";
    record.sps.ScheduledProcedureStepID = "1";
    record.sps.ScheduledProcedureStepDescription = "CT head";
    const mpps::StepTexts texts = mpps::stepTexts(record);
    const wxString name = wxString::FromUTF8("M\xc3\xbcller, J\xc3\xbcrgen");
    EXPECT_EQ(mpps::selectedStepText(texts),
              "Selected: " + name + ", ID PID-1; requested procedure RP1 (Head scan); step 1 (CT head)");

    struct Case {
        StepCommand command;
        StepState state;
        wxString text;
    };
    const Case cases[] = {
        {StepCommand::Start, StepState::InProgress,
         "Step 1 of " + name + " is already in progress (MPPS 1.2.3)"},
        {StepCommand::Start, StepState::Completed,
         "Step 1 of " + name + " is already completed (MPPS 1.2.3)"},
        {StepCommand::Complete, StepState::Discontinued,
         "Step 1 of " + name + " is already discontinued (MPPS 1.2.3)"},
        {StepCommand::Abort, StepState::NotStarted, "Step 1 of " + name + " has not been started"},
    };
    for (const Case& c : cases) {
        const StepInstance instance{c.state == StepState::NotStarted ? "" : "1.2.3", c.state, 0};
        EXPECT_EQ(mpps::refusalText(c.command, instance, texts), c.text);
    }
}

// Whatever bytes the IDs hold, the file gives the same table back.
TEST(MppsInstances, TheFileTextReadsBackAsTheTable) {
    const InstanceTable table = sampleTable();
    const std::string text = mpps::formatTable(table);
    EXPECT_EQ(text.substr(0, text.find('\n')), "zenti-wl-scu MPPS instances 1");
    EXPECT_NE(text.find("1.2.3.3\tR%09P%0A%25\tS\xfc%01\t1.2.9.3\tDISCONTINUED\t"),
              std::string::npos)
        << text;
    InstanceTable back;
    std::string problem;
    ASSERT_TRUE(mpps::parseTable(text, back, problem)) << problem;
    EXPECT_EQ(mpps::formatTable(back), text);
    EXPECT_EQ(back.size(), 3u);
    EXPECT_EQ(back.at({"1.2.3.3", "R\tP\n%", "S\xfc\x01"}).changed, kNow);
}

// Anything that is not exactly what the program writes is damage.
TEST(MppsInstances, DamagedTextsAreRefusedWithTheReason) {
    const std::string head = "zenti-wl-scu MPPS instances 1\n";
    struct Case {
        std::string text, problem;
    };
    const Case cases[] = {
        {"", "the file is incomplete"},
        {head + "1\tRP\tS\t1.2\tIN PROGRESS\t5", "the file is incomplete"},
        {"zenti-wl-scu MPPS instances 2\n",
         "the first line is not \"zenti-wl-scu MPPS instances 1\""},
        {head + "1\tRP\tS\t1.2\tIN PROGRESS\n", "line 2 does not have 6 fields"},
        {head + "1\tRP\tS%4\t1.2\tIN PROGRESS\t5\n", "line 2 holds a broken %-escape"},
        {head + "1\tRP\tS\t\tIN PROGRESS\t5\n", "line 2 has no SOP Instance UID"},
        {head + "1\tRP\tS\t1.2\tSTARTED\t5\n", "line 2 has an unknown state \"STARTED\""},
        {head + "1\tRP\tS\t1.2\tCOMPLETED\t-5\n", "line 2 has no valid time"},
        {head + "1\tRP\tS\t1.2\tCOMPLETED\t5\n1\tRP\tS\t1.3\tCOMPLETED\t6\n",
         "line 3 repeats a step"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        InstanceTable table;
        std::string problem;
        EXPECT_FALSE(mpps::parseTable(c.text, table, problem));
        EXPECT_EQ(problem, c.problem);
        EXPECT_TRUE(table.empty());
    }
}

// Ended steps go after seven days; a step in progress stays however old.
TEST(MppsInstances, EndedStepsAreForgottenAfterSevenDays) {
    zwltest::TempDir dir;
    const std::string path = mpps::tableFilePath(dir.path());
    InstanceTable table = sampleTable();
    table[{"1.2.3.4", "RP1", "1"}] = {"1.2.9.4", StepState::Completed, kNow - 7 * kDay - 1};
    table[{"1.2.3.5", "RP1", "1"}] = {"1.2.9.5", StepState::Discontinued, kNow - 7 * kDay};
    std::string problem;
    ASSERT_TRUE(mpps::saveTable(path, table, problem)) << problem;

    const mpps::LoadedTable loaded = mpps::loadTable(path, kNow);
    EXPECT_EQ(loaded.problem, "");
    InstanceTable expected = sampleTable();
    expected[{"1.2.3.5", "RP1", "1"}] = table[{"1.2.3.5", "RP1", "1"}];
    EXPECT_EQ(mpps::formatTable(loaded.table), mpps::formatTable(expected));
}

// The file is replaced whole, is private to its owner, and nothing else is
// left in its directory; the directory is made when missing.
TEST(MppsInstances, SavingReplacesTheFileWhole) {
    zwltest::TempDir dir;
    const std::string path = mpps::tableFilePath(dir.file("missing"));
    std::string problem;
    ASSERT_TRUE(mpps::saveTable(path, sampleTable(), problem)) << problem;
    InstanceTable smaller = sampleTable();
    smaller.erase(smaller.begin());
    ASSERT_TRUE(mpps::saveTable(path, smaller, problem)) << problem;
    EXPECT_EQ(readFile(path), mpps::formatTable(smaller));
    EXPECT_EQ(namesIn(dir.file("missing")), std::vector<std::string>{"mpps-instances"});
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(mpps::loadTable(path, kNow).table.size(), 2u);

    // A file where the directory should be: nothing can be written.
    writeFile(dir.file("plain"), "x");
    EXPECT_FALSE(mpps::saveTable(mpps::tableFilePath(dir.file("plain")), smaller, problem));
    EXPECT_EQ(problem.rfind("cannot save " + dir.file("plain"), 0), 0u)
        << problem;
    EXPECT_EQ(readFile(dir.file("plain")), "x");
}

// A missing file is an empty table; a damaged or unreadable one is moved
// aside intact (a second one beside the first), and the reason is given.
TEST(MppsInstances, ADamagedFileIsSetAsideAndTheTableStartsEmpty) {
    zwltest::TempDir dir;
    const std::string path = mpps::tableFilePath(dir.path());
    mpps::LoadedTable loaded = mpps::loadTable(path, kNow);
    EXPECT_EQ(loaded.problem, "");
    EXPECT_TRUE(loaded.table.empty());

    const std::string damaged = "zenti-wl-scu MPPS instances 1\n1\tRP\n";
    for (const std::string aside :
         {path + ".damaged-" + std::to_string(kNow), path + ".damaged-" + std::to_string(kNow) + "-1"}) {
        writeFile(path, damaged);
        loaded = mpps::loadTable(path, kNow);
        EXPECT_EQ(loaded.problem, path + " is damaged: line 2 does not have 6 fields");
        EXPECT_TRUE(loaded.table.empty());
        EXPECT_EQ(loaded.setAsidePath, aside);
        EXPECT_EQ(readFile(aside), damaged);
        EXPECT_FALSE(fs::exists(path));
    }

    // Unreadable: a directory in the file's place (whoever runs the test).
    fs::create_directory(path);
    loaded = mpps::loadTable(path, kNow + 1);
    EXPECT_EQ(loaded.problem, "cannot read " + path + ": Is a directory");
    EXPECT_EQ(loaded.setAsidePath, path + ".damaged-" + std::to_string(kNow + 1));
    EXPECT_TRUE(fs::is_directory(loaded.setAsidePath));
    std::string problem;
    EXPECT_TRUE(mpps::saveTable(path, sampleTable(), problem)) << problem;
}
