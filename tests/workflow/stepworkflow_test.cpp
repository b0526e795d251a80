// SPDX-License-Identifier: Apache-2.0
// The step workflow's transitions where they are easy to get wrong: what
// an answer means for the request that got it, the journal lines written
// around a request, a line that cannot be written, and a second program
// instance on the same journal.
#include "mppsjournal.h"
#include "stepworkflow.h"
#include "tempdir.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>

using mpps::Answer;
using mpps::Begin;
using mpps::RequestOutcome;
using mpps::StepCommand;
using mpps::StepState;
using mpps::StepWorkflow;

namespace {

WLSCU::rpResults entry() {
    WLSCU::rpResults r;
    r.PatientID = "P1";
    r.PatientName = "Doe^John";
    r.StudyInstanceUID = "1.2.840.1";
    r.AccessionNumber = "ACC1";
    r.RequestedProcedureID = "1";
    r.sps.ScheduledProcedureStepID = "1";
    r.sps.ScheduledProcedureStepDescription = "MR knee left";
    return r;
}

// The state of the step in the journal's file, as a program starting now
// reads it.
StepState journaledIn(const std::string& directory, const mpps::StepKey& key) {
    const mpps::InstanceTable steps = mpps::loadSteps(directory, 0).table;
    const auto found = steps.find(key);
    return found == steps.end() ? StepState::NotStarted : found->second.state;
}

// Fails the next writes of journal lines with ENOSPC.
class FullDisk : public mpps::JournalWriter {
public:
    int left = 0;
    long write(int fd, const char* bytes, std::size_t size) override {
        if (left > 0) {
            --left;
            errno = ENOSPC;
            return -1;
        }
        return mpps::JournalWriter::write(fd, bytes, size);
    }
};

class Workflow : public testing::Test {
protected:
    StepWorkflow::Hooks hooks() {
        StepWorkflow::Hooks h;
        h.clock = [this] { return ++clock; };
        h.newSopInstanceUid = [this] { return "1.2.826.0.1.4." + std::to_string(++uids); };
        h.newSeriesInstanceUid = [this] { return "1.2.826.0.1.3." + std::to_string(++uids); };
        h.writer = &disk;
        return h;
    }
    std::unique_ptr<StepWorkflow> open() {
        return std::make_unique<StepWorkflow>(dir.path() + "/journal", hooks());
    }
    mpps::StepSubject subject() { return mpps::StepSubject{mpps::stepKeyOf(record), &record, &listing}; }
    // The journal's last line of the step, as a fresh program reads it.
    StepState journaled() { return journaledIn(dir.path() + "/journal", mpps::stepKeyOf(record)); }
    // Begins the command and finishes it with the answer.
    mpps::Finish act(StepWorkflow& workflow, StepCommand command, const RequestOutcome& outcome,
                     bool uidByProgram = true) {
        const Begin begun = workflow.begin(command, subject(), nullptr, uidByProgram);
        EXPECT_EQ(begun.kind, Begin::Kind::Send);
        RequestOutcome answered = outcome;
        if (command == StepCommand::Start && answered.sopInstanceUid.empty() && answered.answered)
            answered.sopInstanceUid = begun.request.sent.sopInstanceUid;
        return workflow.finish(begun.request, answered);
    }

    zwltest::TempDir dir;
    FullDisk disk;
    std::int64_t clock = 1800000000;
    int uids = 0;
    WLSCU::rpResults record = entry();
    OFVector<WLSCU::rpResults> listing{entry()};
};

RequestOutcome answer(unsigned short status, std::string uid = "") {
    return RequestOutcome{true, true, status, std::move(uid), false};
}
const RequestOutcome kLost{true, false, 0, "", false};

// 0x0110 to a first ending and 0x0111 to a first Start are refusals: the
// step stays as it was and can be retried; to a re-sent request they settle
// it. No state holds an instance without its UID.
TEST_F(Workflow, AnAnswerMeansWhatItMeansForTheRequestThatGotIt) {
    struct Case {
        const char* name;
        bool started;       // Start answered first
        bool lostFirst;     // the first request of the command was lost
        StepCommand command;
        bool uidByProgram;
        RequestOutcome outcome;
        Answer answer;
        StepState state;
    };
    const Case cases[] = {
        {"0x0110 to a first Complete", true, false, StepCommand::Complete, true, answer(0x0110), Answer::Refused, StepState::InProgress},
        {"0x0110 to a re-sent Complete", true, true, StepCommand::Complete, true, answer(0x0110), Answer::FinalAtProvider, StepState::FinalAtProvider},
        {"0x0110 to a first Abort", true, false, StepCommand::Abort, true, answer(0x0110), Answer::Refused, StepState::InProgress},
        {"0x0111 to a first Start, provider's UID", false, false, StepCommand::Start, false, answer(0x0111), Answer::Refused, StepState::NotStarted},
        {"0x0111 to a first Start, program's UID", false, false, StepCommand::Start, true, answer(0x0111), Answer::Refused, StepState::NotStarted},
        {"0x0111 to a re-sent Start, program's UID", false, true, StepCommand::Start, true, answer(0x0111), Answer::AlreadyStarted, StepState::InProgress},
        {"success without a UID", false, false, StepCommand::Start, false, answer(0x0000), Answer::Uncertain, StepState::StartUncertain},
        {"a warning", false, false, StepCommand::Start, false, answer(0x0107, "9.9.1"), Answer::Done, StepState::InProgress},
        {"the provider's UID instead of the program's", false, false, StepCommand::Start, true, answer(0x0000, "9.9.2"), Answer::Done, StepState::InProgress},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zwltest::TempDir own;
        StepWorkflow workflow(own.path() + "/journal", hooks());
        const auto begin = [&](StepCommand command) {
            const Begin begun = workflow.begin(command, subject(), nullptr, c.uidByProgram);
            EXPECT_EQ(begun.kind, Begin::Kind::Send);
            return begun.request;
        };
        if (c.started) {
            const mpps::StepRequest start = begin(StepCommand::Start);
            workflow.finish(start, answer(0x0000, start.sent.sopInstanceUid));
        }
        if (c.lostFirst) workflow.finish(begin(c.command), kLost);
        const mpps::StepRequest request = begin(c.command);
        EXPECT_EQ(request.settling, c.lostFirst);
        RequestOutcome outcome = c.outcome;
        if (c.command == StepCommand::Start && outcome.status == 0x0111)
            outcome.sopInstanceUid = request.sent.sopInstanceUid;
        const mpps::Finish finished = workflow.finish(request, outcome);
        EXPECT_EQ(finished.answer, c.answer);
        EXPECT_EQ(finished.after.state, c.state);
        EXPECT_TRUE(finished.written);
        if (c.state != StepState::NotStarted && c.state != StepState::StartUncertain)
            EXPECT_FALSE(finished.after.sopInstanceUid.empty());
        // A refused Start leaves no UID behind to be sent again.
        if (c.state == StepState::NotStarted) EXPECT_EQ(finished.after.sopInstanceUid, "");
        // The journal's last line is what the workflow shows.
        EXPECT_EQ(journaledIn(own.path() + "/journal", request.key), finished.after.state);
        // The refused ending can be retried.
        if (c.answer == Answer::Refused && c.command != StepCommand::Start)
            EXPECT_TRUE(mpps::allowed(c.command, finished.after.state));
    }
}

// The answer line of a Start cannot be written: the step shows what the
// provider answered, says "not yet written", is not replaced by the older
// line at the next command (no second Start), and the line is written as
// soon as the disk takes it.
TEST_F(Workflow, AnUnwrittenAnswerWinsOverTheOlderLineUntilItIsWritten) {
    for (const bool uidByProgram : {true, false}) {
        SCOPED_TRACE(uidByProgram ? "program's UID" : "provider's UID");
        zwltest::TempDir own;
        StepWorkflow workflow(own.path() + "/journal", hooks());
        const Begin begun = workflow.begin(StepCommand::Start, subject(), nullptr, uidByProgram);
        ASSERT_EQ(begun.kind, Begin::Kind::Send);
        disk.left = 1000;
        const std::string uid = uidByProgram ? begun.request.sent.sopInstanceUid : "9.9.7";
        const mpps::Finish finished = workflow.finish(begun.request, answer(0x0000, uid));
        EXPECT_FALSE(finished.written);
        EXPECT_FALSE(finished.problem.empty());
        EXPECT_TRUE(workflow.unwritten(begun.request.key));
        EXPECT_EQ(journaledIn(own.path() + "/journal", begun.request.key), StepState::StartUncertain);

        // The next click: Start is refused as in progress, not asked again.
        const Begin again = workflow.begin(StepCommand::Start, subject(), nullptr, uidByProgram);
        EXPECT_EQ(again.kind, Begin::Kind::Refused);
        EXPECT_EQ(again.refusal, mpps::Refusal::State);
        EXPECT_EQ(again.shown.state, StepState::InProgress);
        EXPECT_EQ(again.shown.sopInstanceUid, uid);
        EXPECT_EQ(workflow.reload().at(begun.request.key).state, StepState::InProgress);

        disk.left = 0;
        EXPECT_TRUE(workflow.retryUnwritten());
        EXPECT_FALSE(workflow.unwritten(begun.request.key));
        const mpps::StepInstance onDisk =
            mpps::loadSteps(own.path() + "/journal", clock).table.at(begun.request.key);
        EXPECT_EQ(onDisk.state, StepState::InProgress);
        EXPECT_EQ(onDisk.sopInstanceUid, uid);
    }
}

// A Start whose line cannot be written is not sent; an ending is, held in
// memory as not yet written.
TEST_F(Workflow, ARequestWithoutItsLine) {
    auto workflow = open();
    mpps::Finish started = act(*workflow, StepCommand::Start, answer(0x0000));
    ASSERT_EQ(started.after.state, StepState::InProgress);
    disk.left = 1;
    const Begin refused = workflow->begin(StepCommand::Complete, subject(), nullptr, true);
    ASSERT_EQ(refused.kind, Begin::Kind::Send);
    EXPECT_FALSE(refused.journalProblem.empty());
    EXPECT_TRUE(workflow->unwritten(refused.request.key));
    const mpps::Finish completed = workflow->finish(refused.request, answer(0x0000));
    EXPECT_TRUE(completed.written);
    EXPECT_FALSE(workflow->unwritten(refused.request.key));
    EXPECT_EQ(journaled(), StepState::Completed);

    WLSCU::rpResults other = entry();
    other.AccessionNumber = "ACC2";
    record = other;
    listing = {other};
    disk.left = 1;
    const Begin start = workflow->begin(StepCommand::Start, subject(), nullptr, true);
    EXPECT_EQ(start.kind, Begin::Kind::Refused);
    EXPECT_EQ(start.refusal, mpps::Refusal::JournalUnwritable);
    EXPECT_EQ(start.shown.state, StepState::NotStarted);
    EXPECT_EQ(journaled(), StepState::NotStarted);
}

// Two program instances: an answer line is written only over the line its
// own request wrote; a request uncertain in one is settled by the other
// with the same UID, and the late answer of the first changes nothing.
TEST_F(Workflow, ASecondInstanceNeverOverwritesANewerLine) {
    auto first = open();
    auto second = open();
    const Begin begun = first->begin(StepCommand::Start, subject(), nullptr, true);
    ASSERT_EQ(begun.kind, Begin::Kind::Send);
    const Begin settling = second->begin(StepCommand::Start, subject(), nullptr, true);
    ASSERT_EQ(settling.kind, Begin::Kind::Send);
    EXPECT_TRUE(settling.request.settling);
    EXPECT_EQ(settling.request.sent.sopInstanceUid, begun.request.sent.sopInstanceUid);
    const std::string uid = begun.request.sent.sopInstanceUid;
    EXPECT_EQ(second->finish(settling.request, answer(0x0000, uid)).after.state, StepState::InProgress);
    // The provider holds it already: to the first request, a refusal.
    const mpps::Finish late = first->finish(begun.request, answer(0x0111, uid));
    EXPECT_TRUE(late.conflict);
    EXPECT_FALSE(late.written);
    EXPECT_EQ(late.after.state, StepState::InProgress);
    EXPECT_EQ(journaled(), StepState::InProgress);

    // The other instance ends it locally while this one's question is open.
    const mpps::EndedLocally asked = first->endLocally(begun.request.key, nullptr);
    ASSERT_EQ(asked.kind, mpps::EndedLocally::Kind::NeedsConfirmation);
    act(*second, StepCommand::Complete, answer(0x0000));
    const mpps::EndedLocally ended = first->endLocally(begun.request.key, &asked.shown);
    EXPECT_EQ(ended.refusal, mpps::Refusal::State);
    EXPECT_EQ(journaled(), StepState::Completed);
}

// Where the provider made the UID and the answer was lost, a new Start
// needs the operator's consent for that very state.
TEST_F(Workflow, ARestartWithoutTheUidNeedsTheOperator) {
    auto workflow = open();
    const Begin begun = workflow->begin(StepCommand::Start, subject(), nullptr, false);
    workflow->finish(begun.request, kLost);
    const Begin asked = workflow->begin(StepCommand::Start, subject(), nullptr, false);
    ASSERT_EQ(asked.kind, Begin::Kind::NeedsConfirmation);
    EXPECT_EQ(asked.shown.state, StepState::StartUncertain);
    const Begin sent = workflow->begin(StepCommand::Start, subject(), &asked.shown, false);
    EXPECT_EQ(sent.kind, Begin::Kind::Send);
    EXPECT_FALSE(sent.request.settling);
}

// Entries that share the whole identity: the same step twice (the issuer
// once given, once not) is one step; other step data makes it ambiguous.
TEST_F(Workflow, OneIdentityWithOtherStepDataIsRefused) {
    auto workflow = open();
    WLSCU::rpResults right = entry();
    right.sps.ScheduledProcedureStepDescription = "MR knee right";
    WLSCU::rpResults withIssuer = entry();
    withIssuer.IssuerOfPatientID = "HOSP";
    listing = {entry(), right};
    EXPECT_EQ(workflow->begin(StepCommand::Start, subject(), nullptr, true).refusal,
              mpps::Refusal::AmbiguousStepData);
    listing = {entry(), withIssuer};
    act(*workflow, StepCommand::Start, answer(0x0000));
    // The issuer appears: the same step, in progress.
    record = withIssuer;
    const Begin again = workflow->begin(StepCommand::Start, subject(), nullptr, true);
    EXPECT_EQ(again.refusal, mpps::Refusal::State);
    EXPECT_EQ(again.shown.state, StepState::InProgress);
}

}  // namespace
