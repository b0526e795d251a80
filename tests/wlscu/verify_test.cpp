// SPDX-License-Identifier: Apache-2.0
// WLSCU::verify against the project's scriptable peer.
#include "capture.h"
#include "dimsestatus.h"
#include "environment.h"
#include "worklist.h"
#include "wlscu.h"

#include "dcmtk/dcmnet/cond.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

using zwltest::ScriptedPeer;
using zwltest::StreamCapture;

namespace {

// Drives WLSCU::verify over a loopback connection and checks it from three sides: the returned
// condition, the text on the two standard streams, and the peer's own record of the exchange.
// Options given to ScriptedPeer::start choose how the peer answers, so start must come before this
// helper, which takes the port from the running peer. WLSCU::assoc and WLSCU::net are static and
// outlive a call, which is why several tests expect them to be null afterwards.
OFCondition verifyPeer(const ScriptedPeer& peer, const char* calledAE = "OFFIS",
                       const wlscu::Limits& limits = wlscu::Limits{}) {
    return WLSCU::verify("DUZAZURORU", calledAE, "127.0.0.1", peer.port(), limits);
}

struct EchoCase {
    const char* status;
    const char* line;       // on standard output
    const char* errorText;  // empty: the verification succeeds
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter; without it a
// failing case would be shown as raw bytes.
void PrintTo(const EchoCase& c, std::ostream* os) { *os << "status " << c.status; }

class VerifyStatus : public testing::TestWithParam<EchoCase> {};

}  // namespace

TEST_P(VerifyStatus, LineAndResult) {
    const EchoCase& c = GetParam();
    ScriptedPeer peer;
    ASSERT_TRUE(peer.start({"--echo-status", c.status}));
    StreamCapture cap;
    const OFCondition cond = verifyPeer(peer);
    EXPECT_EQ(cap.out(), c.line);
    EXPECT_EQ(cap.err(), "");
    if (*c.errorText == '\0') {
        EXPECT_TRUE(cond.good()) << cond.text();
    } else {
        EXPECT_TRUE(cond.bad());
        EXPECT_EQ(cond.module(), wlscu::kStatusModule);
        // Every failing status shares this one code, so only the text tells them apart. For 0x0110
        // the printed line drops the leading zero (0x110), while the condition text keeps four
        // digits (0x0110).
        EXPECT_EQ(cond.code(), wlscu::kEchoStatusCode);
        EXPECT_STREQ(cond.text(), c.errorText);
    }
    // Whatever the status, the association is released.
    EXPECT_TRUE(peer.waitFor("C-ECHO-RQ message id 1\nC-ECHO-RSP status "));
    EXPECT_TRUE(peer.waitFor("A-RELEASE\n"));
    // The pointer is static, so one left set would carry over into the next test in this process.
    EXPECT_EQ(WLSCU::assoc, nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Statuses, VerifyStatus,
    testing::Values(
        EchoCase{"0x0000", "INFO: Received Echo Response (Success)\n", ""},
        EchoCase{"0x0110", "INFO: Received Echo Response (Unknown Status: 0x110)\n",
                 "C-ECHO status 0x0110: Failed: Processing Failure"},
        EchoCase{"0x0122", "INFO: Received Echo Response (Unknown Status: 0x122)\n",
                 "C-ECHO status 0x0122: Refused: SOP Class Not Supported"},
        EchoCase{"0x0211", "INFO: Received Echo Response (Unknown Status: 0x211)\n",
                 "C-ECHO status 0x0211: Failed: Unrecognized Operation"}));

TEST(Verify, StatusDetailIsPrinted) {
    ScriptedPeer peer;
    ASSERT_TRUE(peer.start({"--echo-status", "0x0210", "--error-comment", "busy"}));
    StreamCapture cap;
    EXPECT_TRUE(verifyPeer(peer).bad());
    const std::string out = cap.out();
    const std::string head =
        "INFO: Received Echo Response (Unknown Status: 0x210)\n"
        "DIMSE_echoUser(): status: \n";
    // Only the start is compared exactly, as the status dump follows it. If the output is shorter
    // than head, substr returns what there is and the comparison fails without throwing.
    EXPECT_EQ(out.substr(0, head.size()), head);
    // The comment text comes from the --error-comment option above, so finding it shows that the
    // peer's detail reached the output.
    EXPECT_NE(out.find("(0000,0902) LO [busy]"), std::string::npos) << out;
}

struct RejectCase {
    // Handed to ScriptedPeer::start unchanged.
    std::vector<std::string> options;
    const char* text;  // the rejection as DCMTK words it, no line end after
};

void PrintTo(const RejectCase& c, std::ostream* os) {
    for (const std::string& o : c.options) *os << o << ' ';
}

class VerifyRejected : public testing::TestWithParam<RejectCase> {};

TEST_P(VerifyRejected, RejectionIsWrittenAndReturned) {
    const RejectCase& c = GetParam();
    ScriptedPeer peer;
    ASSERT_TRUE(peer.start(c.options));
    StreamCapture cap;
    // The first case depends on this title: its peer is started with --called-ae OFFIS, and
    // NOTOFFIS does not match. The --reject cases name their outcome in the options.
    const OFCondition cond = verifyPeer(peer, "NOTOFFIS");
    // DCMTK's equality ignores the condition text, so the wording is checked through the captured
    // output below.
    EXPECT_EQ(cond, DUL_ASSOCIATIONREJECTED);
    EXPECT_EQ(cap.out(), std::string("negotiateAssociation ASC_requestAssociation() "
                                     "Rejected\n") + c.text);
    EXPECT_EQ(cap.err(), "");
    EXPECT_EQ(WLSCU::assoc, nullptr);
    EXPECT_EQ(WLSCU::net, nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Rejections, VerifyRejected,
    testing::Values(
        RejectCase{{"--called-ae", "OFFIS"},
                   "Result: Rejected Permanent, Source: Service User\n"
                   "Reason: Called AE Title Not Recognized"},
        RejectCase{{"--reject", "2", "3", "1"},
                   "Result: Rejected Transient, Source: Service Provider "
                   "(Presentation Related)\nReason: Temporary Congestion"},
        RejectCase{{"--reject", "1", "2", "2"},
                   "Result: Rejected Permanent, Source: Service Provider "
                   "(ACSE Related)\nReason: Protocol Version Not Supported"}));

// The C-ECHO response never comes; its wait is shortened.
TEST(Verify, SilentPeerTimesOut) {
    ScriptedPeer peer;
    ASSERT_TRUE(peer.start({"--stall-after", "0"}));
    StreamCapture cap;
    const OFCondition cond = verifyPeer(peer, "OFFIS", zwltest::shortLimits());
    EXPECT_EQ(cond, DIMSE_NODATAAVAILABLE);
    // A timeout is reported on standard error and leaves standard output empty, the reverse of a
    // rejection.
    EXPECT_EQ(cap.err(), "ERROR: Echo Failed: 0006:0207 DIMSE No data available "
                         "(timeout in non-blocking mode)\n");
    EXPECT_EQ(cap.out(), "");
    // The time is spent: the association is aborted at once, not released.
    EXPECT_TRUE(peer.waitFor("A-ABORT from peer\n"));
}
