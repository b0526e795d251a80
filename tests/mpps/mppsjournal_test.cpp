// SPDX-License-Identifier: Apache-2.0
// The MPPS journal without a window: its lines, its reader over damaged
// files, its compaction, and two processes appending to it at once.
#include "mppsjournal.h"
#include "process.h"
#include "tempdir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

using mpps::InstanceTable;
using mpps::StepInstance;
using mpps::StepKey;
using mpps::StepState;

namespace fs = std::filesystem;

namespace {

using zwltest::readFile;
using zwltest::writeFile;

std::vector<std::string> namesIn(const std::string& directory) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

const std::int64_t kNow = 1797000000;

StepKey key(const std::string& patient, const std::string& accession) {
    return StepKey{"1.2.3", "1", "1", patient, "", accession};
}

StepInstance entry(const std::string& uid, StepState state, std::int64_t changed = kNow) {
    StepInstance instance;
    instance.sopInstanceUid = uid;
    instance.state = state;
    instance.changed = changed;
    return instance;
}

// Appends one entry through the journal's own writer.
bool append(const std::string& directory, const StepKey& k, const StepInstance& instance) {
    return mpps::writeJournal(directory, {}, [&](const InstanceTable&, StepKey& lineKey,
                                                 StepInstance& line) {
               lineKey = k;
               line = instance;
               return true;
           }).written;
}

}  // namespace

// Every field comes back with whatever bytes it holds.
TEST(MppsJournal, ALineReadsBackAsTheEntry) {
    StepKey k{"1.2.3", "R\tP\n%", "S\xfc\x01", "P\\1", "ISS", "ACC 1", true};
    StepInstance instance = entry("1.2.9", StepState::CompleteUncertain, kNow);
    instance.started = kNow - 60;
    instance.uidByProgram = true;
    instance.seriesInstanceUid = "1.2.8";
    instance.patientName = "M\xfcller^J\xfcrgen";
    instance.requestedProcedureDescription = "Head";
    instance.spsDescription = "CT\r\nhead";
    instance.specificCharacterSet = "ISO_IR 100";
    const std::string line = mpps::formatJournalLine(k, instance);
    ASSERT_EQ(line.back(), '\n');
    EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1);
    StepKey backKey;
    StepInstance back;
    std::string problem;
    ASSERT_TRUE(mpps::parseJournalLine(line.substr(0, line.size() - 1), backKey, back, problem))
        << problem;
    EXPECT_EQ(backKey, k);
    EXPECT_EQ(mpps::formatJournalLine(backKey, back), line);
}

// One damaged line loses that line only: it is reported, kept aside and
// left out of the compacted journal; the next start reads a clean journal.
// The older table beside the journal is read under old keys.
TEST(MppsJournal, ADamagedLineLosesOnlyThatLine) {
    const std::string alpha = mpps::formatJournalLine(key("A", "ACC-A"), entry("1.9.1", StepState::InProgress));
    const std::string beta = mpps::formatJournalLine(key("B", "ACC-B"), entry("1.9.2", StepState::StartUncertain));
    std::string flipped = beta;
    flipped[flipped.size() - 3] ^= 1;
    std::string unknownState = mpps::formatJournalLine(key("B", "ACC-B"), entry("1.9.2", StepState::InProgress));
    {
        // A state word this program does not know, under a good checksum.
        const std::string body = unknownState.substr(9, unknownState.size() - 10);
        std::string changed = body;
        changed.replace(changed.find("IN PROGRESS"), 11, "RESUMED");
        std::uint32_t hash = 2166136261u;
        for (const char c : changed) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
        char hex[9];
        std::snprintf(hex, sizeof hex, "%08x", hash);
        unknownState = std::string(hex) + '\t' + changed + '\n';
    }
    const std::string oldTable = "zenti-wl-scu MPPS instances 1\n1.2.4\tRP1\t1\t1.9.4\tIN PROGRESS\t5\n";

    struct Case {
        const char* name;
        std::string journal;
        std::string table;  // the older table beside it ("": none)
        std::vector<std::string> problems;
        std::string aside;  // the damaged lines set aside
        std::size_t steps;
    };
    const Case cases[] = {
        {"a torn last line", alpha + beta.substr(0, 20), "", {"line 2: it is incomplete"},
         beta.substr(0, 20) + "\n", 1},
        {"one garbage line", alpha + "garbage\n" + beta, "",
         {"line 2: the checksum does not match"}, "garbage\n", 2},
        {"a changed byte", alpha + flipped, "", {"line 2: the checksum does not match"}, flipped, 1},
        {"an unknown state word", alpha + unknownState, "",
         {"line 2: it has an unknown state \"RESUMED\""}, unknownState, 1},
        {"an old table in the journal's place", oldTable, "",
         {"line 1: the checksum does not match", "line 2: the checksum does not match"},
         oldTable, 0},
        {"an old table beside the journal", alpha, oldTable, {}, "", 2},
        {"an empty journal", "", "", {}, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zwltest::TempDir dir;
        const std::string path = mpps::journalFilePath(dir.path());
        writeFile(path, c.journal);
        if (!c.table.empty()) writeFile(mpps::tableFilePath(dir.path()), c.table);

        const mpps::LoadedSteps loaded = mpps::loadSteps(dir.path(), kNow);
        std::vector<std::string> problems;
        for (const std::string& p : c.problems) problems.push_back(path + ", " + p);
        EXPECT_EQ(loaded.problems, problems);
        EXPECT_EQ(loaded.table.size(), c.steps);
        if (c.aside.empty()) {
            EXPECT_TRUE(loaded.setAsidePaths.empty());
        } else {
            ASSERT_EQ(loaded.setAsidePaths.size(), 1u);
            EXPECT_EQ(loaded.setAsidePaths[0], path + ".damaged-" + std::to_string(kNow));
            EXPECT_EQ(readFile(loaded.setAsidePaths[0]), c.aside);
        }
        // The older table is taken into the journal and retired.
        if (!c.table.empty()) {
            EXPECT_FALSE(fs::exists(mpps::tableFilePath(dir.path())));
            EXPECT_EQ(readFile(mpps::tableFilePath(dir.path()) + ".retired"), c.table);
        }
        const mpps::LoadedSteps again = mpps::loadSteps(dir.path(), kNow + 1);
        EXPECT_TRUE(again.problems.empty());
        EXPECT_EQ(again.table.size(), c.steps);
        if (!c.table.empty())
            EXPECT_EQ(mpps::instanceOf(again.table, mpps::stepKeyOf([] {
                          WLSCU::rpResults r;
                          r.StudyInstanceUID = "1.2.4";
                          r.RequestedProcedureID = "RP1";
                          r.sps.ScheduledProcedureStepID = "1";
                          return r;
                      }())).sopInstanceUid,
                      "1.9.4");
    }
}

// A line appended after a torn one starts a line of its own.
TEST(MppsJournal, AnAppendAfterATornLineIsALineOfItsOwn) {
    zwltest::TempDir dir;
    const std::string path = mpps::journalFilePath(dir.path());
    writeFile(path, "torn");
    ASSERT_TRUE(append(dir.path(), key("A", "1"), entry("1.9.1", StepState::StartUncertain)));
    const mpps::JournalText read = mpps::readJournalText(readFile(path));
    EXPECT_EQ(read.problems, std::vector<std::string>{"line 1: the checksum does not match"});
    ASSERT_EQ(read.table.size(), 1u);
    EXPECT_EQ(read.table.begin()->second.state, StepState::StartUncertain);
}

// The last line of a step wins; the journal is private, and compacted to
// one line a step without the steps ended more than a week ago.
TEST(MppsJournal, TheLastLineWinsAndCompactionKeepsIt) {
    zwltest::TempDir dir;
    const std::string directory = dir.file("missing");
    ASSERT_TRUE(append(directory, key("A", "1"), entry("", StepState::StartUncertain)));
    ASSERT_TRUE(append(directory, key("A", "1"), entry("1.9.1", StepState::InProgress)));
    ASSERT_TRUE(append(directory, key("B", "2"), entry("1.9.2", StepState::Completed, kNow - 8 * 86400)));
    ASSERT_TRUE(append(directory, key("C", "3"), entry("", StepState::NotStarted)));
    const std::string path = mpps::journalFilePath(directory);
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    const mpps::LoadedSteps loaded = mpps::loadSteps(directory, kNow);
    EXPECT_TRUE(loaded.problems.empty());
    ASSERT_EQ(loaded.table.size(), 1u);
    EXPECT_EQ(loaded.table.at(key("A", "1")).sopInstanceUid, "1.9.1");
    EXPECT_EQ(readFile(path), mpps::formatJournalLine(key("A", "1"), entry("1.9.1", StepState::InProgress)));
    EXPECT_EQ(namesIn(directory), std::vector<std::string>{"mpps-journal"});
}

// A journal that cannot be written says so; the decision still saw the
// known steps.
TEST(MppsJournal, AnUnwritableJournalIsReported) {
    zwltest::TempDir dir;
    writeFile(dir.file("plain"), "x");
    InstanceTable known;
    known[key("A", "1")] = entry("1.9.1", StepState::InProgress);
    bool saw = false;
    const mpps::JournalWrite write = mpps::writeJournal(
        dir.file("plain"), known,
        [&](const InstanceTable& steps, StepKey& k, StepInstance& line) {
            saw = steps.count(key("A", "1")) == 1;
            k = key("A", "1");
            line = entry("1.9.1", StepState::CompleteUncertain);
            return true;
        });
    EXPECT_TRUE(saw);
    EXPECT_FALSE(write.written);
    EXPECT_EQ(write.problem.rfind("cannot open " + dir.file("plain") + "/mpps-journal: ", 0), 0u)
        << write.problem;
    EXPECT_EQ(write.steps.at(key("A", "1")).state, StepState::CompleteUncertain);
    EXPECT_EQ(readFile(dir.file("plain")), "x");
}

// Two program instances of one user share the journal: neither overwrites
// the other's steps, and a decision sees what the other wrote before it.
TEST(MppsJournal, TwoProcessesAppendingKeepEachOthersSteps) {
    zwltest::TempDir dir;
    constexpr int kSteps = 40;
    std::vector<pid_t> children;
    for (const char* patient : {"A", "B"}) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            bool good = true;
            for (int n = 0; n < kSteps; ++n)
                good = append(dir.path(), key(patient, std::to_string(n)),
                              entry("1.9." + std::to_string(n), StepState::InProgress)) &&
                       good;
            _exit(good ? 0 : 1);
        }
        children.push_back(pid);
    }
    for (const pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const mpps::LoadedSteps loaded = mpps::loadSteps(dir.path(), kNow);
    EXPECT_TRUE(loaded.problems.empty());
    EXPECT_EQ(loaded.table.size(), 2u * kSteps);

    // The second Start of one step finds the first one's line.
    int starts = 0;
    for (int n = 0; n < 2; ++n)
        mpps::writeJournal(dir.path(), {}, [&](const InstanceTable& steps, StepKey& k,
                                                StepInstance& line) {
            if (mpps::instanceOf(steps, key("C", "1")).state != StepState::NotStarted) return false;
            ++starts;
            k = key("C", "1");
            line = entry("", StepState::StartUncertain);
            return true;
        });
    EXPECT_EQ(starts, 1);
}

// A step of the older table that this program completed does not come back
// in progress once its journal line is forgotten: the table was taken into
// the journal and retired at the first start.
TEST(MppsJournal, AnEndedStepOfTheOlderTableStaysEnded) {
    zwltest::TempDir dir;
    StepKey old{"1.2.4", "RP1", "1", "", "", "", true};
    writeFile(mpps::tableFilePath(dir.path()),
              "zenti-wl-scu MPPS instances 1\n1.2.4\tRP1\t1\t1.9.4\tIN PROGRESS\t" +
                  std::to_string(kNow) + "\n");
    EXPECT_EQ(mpps::loadSteps(dir.path(), kNow).table.at(old).state, StepState::InProgress);
    ASSERT_TRUE(append(dir.path(), old, entry("1.9.4", StepState::Completed, kNow + 60)));
    const std::int64_t later = kNow + mpps::kKeepEndedSeconds + 3600;
    // The journal's newest line is the clock it trusts: a line of now.
    ASSERT_TRUE(append(dir.path(), key("B", "ACC-B"), entry("1.9.5", StepState::InProgress, later)));
    const InstanceTable steps = mpps::loadSteps(dir.path(), later).table;
    EXPECT_EQ(steps.count(old), 0u);
    EXPECT_EQ(steps.size(), 1u);
}

// A wall clock far ahead of the journal's newest line does not forget a
// step ended minutes before.
TEST(MppsJournal, AClockAheadForgetsNothing) {
    zwltest::TempDir dir;
    ASSERT_TRUE(append(dir.path(), key("A", "ACC-A"), entry("1.9.1", StepState::Completed, kNow)));
    EXPECT_EQ(mpps::loadSteps(dir.path(), kNow + 30 * 24 * 3600).table.size(), 1u);
}
