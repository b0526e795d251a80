// SPDX-License-Identifier: Apache-2.0
// The MPPS steps without a window: the identity of a step, the state
// rules, what an answer means, the texts the operator reads about a step,
// and the table file an older program kept.
#include "mppsinstances.h"
#include "dimsestatus.h"
#include "steptexts.h"
#include "process.h"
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

using zwltest::readFile;
using zwltest::writeFile;


// The key an older program recorded a step under.
StepKey oldKey(const std::string& study, const std::string& procedure, const std::string& step) {
    StepKey key{study, procedure, step};
    key.oldKey = true;
    return key;
}

const std::int64_t kNow = 1797000000;
const std::int64_t kDay = 24 * 60 * 60;

// Two patients whose steps are both "1", and IDs with every byte the file
// must escape.
InstanceTable sampleTable() {
    return {
        {oldKey("1.2.3.1", "RP1", "1"), {"1.2.9.1", StepState::InProgress, kNow - 100 * kDay}},
        {oldKey("1.2.3.2", "RP1", "1"), {"1.2.9.2", StepState::Completed, kNow - 1}},
        {oldKey("1.2.3.3", "R\tP\n%", "S\xfc\x01"), {"1.2.9.3", StepState::Discontinued, kNow}},
    };
}

WLSCU::rpResults record(const char* patientId, const char* name, const char* study,
                        const char* accession, const char* procedure, const char* step) {
    WLSCU::rpResults r;
    r.PatientID = patientId;
    r.PatientName = name;
    r.StudyInstanceUID = study;
    r.AccessionNumber = accession;
    r.RequestedProcedureID = procedure;
    r.sps.ScheduledProcedureStepID = step;
    return r;
}

}  // namespace

// not started -> in progress -> completed | discontinued, nothing else.
TEST(MppsInstances, OnlyTheNextStateIsAllowed) {
    struct Case {
        StepState state;
        bool start, complete, abort;
    };
    // Start settles an uncertain start, Complete and Abort an uncertain
    // ending; nothing goes out for a step that ended in any way.
    const Case cases[] = {
        {StepState::NotStarted, true, false, false},
        {StepState::StartUncertain, true, false, false},
        {StepState::InProgress, false, true, true},
        {StepState::CompleteUncertain, false, true, true},
        {StepState::AbortUncertain, false, true, true},
        {StepState::Completed, false, false, false},
        {StepState::Discontinued, false, false, false},
        {StepState::FinalAtProvider, false, false, false},
        {StepState::EndedLocally, false, false, false},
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

// The key is the step's whole scheduling identity: two orders of one study
// numbered alike, the same order under two patients, and another issuer of
// the patient ID each make another step; an issuer that appears or goes
// does not. An old key names every step that agrees on study, procedure
// and step.
TEST(MppsInstances, AStepIsNamedByItsWholeSchedulingIdentity) {
    const WLSCU::rpResults abdomen = record("P1", "Alpha^A", "1.2.3", "ACC-ABD", "1", "1");
    const WLSCU::rpResults chest = record("P1", "Alpha^A", "1.2.3", "ACC-CHEST", "1", "1");
    const WLSCU::rpResults temporary = record("TMP-9", "Alpha^A", "1.2.3", "ACC-ABD", "1", "1");
    WLSCU::rpResults otherIssuer = abdomen;
    otherIssuer.IssuerOfPatientID = "HOSP-B";
    WLSCU::rpResults issuerA = record("P3", "Gamma^G", "1.2.6", "ACC-G", "1", "1");
    issuerA.IssuerOfPatientID = "HOSP-A";
    WLSCU::rpResults issuerB = issuerA, issuerGone = issuerA;
    issuerB.IssuerOfPatientID = "HOSP-B";
    issuerGone.IssuerOfPatientID = "";
    InstanceTable table;
    table[mpps::stepKeyOf(abdomen)] = {"1.2.9.1", StepState::InProgress, kNow};
    table[mpps::stepKeyOf(issuerA)] = {"1.2.9.3", StepState::InProgress, kNow};
    table[oldKey("1.2.4", "1", "1")] = {"1.2.9.2", StepState::InProgress, kNow};

    struct Case {
        const char* name;
        WLSCU::rpResults record;
        std::string uid;
    };
    const Case cases[] = {
        {"the started order", abdomen, "1.2.9.1"},
        {"another order of the study", chest, ""},
        {"the order under another patient ID", temporary, ""},
        {"an issuer that appears", otherIssuer, "1.2.9.1"},
        {"the same issuer", issuerA, "1.2.9.3"},
        {"another issuer of the patient ID", issuerB, ""},
        {"an issuer that goes", issuerGone, "1.2.9.3"},
        {"an old key", record("P7", "Beta^B", "1.2.4", "ACC-1", "1", "1"), "1.2.9.2"},
        {"an old key of another study", record("P7", "Beta^B", "1.2.5", "ACC-1", "1", "1"), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(mpps::instanceOf(table, mpps::stepKeyOf(c.record)).sopInstanceUid, c.uid);
    }
    EXPECT_EQ(mpps::countOpen(table), 3u);
    EXPECT_EQ(mpps::stepKeyOf(otherIssuer).issuerOfPatientId, "HOSP-B");
}

// Two displayed entries of one identity under two names: a command on
// either could reach the other's instance.
TEST(MppsInstances, OneIdentityUnderTwoNamesIsAmbiguous) {
    const WLSCU::rpResults real = record("P1", "Real^Name", "1.2.3", "ACC", "1", "1");
    const WLSCU::rpResults renamed = record("P1", "Temp^Name", "1.2.3", "ACC", "1", "1");
    const WLSCU::rpResults otherOrder = record("P1", "Temp^Name", "1.2.3", "ACC-2", "1", "1");
    const OFVector<WLSCU::rpResults> shown{real, renamed, otherOrder};
    EXPECT_TRUE(mpps::isAmbiguous(shown, real));
    EXPECT_TRUE(mpps::isAmbiguous(shown, renamed));
    EXPECT_FALSE(mpps::isAmbiguous(shown, otherOrder));
    EXPECT_FALSE(mpps::isAmbiguous(OFVector<WLSCU::rpResults>{real, real}, real));
    EXPECT_EQ(mpps::ambiguityOf(shown, real), mpps::Ambiguity::PatientName);

    // One identity, other step data: the left knee and the right knee of a
    // scheduler that numbers both steps "1".
    WLSCU::rpResults left = real, right = real;
    left.sps.ScheduledProcedureStepDescription = "MR knee left";
    right.sps.ScheduledProcedureStepDescription = "MR knee right";
    WLSCU::rpResults later = left, otherModality = left, withIssuer = left;
    later.sps.ScheduledProcedureStepStartTime = "1100";
    otherModality.sps.Modality = "CT";
    withIssuer.IssuerOfPatientID = "HOSP-A";
    struct Case {
        const char* name;
        WLSCU::rpResults other;
        mpps::Ambiguity ambiguity;
    };
    const Case cases[] = {
        {"another description", right, mpps::Ambiguity::StepData},
        {"another start", later, mpps::Ambiguity::StepData},
        {"another modality", otherModality, mpps::Ambiguity::StepData},
        {"the same entry with its issuer", withIssuer, mpps::Ambiguity::None},
        {"the same entry twice", left, mpps::Ambiguity::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(mpps::ambiguityOf(OFVector<WLSCU::rpResults>{left, c.other}, left), c.ambiguity);
    }
}

// What the outcome of a command makes of its step: only the provider's
// answer is proof; a failure after the request went out is uncertain; 0x0111
// and 0x0110 settle only a re-sent request, to a first one they are
// refusals.
TEST(MppsInstances, AnAnswerDecidesTheStepsNextState) {
    using mpps::Answer;
    using mpps::RequestOutcome;
    const auto answered = [](unsigned short status, bool settling = false,
                             std::string uid = "1.2.9") {
        return RequestOutcome{true, true, status, uid, settling};
    };
    const RequestOutcome notSent{false, false, 0, "", false};
    const RequestOutcome lost{true, false, 0, "", false};
    struct Case {
        const char* name;
        StepCommand command;
        RequestOutcome outcome;
        Answer answer;
        StepState after;
    };
    const Case cases[] = {
        {"created", StepCommand::Start, answered(0x0000), Answer::Done, StepState::InProgress},
        {"created with a warning", StepCommand::Start, answered(0x0107), Answer::Done, StepState::InProgress},
        {"created, no usable UID", StepCommand::Start, answered(0x0000, false, ""), Answer::Uncertain, StepState::StartUncertain},
        {"not sent", StepCommand::Start, notSent, Answer::NotSent, StepState::NotStarted},
        {"lost", StepCommand::Start, lost, Answer::Uncertain, StepState::StartUncertain},
        {"0x0111 to a first Start", StepCommand::Start, answered(0x0111), Answer::Refused, StepState::NotStarted},
        {"0x0111 to a re-sent Start", StepCommand::Start, answered(0x0111, true), Answer::AlreadyStarted, StepState::InProgress},
        {"0x0106", StepCommand::Start, answered(0x0106), Answer::Refused, StepState::NotStarted},
        {"completed", StepCommand::Complete, answered(0x0000), Answer::Done, StepState::Completed},
        {"complete lost", StepCommand::Complete, lost, Answer::Uncertain, StepState::CompleteUncertain},
        {"0x0110 to a first Complete", StepCommand::Complete, answered(0x0110), Answer::Refused, StepState::InProgress},
        {"0x0110 to a re-sent Complete", StepCommand::Complete, answered(0x0110, true), Answer::FinalAtProvider, StepState::FinalAtProvider},
        {"0x0112", StepCommand::Abort, answered(0x0112), Answer::Refused, StepState::InProgress},
        {"abort not sent", StepCommand::Abort, notSent, Answer::NotSent, StepState::InProgress},
        {"abort lost", StepCommand::Abort, lost, Answer::Uncertain, StepState::AbortUncertain},
        {"0x0111 to a Complete", StepCommand::Complete, answered(0x0111, true), Answer::Refused, StepState::InProgress},
        {"0x0110 to a re-sent Start", StepCommand::Start, answered(0x0110, true), Answer::Refused, StepState::NotStarted},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Answer answer = mpps::classifyAnswer(c.command, c.outcome);
        EXPECT_EQ(answer, c.answer);
        StepInstance before{"", StepState::NotStarted, 1};
        if (c.command != StepCommand::Start) before = {"1.2.9", StepState::InProgress, 1, 1};
        StepInstance sent = before;
        sent.state = mpps::uncertainState(c.command);
        sent.sopInstanceUid = "1.2.9";
        sent.seriesInstanceUid = "1.2.8";
        const StepInstance after = mpps::answeredInstance(c.command, answer, before, sent, 7);
        EXPECT_EQ(after.state, c.after);
        EXPECT_EQ(after.changed, 7);
        // An ending keeps its series for a retry.
        EXPECT_EQ(after.seriesInstanceUid, "1.2.8");
        // No state holds an instance without its UID.
        if (after.state == StepState::InProgress || mpps::isEnded(after.state))
            EXPECT_FALSE(after.sopInstanceUid.empty());
    }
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
    EXPECT_EQ(back.at(oldKey("1.2.3.3", "R\tP\n%", "S\xfc\x01")).changed, kNow);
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
    table[oldKey("1.2.3.4", "RP1", "1")] = {"1.2.9.4", StepState::Completed, kNow - 7 * kDay - 1};
    table[oldKey("1.2.3.5", "RP1", "1")] = {"1.2.9.5", StepState::Discontinued, kNow - 7 * kDay};
    writeFile(path, mpps::formatTable(table));

    const mpps::LoadedTable loaded = mpps::loadTable(path, kNow);
    EXPECT_EQ(loaded.problem, "");
    InstanceTable expected = sampleTable();
    expected[oldKey("1.2.3.5", "RP1", "1")] = table[oldKey("1.2.3.5", "RP1", "1")];
    EXPECT_EQ(mpps::formatTable(loaded.table), mpps::formatTable(expected));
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
}
