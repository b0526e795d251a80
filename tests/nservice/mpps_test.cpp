// SPDX-License-Identifier: Apache-2.0
// The MPPS operations, each on an association of its own, against the
// project's MPPS provider.
#include "capture.h"
#include "dimsestatus.h"
#include "nservice.h"

#include "dcmtk/dcmnet/cond.h"

#include <memory>

using namespace zwltest;

namespace {

// Serves in two roles: the UID a caller proposes for a new step, and a UID for which the provider
// holds no step.
const char* const kCallerUid = "1.2.826.0.1.3680043.9.7777.2";

// Sends a minimal started step. uid goes both ways: what it holds on entry is the caller's
// proposal, empty for none, and on return it holds the provider's UID if one was assigned. Callers
// must therefore set it afresh before each creation.
OFCondition create(const MppsProvider& provider, OFString& uid) {
    DcmDataset step;
    fillStartedStep(step);
    return WLSCU::createMMPS(&step, "ZWLTEST", provider.aeTitle(), "127.0.0.1",
                             provider.port(), uid);
}

// Sends a dataset holding nothing but the new status, so the same helper can complete a step, or
// try to complete it a second time.
OFCondition update(const MppsProvider& provider, const char* uid,
                   const char* stepStatus) {
    DcmDataset changes;
    changes.putAndInsertString(DCM_PerformedProcedureStepStatus, stepStatus);
    DcmDataset* out = nullptr;
    const OFCondition cond =
        WLSCU::updateMMPS(&changes, "ZWLTEST", provider.aeTitle(), "127.0.0.1",
                          provider.port(), uid, out);
    // The dataset handed back belongs to the caller. out starts as null, so the delete is harmless
    // when the call sets nothing.
    delete out;
    return cond;
}

// Passes ownership of the answer to returned, which drops whatever it held before. It is filled on
// failure too, so a caller must check it for null before reading from it.
OFCondition get(const MppsProvider& provider, const char* uid,
                std::unique_ptr<DcmDataset>& returned) {
    DcmDataset* out = nullptr;
    const OFCondition cond = WLSCU::getMMPS(
        "ZWLTEST", provider.aeTitle(), "127.0.0.1", provider.port(), uid, out);
    returned.reset(out);
    return cond;
}

TEST(CreateMmps, TakesTheUidFromTheProviderWhenItGivesOne) {
    const struct {
        const char* name;
        std::vector<std::string> options;
        const char* callerUid;
        const char* sent;  // Affected SOP Instance UID in the request
        bool assigned;     // else the caller's UID stays as it was
    } cases[] = {
        {"assigning provider", {}, "", "", true},
        {"provider that assigns none", {"--no-uid"}, "", "", false},
        {"UID chosen by the caller", {}, kCallerUid, kCallerUid, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MppsProvider provider(c.options);
        // A fresh string per case, since create() may overwrite it with the provider's UID.
        OFString uid = c.callerUid;
        EXPECT_TRUE(create(provider, uid).good());
        if (c.assigned) {
            // Not being empty would not prove where the UID came from; finding the same UID in the
            // provider's log line does.
            EXPECT_FALSE(uid.empty());
            EXPECT_TRUE(provider.waitForLog(std::string("> created ") +
                                            uid.c_str()));
        } else {
            // Covers two cases: with "--no-uid" the string stays empty, and a UID chosen by the
            // caller comes back as it was sent.
            EXPECT_EQ(uid, c.callerUid);
        }
        // Waits for the provider to log the release before its messages are read below.
        expectClosed(provider, "released");
        const std::vector<ProviderMessage> messages = provider.messages();
        // Must be an ASSERT, because messages[0] is read next and would be out of range on an
        // empty list.
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].type, "N-CREATE-RQ");
        // In the first two cases the caller proposes nothing, and the field has to read as empty.
        EXPECT_EQ(messages[0].field("AffectedSOPInstanceUID"), c.sent);
        EXPECT_EQ(messages[0].field("AffectedSOPClassUID"), wlscu::kMppsSopClass);
    }
}

// A provider's refusal is a failure naming the status and its Error
// Comment; a warning is not. Either way the association is released.
TEST(MppsStatus, FailuresRefuseTheStepWarningsDoNot) {
    // Names the request under test together with the preparation it needs: Create needs none, the
    // other three need an existing step, and CompleteTwice needs one that is already completed.
    enum class Step { Create, Complete, CompleteTwice, CompleteUnknown };
    const struct {
        const char* name;
        std::vector<std::string> options;
        Step step;
        const char* text;  // nullptr: success
        // A creation writes the status to the error stream in decimal, even for a warning: 0x0110
        // is 272, 0xa700 is 42752 and 0x0107 is 263. An update writes nothing there.
        const char* err;
    } cases[] = {
        {"create refused with comment",
         {"--status", "0x0110", "--error-comment", "Out of film"},
         Step::Create,
         "N-CREATE status 0x0110: Failure: ProcessingFailure, Error Comment: "
         "Out of film",
         "E: Error sending Create RQ, status: 272\n"},
        {"create refused without comment", {"--status", "0xa700"}, Step::Create,
         "N-CREATE status 0xa700: Unknown Status: 0xa700",
         "E: Error sending Create RQ, status: 42752\n"},
        {"create with warning", {"--status", "0x0107"}, Step::Create, nullptr,
         "E: Error sending Create RQ, status: 263\n"},
        {"complete a completed step", {}, Step::CompleteTwice,
         "N-SET status 0x0110: Failure: ProcessingFailure, Error Comment: "
         "Performed Procedure Step Object may no longer be updated",
         ""},
        {"complete an unknown step", {}, Step::CompleteUnknown,
         "N-SET status 0x0112: Failure: NoSuchSOPInstance", ""},
        {"complete with warning", {"--only", "set", "--status", "0x0116"},
         Step::Complete, nullptr, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MppsProvider provider(c.options);
        OFString uid;
        // Preparation has to succeed, or the request under test would fail for another reason.
        if (c.step != Step::Create) {
            ASSERT_TRUE(create(provider, uid).good());
            // The step just created keeps its own UID; asking for a different one brings out
            // status 0x0112.
            if (c.step == Step::CompleteUnknown) uid = kCallerUid;
            // This first completion is accepted; the one under test further down is then refused
            // with 0x0110.
            if (c.step == Step::CompleteTwice)
                ASSERT_TRUE(update(provider, uid.c_str(), "COMPLETED").good());
        }
        // Starts after the preparation, so that the error text compared below comes from the
        // request under test alone.
        StreamCapture capture;
        const OFCondition cond = c.step == Step::Create
                                     ? create(provider, uid)
                                     : update(provider, uid.c_str(), "COMPLETED");
        if (c.text == nullptr) {
            EXPECT_TRUE(cond.good()) << cond.text();
        } else {
            EXPECT_TRUE(cond.bad());
            // Module and code are what a program can test for; the code also tells a refused
            // creation from a refused update.
            EXPECT_EQ(cond.module(), wlscu::kStatusModule);
            EXPECT_EQ(cond.code(), c.step == Step::Create
                                       ? wlscu::kCreateStatusCode
                                       : wlscu::kSetStatusCode);
            EXPECT_STREQ(cond.text(), c.text);
        }
        EXPECT_EQ(capture.err(), c.err);
        expectClosed(provider, "released");
    }
}

// Only success and the warnings let a step start or end: every other
// status, the cancel and codes no standard defines included, is a refusal.
TEST(MppsStatus, EveryOtherStatusIsARefusal) {
    for (const char* status : {"0xfe00", "0xd001", "0x0300"}) {
        for (const bool creating : {true, false}) {
            SCOPED_TRACE(std::string(status) + (creating ? " N-CREATE" : " N-SET"));
            // An update needs a step to work on, so "--only set" keeps the forced status away from
            // the creation before it, which would otherwise be refused with the same status.
            MppsProvider provider(creating ? std::vector<std::string>{"--status", status}
                                           : std::vector<std::string>{"--only", "set", "--status", status});
            OFString uid;
            if (!creating) ASSERT_TRUE(create(provider, uid).good());
            StreamCapture capture;
            const OFCondition cond =
                creating ? create(provider, uid) : update(provider, uid.c_str(), "COMPLETED");
            EXPECT_TRUE(cond.bad());
            EXPECT_EQ(cond.module(), wlscu::kStatusModule);
            EXPECT_EQ(cond.code(), creating ? wlscu::kCreateStatusCode : wlscu::kSetStatusCode);
            // Looks for the status as a part of the text, in the same hexadecimal spelling as
            // given to the provider, because the words after it differ from code to code.
            EXPECT_NE(std::string(cond.text()).find(std::string("status ") + status),
                      std::string::npos)
                << cond.text();
            expectClosed(provider, "released");
        }
    }
}

// The same number can mean different things per service, hence the pairs: 0x0001 is a failure for
// Echo but a warning for NCreate and NGet, and 0xfe00 is Cancel for Find but a failure for NCreate
// and NSet. For NCreate, 0xb000 and 0xbfff are both checked as warnings, with 0xa700-style
// failures left to the tests above.
TEST(StatusPolicy, EachServiceClassifiesItsStatuses) {
    using wlscu::Service;
    using wlscu::StatusClass;
    const struct {
        Service service;
        unsigned short status;
        StatusClass expected;
    } cases[] = {
        {Service::Echo, 0x0000, StatusClass::Success},
        {Service::Echo, 0x0001, StatusClass::Failure},
        {Service::Echo, 0x0122, StatusClass::Failure},
        {Service::Find, 0x0000, StatusClass::Success},
        {Service::Find, 0xff00, StatusClass::Pending},
        {Service::Find, 0xff01, StatusClass::Pending},
        {Service::Find, 0xfe00, StatusClass::Cancel},
        {Service::Find, 0xa700, StatusClass::Failure},
        {Service::Find, 0xc001, StatusClass::Failure},
        {Service::Find, 0x0122, StatusClass::Failure},
        {Service::Find, 0xb000, StatusClass::Warning},
        {Service::NCreate, 0x0000, StatusClass::Success},
        {Service::NCreate, 0x0001, StatusClass::Warning},
        {Service::NCreate, 0x0107, StatusClass::Warning},
        {Service::NCreate, 0x0116, StatusClass::Warning},
        {Service::NCreate, 0xb000, StatusClass::Warning},
        {Service::NCreate, 0xbfff, StatusClass::Warning},
        {Service::NCreate, 0xfe00, StatusClass::Failure},
        {Service::NCreate, 0xd001, StatusClass::Failure},
        {Service::NCreate, 0x0300, StatusClass::Failure},
        {Service::NCreate, 0x0110, StatusClass::Failure},
        {Service::NSet, 0x0116, StatusClass::Warning},
        {Service::NSet, 0xfe00, StatusClass::Failure},
        {Service::NSet, 0xff00, StatusClass::Failure},
        {Service::NGet, 0x0001, StatusClass::Warning},
        {Service::NGet, 0x0112, StatusClass::Failure},
    };
    for (const auto& c : cases) {
        // A scoped enumeration does not turn into a number by itself, hence the cast. The status
        // below is traced in decimal, so 0xfe00 shows as 65024.
        SCOPED_TRACE(static_cast<int>(c.service));
        SCOPED_TRACE(c.status);
        EXPECT_EQ(wlscu::classifyStatus(c.service, c.status), c.expected);
    }
}

// Broken exchanges come back unchanged, and nothing of the association
// stays behind: after a protocol fault every operation aborts it.
TEST(MppsExchange, FailuresLeaveNoAssociationBehind) {
    enum class Op { Create, Update, Get };
    // 0x8140 is the command field of an N-CREATE response. The first case gets it in answer to an
    // N-SET; the second gets the right kind of response with a foreign Message ID, and the same
    // condition is expected.
    const OFCondition unexpected = makeOFCondition(
        OFM_dcmnet, DIMSEC_UNEXPECTEDRESPONSE, OF_error,
        "DIMSE: Unexpected Response Command Field: 0x8140");
    const struct {
        const char* name;
        std::vector<std::string> options;
        Op op;
        OFCondition expected;
        const char* err;
        const char* closed;  // the provider's last line
    } cases[] = {
        {"N-SET answered by N-CREATE-RSP", {"--wrong-response"}, Op::Update,
         unexpected, "", "> association aborted by the peer"},
        {"N-CREATE-RSP to another Message ID", {"--wrong-message-id"},
         Op::Create, unexpected, "", "> association aborted by the peer"},
        {"provider aborts on N-CREATE", {"--abort"}, Op::Create,
         DUL_PEERABORTEDASSOCIATION, "", "> aborting the association"},
        {"provider aborts on N-GET", {"--abort"}, Op::Get,
         DUL_PEERABORTEDASSOCIATION,
         "E: getMMPS945Peer aborted Association (or never connected)\n",
         "> aborting the association"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MppsProvider provider(c.options);
        StreamCapture capture;
        // No step is created beforehand: the exchange breaks before it could matter whether the
        // UID is known.
        OFString uid = kCallerUid;
        std::unique_ptr<DcmDataset> returned;
        const OFCondition cond =
            c.op == Op::Create   ? create(provider, uid)
            : c.op == Op::Update ? update(provider, kCallerUid, "COMPLETED")
                                 : get(provider, kCallerUid, returned);
        EXPECT_EQ(cond, c.expected);
        // Comparing two OFCondition objects leaves their texts out, so the text needs a check of
        // its own.
        EXPECT_STREQ(cond.text(), c.expected.text());
        EXPECT_EQ(capture.err(), c.err);
        // Checked directly instead of through expectClosed(), whose fixed "> association " prefix
        // does not fit the line logged when the provider itself aborts.
        EXPECT_EQ(WLSCU::assoc, nullptr);
        EXPECT_EQ(WLSCU::net, nullptr);
        EXPECT_TRUE(provider.waitForLog(c.closed)) << provider.log();
    }
}

TEST(GetMmps, WritesTheStepStatusLine) {
    MppsProvider provider;
    OFString uid;
    ASSERT_TRUE(create(provider, uid).good());
    // Begins after the creation, so the log compared below holds the output of the N-GET alone.
    StreamCapture capture;
    std::unique_ptr<DcmDataset> returned;
    EXPECT_TRUE(get(provider, uid.c_str(), returned).good());
    // Only the Modality was asked for, so the status shows empty.
    EXPECT_EQ(capture.log(), "getMMPS:953  SPS status: \n");
    ASSERT_NE(returned, nullptr);
    OFString modality;
    EXPECT_TRUE(returned->findAndGetOFString(DCM_Modality, modality).good());
    // "CT" is the default that fillStartedStep() put into the creation, so the value has gone to
    // the provider and come back.
    EXPECT_EQ(modality, "CT");
    expectClosed(provider, "released");
    const std::vector<ProviderMessage> messages = provider.messages();
    // The creation is message 0 and the N-GET message 1, each sent over its own association.
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[1].type, "N-GET-RQ");
    EXPECT_EQ(messages[1].field("AttributeIdentifierList"), "(0008,0060)");
}

}  // namespace

namespace {

// A provider that carried the request out and then answered the release
// with an abort: the caller learns both, and can tell this from a failure.
TEST(MppsRelease, AFailedReleaseAfterSuccessIsToldApart) {
    MppsProvider provider({"--abort-release"});
    OFString uid;
    const OFCondition created = create(provider, uid);
    EXPECT_TRUE(wlscu::isReleaseFailureAfterSuccess(created)) << created.text();
    EXPECT_STREQ(created.text(),
                 "N-CREATE succeeded, but releasing the association failed: Peer aborted "
                 "Association (or never connected)");
    // The UID must reach the caller despite the failed release, since the step now exists and can
    // be completed only under that UID.
    EXPECT_FALSE(uid.empty());
    // With an empty ending this accepts any log line that starts with "> association ", and still
    // checks that the client is idle.
    expectClosed(provider, "");
    const OFCondition updated = update(provider, uid.c_str(), "COMPLETED");
    EXPECT_TRUE(wlscu::isReleaseFailureAfterSuccess(updated)) << updated.text();
    // The provider's own log shows that the update took effect, whatever became of the release.
    EXPECT_TRUE(provider.waitForLog(std::string("> updated ") + uid.c_str()));
    expectClosed(provider, "");
    // The step is already completed, so this update is refused. Although the provider still runs
    // with "--abort-release", the refusal must not be reported as a success with a failed release.
    EXPECT_FALSE(wlscu::isReleaseFailureAfterSuccess(update(provider, uid.c_str(), "COMPLETED")));
}

}  // namespace
