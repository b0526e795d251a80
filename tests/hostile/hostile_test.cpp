// SPDX-License-Identifier: Apache-2.0
// The network client against a peer that breaks the protocol on purpose:
// every case must end in a failure condition (or the documented success),
// without a crash, and leave no association or network behind, so that the
// next command starts from a clean client. Every case runs over plain TCP
// and over TLS: the bounds sit below the TLS layer's records and above
// them alike, and must hold on both.
#include "capture.h"
#include "environment.h"
#include "guardedtransport.h"
#include "nesting.h"
#include "pdu.h"
#include "rawpeer.h"
#include "tempdir.h"
#include "transport.h"
#include "wlscu.h"

#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmnet/cond.h"
#include "dcmtk/dcmnet/diutil.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <vector>

using namespace rawpdu;
using zwltest::expectIdle;
using zwltest::RawPeer;
using zwltest::StreamCapture;

namespace {

const std::string kAssociate = "recv\nac\n";
std::string send(const Bytes& bytes) { return "send " + toHex(bytes) + "\n"; }
// After the broken step the peer answers whatever closing PDU comes, so
// that only the limit under test takes time.
std::string closeOrderly() { return "recv\n" + send(releaseRp()) + "drain\n"; }

Bytes pendingWith(const Bytes& identifier) {
    return findRsp(1, 0xff00, 0x0001) + pdata(identifier, false);
}

Bytes patientIdentifier(const char* name) {
    DcmDataset ds;
    ds.putAndInsertString(DCM_PatientName, name);
    ds.putAndInsertString(DCM_PatientID, "PID1");
    return dataset(ds);
}

struct Case {
    const char* name;
    std::string script;  // after the association has been accepted
    const char* text;    // part of the condition's text
};

// A response far beyond the size of any worklist entry.
Bytes oversizedIdentifier() {
    DcmDataset ds;
    const std::vector<Uint8> filler(wlscu::kMaxIncomingMessageBytes, 'x');
    ds.putAndInsertUint8Array(DcmTag(0x0011, 0x1010, EVR_OB), filler.data(),
                              static_cast<unsigned long>(filler.size()));
    return dataset(ds);
}

}  // namespace

enum class Operation { Verify, Query, Create };

// The operations against the raw peer, over the transport of the case.
class HostileCase : public zwltest::OverTransport {
protected:
    OFCondition verifyAt(int port, const wlscu::Limits& limits = wlscu::Limits{}) const {
        return wlscu::verify(rawPeerAt(port, limits));
    }

    OFCondition queryAt(int port, const wlscu::Limits& limits = wlscu::Limits{}) const {
        DcmDataset identifier;
        identifier.insertEmptyElement(DCM_PatientName);
        return wlscu::query(&identifier, rawPeerAt(port, limits));
    }

    OFCondition createAt(int port, const wlscu::Limits& limits = wlscu::Limits{}) const {
        DcmDataset attributes;
        attributes.putAndInsertString(DCM_PerformedProcedureStepStatus, "IN PROGRESS");
        OFString uid;
        return wlscu::createStep(&attributes, rawPeerAt(port, limits), uid, nullptr);
    }

    OFCondition runAt(Operation op, int port, const wlscu::Limits& limits = wlscu::Limits{}) const {
        switch (op) {
        case Operation::Verify:
            return verifyAt(port, limits);
        case Operation::Query:
            return queryAt(port, limits);
        case Operation::Create:
            return createAt(port, limits);
        }
        return EC_IllegalCall;
    }

    // The peer the "next command" of a hostile case is sent to: an orderly one.
    void expectTheNextCommandWorks() const {
        RawPeer good(kAssociate + "recv\n" + send(echoRsp(1, 0)) + closeOrderly(), peerTls());
        ASSERT_TRUE(good.listening());
        StreamCapture cap;
        const OFCondition cond = verifyAt(good.port());
        EXPECT_TRUE(cond.good()) << cond.text();
        expectIdle();
        if (secured())
            EXPECT_TRUE(zwltest::waitForText([&good] { return good.output(); }, "secured"))
                << good.output();
    }
};

class HostilePeer : public HostileCase {};
class HostileProvider : public HostileCase {};
class WaitHook : public HostileCase {};
ZWL_OVER_EVERY_TRANSPORT(HostilePeer);
ZWL_OVER_EVERY_TRANSPORT(HostileProvider);
ZWL_OVER_EVERY_TRANSPORT(WaitHook);

TEST_P(HostilePeer, ConnectionRefused) {
    const int port = zwltest::freePort();
    StreamCapture cap;
    EXPECT_TRUE(verifyAt(port).bad());
    EXPECT_EQ(cap.out(), "ASC_requestAssociation() failed\n");
    expectIdle();
}

TEST_P(HostilePeer, EveryRejectionIsReportedWithItsResultSourceAndReason) {
    struct Rejection {
        unsigned result, source, reason;
    };
    const Rejection rejections[] = {
        {1, 1, 1}, {1, 1, 2}, {1, 1, 3}, {1, 1, 7}, {2, 1, 1},
        {1, 2, 1}, {1, 2, 2}, {2, 3, 1}, {2, 3, 2},
    };
    for (const Rejection& r : rejections) {
        SCOPED_TRACE(std::to_string(r.result) + " " + std::to_string(r.source) +
                     " " + std::to_string(r.reason));
        RawPeer peer("recv\n" + send(associateRj(r.result, r.source, r.reason)), peerTls());
        ASSERT_TRUE(peer.listening());
        StreamCapture cap;
        const OFCondition cond = verifyAt(peer.port());
        EXPECT_TRUE(cond == DUL_ASSOCIATIONREJECTED) << cond.text();
        // DCMTK keeps the source in the high byte of the reason.
        T_ASC_RejectParameters expected{
            static_cast<T_ASC_RejectParametersResult>(r.result),
            static_cast<T_ASC_RejectParametersSource>(r.source),
            static_cast<T_ASC_RejectParametersReason>(r.source << 8 | r.reason)};
        OFString text;
        ASC_printRejectParameters(text, &expected);
        EXPECT_EQ(cap.out(), std::string("negotiateAssociation ASC_requestAssociation() Rejected\n") +
                                 text.c_str());
        expectIdle();
    }
}

TEST_P(HostilePeer, AcceptanceWithoutAnUsableContextFails) {
    // The last peer keeps the connection open after the client's A-ABORT:
    // the client waits a bounded time for the close, then drops it.
    const char* const answers[] = {"refuse\ndrain\n", "ac 3\ndrain\n", "refuse\nhold\n"};
    const wlscu::Limits limits = zwltest::shortLimits();
    for (const char* answer : answers) {
        SCOPED_TRACE(answer);
        RawPeer peer(std::string("recv\n") + answer, peerTls());
        ASSERT_TRUE(peer.listening());
        StreamCapture cap;
        const OFCondition cond = verifyAt(peer.port(), limits);
        EXPECT_TRUE(cond.bad());
        expectIdle();
    }
}

TEST_P(HostilePeer, BrokenAnswersToAnEchoFailTheVerification) {
    Bytes truncated = echoRsp(1, 0);
    truncated.resize(truncated.size() / 2);
    Bytes pdvBeyondPdu = header(0x04, 12);
    pdvBeyondPdu += Bytes("\x00\x00\x00\x64\x01\x03", 6) + Bytes(6, '\0');
    const Case cases[] = {
        {"abort right after the request", send(abortPdu()) + "drain\n", "Peer aborted Association"},
        {"partial header, then silence", send(Bytes("\x04\x00\x00", 3)) + closeOrderly(), "DIMSE Failed to receive message"},
        {"closed in the middle of a PDU", send(truncated) + "close\n", "DIMSE Failed to receive message"},
        {"unknown PDU type", send(header(0x09, 4) + Bytes(4, '\0')) + closeOrderly(), "DIMSE Failed to receive message"},
        {"PDV length beyond the PDU", send(pdvBeyondPdu) + closeOrderly(), "DIMSE Failed to receive message"},
        {"wrong message ID being responded to", send(echoRsp(7, 0)) + closeOrderly(), "Unexpected Response MsgId: 7"},
        {"a request instead of the response",
         send(pdata(Command(0x0030).ui(0x0002, "1.2.840.10008.1.1").us(0x0110, 1).us(0x0800, 0x0101).encode(), true)) +
             closeOrderly(),
         "Unexpected Response Command Field: 0x30"},
    };
    const wlscu::Limits limits = zwltest::shortLimits();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawPeer peer(kAssociate + "recv\n" + c.script, peerTls());
        ASSERT_TRUE(peer.listening());
        StreamCapture cap;
        const OFCondition cond = verifyAt(peer.port(), limits);
        EXPECT_TRUE(cond.bad());
        EXPECT_NE(std::string(cond.text()).find(c.text), std::string::npos) << cond.text();
        EXPECT_NE(cap.err().find("ERROR: Echo Failed: "), std::string::npos) << cap.err();
        expectIdle();
    }
}

TEST_P(HostilePeer, BrokenResponsesToAQueryFailItAndKeepWhatArrivedBefore) {
    Bytes truncatedIdentifier = patientIdentifier("Doe^John");
    truncatedIdentifier.resize(truncatedIdentifier.size() - 5);
    struct QueryCase {
        const char* name;
        std::string script;
        size_t records;
        const char* text;  // part of the condition's text, or of the error log
    };
    const Bytes pending = pendingWith(patientIdentifier("Doe^John"));
    const QueryCase cases[] = {
        {"abort right after the request", send(abortPdu()), 0, "Peer aborted Association"},
        {"abort after two pending responses", send(pending + pending + abortPdu()), 2,
         "Peer aborted Association"},
        {"connection closed after a response header",
         send(pending + findRsp(1, 0xff00, 0x0001).substr(0, 8)) + "close\n", 1, "DUL network closed"},
        {"partial header, then silence", send(pending + Bytes("\x04\x00", 2)), 1,
         "DIMSE Failed to receive message"},
        {"pending response announcing no identifier",
         send(pending + findRsp(1, 0xff00, 0x0101) + findRsp(1, 0, 0x0101)), 1, "Unexpected PDV type"},
        {"truncated data set", send(findRsp(1, 0xff00, 0x0001) + pdata(truncatedIdentifier, false) +
                                    findRsp(1, 0, 0x0101)),
         0, "Odd Fragment Length"},
        {"wrong message ID being responded to", send(pending + findRsp(9, 0, 0x0101)), 1,
         "Unexpected Response MsgId: 9"},
        {"message larger than the client accepts",
         send(findRsp(1, 0xff00, 0x0001) + pdata(oversizedIdentifier(), false)), 0,
         "Peer broke the protocol: incoming message of 262"},
        {"P-DATA-TF larger than the client offered",
         send(findRsp(1, 0xff00, 0x0001) + pdata(patientIdentifier("Doe^John") + Bytes(20000, '\0'), false, 40000)),
         0, "Peer broke the protocol: P-DATA-TF PDU of 20034 bytes exceeds the maximum of 16384"},
    };
    const wlscu::Limits limits = zwltest::shortLimits();
    for (const QueryCase& c : cases) {
        SCOPED_TRACE(c.name);
        RawPeer peer(kAssociate + "recv\nrecv\n" + c.script + closeOrderly(), peerTls());
        ASSERT_TRUE(peer.listening());
        StreamCapture cap;
        const OFCondition cond = queryAt(peer.port(), limits);
        EXPECT_TRUE(cond.bad());
        EXPECT_TRUE(std::string(cond.text()).find(c.text) != std::string::npos ||
                    cap.err().find(c.text) != std::string::npos)
            << cond.text() << "\n" << cap.err();
        EXPECT_EQ(WLSCU::queryResults.size(), c.records);
        expectIdle();
    }
}

// Values of odd length are the peer's sloppiness, not a failure; DCMTK's
// zero pad byte is no part of the value.
TEST_P(HostilePeer, OddLengthValuesAreReadWithoutPadding) {
    // Two values of odd length keep the data set itself of even length.
    const Bytes oddName = Bytes("\x10\x00\x10\x00\x07\x00\x00\x00", 8) + "Doe^Joe" +
                          Bytes("\x10\x00\x20\x00\x03\x00\x00\x00", 8) + "PID";
    const Bytes final = findRsp(1, 0, 0x0101);
    RawPeer peer(kAssociate + "recv\nrecv\n" +
                 send(pendingWith(oddName) + final) + closeOrderly(), peerTls());
    ASSERT_TRUE(peer.listening());
    StreamCapture cap;
    const OFCondition cond = queryAt(peer.port());
    EXPECT_TRUE(cond.good()) << cond.text();
    ASSERT_GE(WLSCU::queryResults.size(), 1u);
    EXPECT_EQ(WLSCU::queryResults[0].PatientName, "Doe^Joe");
    EXPECT_EQ(WLSCU::queryResults[0].PatientID, "PID");
    expectIdle();
}

// The client gives a silent peer a bounded time to answer its closing
// handshake, then drops the connection; the exchange itself had worked.
TEST_P(HostilePeer, APeerThatNeverAnswersTheReleaseIsLeftBehind) {
    const wlscu::Limits limits = zwltest::shortLimits();
    RawPeer peer(kAssociate + "recv\n" + send(echoRsp(1, 0)) + "hold\n", peerTls());
    ASSERT_TRUE(peer.listening());
    StreamCapture cap;
    const OFCondition cond = verifyAt(peer.port(), limits);
    EXPECT_TRUE(cond.good()) << cond.text();
    EXPECT_EQ(cap.out(), "INFO: Received Echo Response (Success)\n");
    expectIdle();
    peer.stop();
    EXPECT_NE(peer.output().find("drained PDU 0x05"), std::string::npos) << peer.output();
}

// DCMTK reads, prints and frees a data set recursively, at a cost per
// level that grows with the depth; the transport refuses a message nested
// deeper than the bound before DCMTK parses it, whatever its size.
TEST_P(HostilePeer, DeeplyNestedResponsesAreReadOrRefusedWithoutACrash) {
    struct Depth {
        int levels;
        bool accepted;
    };
    const int beyondTheSizeBound = static_cast<int>(wlscu::kMaxIncomingMessageBytes / 16) + 1;
    const Depth depths[] = {{wlscu::kMaxNestingDepth, true},
                            {wlscu::kMaxNestingDepth + 1, false},
                            {10000, false},
                            {beyondTheSizeBound, false}};
    for (const Depth& d : depths) {
        SCOPED_TRACE(d.levels);
        zwltest::TempDir dir;
        const std::string deep = dir.file("deep");
        zwltest::writeFile(deep, pendingWith(nestedDataset(d.levels)) + findRsp(1, 0, 0x0101));
        RawPeer peer(kAssociate + "recv\nrecv\nsendfile " + deep + "\n" + closeOrderly(), peerTls());
        ASSERT_TRUE(peer.listening());
        StreamCapture cap;
        const OFCondition cond = queryAt(peer.port());
        EXPECT_EQ(cond.good(), d.accepted) << cond.text();
        if (!d.accepted)
            EXPECT_STREQ(cond.text(), "Peer broke the protocol: incoming message nested deeper "
                                      "than 64 levels of sequences");
        ASSERT_EQ(WLSCU::queryResults.size(), d.accepted ? 1u : 0u);
        if (d.accepted) EXPECT_EQ(WLSCU::queryResults[0].PatientName, "Deep^Pat");
        expectIdle();
    }
}

// The same bound holds for the attribute list that an MPPS provider
// returns with its N-CREATE response.
TEST_P(HostilePeer, ADeeplyNestedNCreateResponseIsRefused) {
    zwltest::TempDir dir;
    const std::string deep = dir.file("deep");
    zwltest::writeFile(deep, pdata(Command(0x8140)
                                       .ui(0x0002, wlscu::kMppsSopClass)
                                       .us(0x0120, 1)
                                       .us(0x0800, 0x0001)
                                       .us(0x0900, 0)
                                       .ui(0x1000, "1.2.3.4")
                                       .encode(),
                                   true) +
                                 pdata(nestedDataset(10000), false));
    RawPeer peer(kAssociate + "recv\nrecv\nsendfile " + deep + "\n" + closeOrderly(), peerTls());
    ASSERT_TRUE(peer.listening());
    DcmDataset attributes;
    attributes.putAndInsertString(DCM_PerformedProcedureStepStatus, "IN PROGRESS");
    OFString uid;
    StreamCapture cap;
    const OFCondition cond =
        wlscu::createStep(&attributes, rawPeerAt(peer.port(), wlscu::Limits{}), uid, nullptr);
    EXPECT_STREQ(cond.text(),
                 "Peer broke the protocol: incoming message nested deeper than 64 levels of sequences");
    EXPECT_EQ(uid, "");
    expectIdle();
}

// DCMTK hands whatever follows the command elements of a response to the
// caller as its status detail; the bound holds for it too.
TEST_P(HostilePeer, ADeeplyNestedStatusDetailOfAnEchoIsRefused) {
    const Bytes command = Command(0x8030)
                              .ui(0x0002, wlscu::kVerificationSopClass)
                              .us(0x0120, 1)
                              .us(0x0800, 0x0101)
                              .us(0x0900, 0)
                              .encode() +
                          nestedDataset(10000);
    zwltest::TempDir dir;
    zwltest::writeFile(dir.file("deep"), pdata(command, true));
    RawPeer peer(kAssociate + "recv\nsendfile " + dir.file("deep") + "\n" + closeOrderly(), peerTls());
    ASSERT_TRUE(peer.listening());
    StreamCapture cap;
    const OFCondition cond = verifyAt(peer.port());
    EXPECT_STREQ(cond.text(),
                 "Peer broke the protocol: incoming message nested deeper than 64 levels of sequences");
    EXPECT_NE(cap.err().find("ERROR: Echo Failed: "), std::string::npos) << cap.err();
    expectIdle();
}

// Bytes that are neither DICOM nor TLS where the peer's answer belongs:
// over TLS they break the record layer beneath the upper layer, over TCP
// the upper layer itself. Either way the exchange fails at once as a
// broken protocol, and the next command works.
TEST_P(HostilePeer, GarbageInPlaceOfAnAnswerFailsTheExchange) {
    // A record header of application data whose body no key made, and
    // bytes that are no record at all.
    const Bytes forged = Bytes("\x17\x03\x03\x00\x20", 5) + Bytes(32, '\x5a');
    const Bytes noise = Bytes("\xde\xad\xbe\xef", 4) + Bytes(600, '\0');
    const struct {
        const char* name;
        std::string script;
        const char* overTcp;  // part of the condition's text, or of the error log
    } rows[] = {
        {"forged record for the association answer", "recv\nsendraw " + toHex(forged) + "\nhold\n",
         "Unrecognized PDU type: 17"},
        {"noise for the association answer", "recv\nsendraw " + toHex(noise) + "\nhold\n",
         "Unrecognized PDU type: de"},
        {"forged record for the C-ECHO response",
         kAssociate + "recv\nsendraw " + toHex(forged) + "\nhold\n", "Unrecognized PDU type: 17"},
        {"noise for the C-ECHO response", kAssociate + "recv\nsendraw " + toHex(noise) + "\nhold\n",
         "Unrecognized PDU type: de"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        {
            RawPeer peer(row.script, peerTls());
            ASSERT_TRUE(peer.listening());
            StreamCapture cap;
            const OFCondition cond = verifyAt(peer.port(), zwltest::shortLimits());
            EXPECT_TRUE(cond.bad());
            const std::string expected =
                secured() ? "Peer broke the protocol: RAWPEER at 127.0.0.1:" +
                                std::to_string(peer.port()) +
                                " sent bytes that are no TLS record of the connection ("
                          : row.overTcp;
            EXPECT_TRUE(std::string(cond.text()).find(expected) != std::string::npos ||
                        cap.err().find(expected) != std::string::npos)
                << cond.text() << "\n" << cap.err();
            expectIdle();
        }
        expectTheNextCommandWorks();
    }
}

namespace {

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

// One row per way a provider can hold the client up: each ends within its
// (shortened) deadline however the peer keeps sending, with an error that
// says what happened, and the next command works.
TEST_P(HostileProvider, EachFaultEndsInTimeWithItsErrorAndTheNextCommandWorks) {
    Bytes pendings;
    for (int i = 0; i < 6; ++i) pendings += pendingWith(patientIdentifier("Doe^John"));
    const Bytes final = findRsp(1, 0, 0x0101);
    const Bytes deepEvent = pdata(Command(0x0100)
                                      .ui(0x0002, wlscu::kMppsSopClass)
                                      .us(0x0110, 7)
                                      .us(0x0800, 0x0001)
                                      .ui(0x1000, "1.2.3.4")
                                      .us(0x1002, 1)
                                      .encode(),
                                  true) +
                            pdata(nestedDataset(wlscu::kMaxNestingDepth + 1), false);
    const auto createRsp = [](uint16_t status, uint16_t element, const std::string& value) {
        return send(pdata(Command(0x8140)
                              .ui(0x0002, wlscu::kMppsSopClass)
                              .us(0x0120, 1)
                              .us(0x0800, 0x0101)
                              .us(0x0900, status)
                              .ui(element, value)
                              .encode(),
                          true));
    };
    std::string forged = "Out of film\nStep SPS1 in progress\r\x1b[2J";
    forged += std::string(2000 - forged.size(), 'x');
    const struct {
        const char* name;
        Operation op;
        std::string script;
        const char* text;  // part of the condition's text
        size_t records;
        const char* peerSaw;  // part of the peer's report, or ""
    } rows[] = {
        {"Error Comment with forged lines", Operation::Create,
         kAssociate + "recv\nrecv\n" + createRsp(0x0110, 0x0902, forged) + closeOrderly(),
         "Error Comment: Out of film\\nStep SPS1 in progress\\r\\x1b[2J", 0, ""},
        {"SOP Instance UID of 66 characters", Operation::Create,
         kAssociate + "recv\nrecv\n" + createRsp(0, 0x1000, "1." + std::string(64, '2')) +
             closeOrderly(),
         "unusable SOP Instance UID", 0, ""},
        {"SOP Instance UID with a letter", Operation::Create,
         kAssociate + "recv\nrecv\n" + createRsp(0, 0x1000, "1.2.3.A4") + closeOrderly(),
         "\"1.2.3.A4\": it holds characters other than digits and dots", 0, ""},
        {"SOP Instance UID with a leading zero", Operation::Create,
         kAssociate + "recv\nrecv\n" + createRsp(0, 0x1000, "1.02.3") + closeOrderly(),
         "\"1.02.3\": a component starts with a zero", 0, ""},
        {"association answer trickled", Operation::Verify, "recv\ntrickle 100\nac\n",
         "connected, but our association request got no answer within 0.5 s", 0, ""},
        {"C-ECHO response trickled", Operation::Verify,
         kAssociate + "recv\ntrickle 100\n" + send(echoRsp(1, 0)),
         "DIMSE Failed to receive message: no complete C-ECHO response within 0.5 s", 0, ""},
        {"C-FIND response trickled", Operation::Query,
         kAssociate + "recv\nrecv\n" + send(pendingWith(patientIdentifier("Doe^John"))) +
             "trickle 100\n" + send(pendings + final),
         "DIMSE Failed to receive message: no complete C-FIND response within 0.5 s", 1, ""},
        {"C-FIND data set announced, never sent", Operation::Query,
         kAssociate + "recv\nrecv\n" + send(findRsp(1, 0xff00, 0x0001)) + "hold\n",
         "DIMSE Failed to receive message: no complete C-FIND response within 0.5 s", 0,
         "closed by requestor"},
        {"C-ECHO response cut inside its PDU", Operation::Verify,
         kAssociate + "recv\n" + send(echoRsp(1, 0).substr(0, 20)) + "hold\n",
         "DIMSE Failed to receive message: no complete C-ECHO response within 0.5 s", 0,
         "closed by requestor"},
        {"silent MPPS provider", Operation::Create, kAssociate + "recv\nrecv\nhold\n",
         "no response from the MPPS provider within 0.5 s", 0, "closed by requestor"},
        {"N-EVENT-REPORT data set nested too deeply", Operation::Create,
         kAssociate + "recv\nrecv\n" + send(deepEvent) + "hold\n",
         "Peer broke the protocol: incoming message nested deeper than 64 levels of sequences",
         0, "closed by requestor"},
        {"more records than the bound", Operation::Query,
         kAssociate + "recv\nrecv\n" + send(pendings + final) + "drain\n",
         "C-FIND stopped after 3 records, the most one query keeps: narrow the query", 3,
         "drained PDU 0x04\ndrained PDU 0x07"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        {
            wlscu::Limits limits = zwltest::shortLimits();
            limits.maxFindRecords = 3;
            RawPeer peer(row.script, peerTls());
            ASSERT_TRUE(peer.listening());
            StreamCapture cap;
            const auto start = std::chrono::steady_clock::now();
            const OFCondition cond = runAt(row.op, peer.port(), limits);
            EXPECT_LT(secondsSince(start), 10.0);
            EXPECT_TRUE(cond.bad());
            EXPECT_NE(std::string(cond.text()).find(row.text), std::string::npos) << cond.text();
            // Whatever the peer sent, the error stays one line of bounded length.
            EXPECT_EQ(std::string(cond.text()).find('\n'), std::string::npos) << cond.text();
            EXPECT_LT(std::string(cond.text()).size(), 400u) << cond.text();
            if (row.op == Operation::Query) EXPECT_EQ(WLSCU::queryResults.size(), row.records);
            expectIdle();
            EXPECT_TRUE(zwltest::waitForText([&peer] { return peer.output(); }, row.peerSaw))
                << peer.output();
        }
        expectTheNextCommandWorks();
    }
}

namespace {

// Installs a hook for the life of the object and keeps what it was shown.
class RecordingHook {
public:
    explicit RecordingHook(std::function<bool(const wlscu::WaitProgress&)> cancelWhen) {
        wlscu::setWaitHook([this, cancelWhen](const wlscu::WaitProgress& progress) {
            seen.push_back(progress);
            return cancelWhen(progress) ? wlscu::WaitDecision::Cancel
                                        : wlscu::WaitDecision::Continue;
        });
    }
    ~RecordingHook() { wlscu::setWaitHook({}); }
    RecordingHook(const RecordingHook&) = delete;
    RecordingHook& operator=(const RecordingHook&) = delete;

    std::vector<wlscu::WaitProgress> seen;
};

// A peer on the loopback interface that never answers a SYN: its listening
// socket has a backlog of 0 and a connection that nobody accepts already
// fills it, so the kernel drops every further SYN and a connect stays
// pending.
class StalledListener {
public:
    StalledListener() {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (m_listener < 0 ||
            ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) < 0 ||
            ::listen(m_listener, 0) < 0 ||
            getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) < 0)
            return;
        m_filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (m_filler < 0 ||
            ::connect(m_filler, reinterpret_cast<sockaddr*>(&address), sizeof address) < 0)
            return;
        m_port = ntohs(address.sin_port);
    }
    ~StalledListener() {
        if (m_filler >= 0) ::close(m_filler);
        if (m_listener >= 0) ::close(m_listener);
    }
    StalledListener(const StalledListener&) = delete;
    StalledListener& operator=(const StalledListener&) = delete;

    int port() const { return m_port; }
    // The connections the kernel completed: the filler, and any other that
    // got through.
    int completedConnections() const {
        int count = 0;
        for (;;) {
            const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                if (errno == EINTR) continue;
                return count;
            }
            ::close(fd);
            ++count;
        }
    }

private:
    int m_listener = -1;
    int m_filler = -1;
    int m_port = 0;
};

}  // namespace

// The hook is shown what is awaited from whom and how many responses came;
// cancelling a query sends a C-CANCEL, then aborts, and keeps the records.
TEST_P(WaitHook, ShowsTheProgressOfAQueryAndItsCancelEndsIt) {
    const Bytes pending = pendingWith(patientIdentifier("Doe^John"));
    RawPeer peer(kAssociate + "recv\nrecv\n" + send(pending + pending) + "drain\n", peerTls());
    ASSERT_TRUE(peer.listening());
    RecordingHook hook([](const wlscu::WaitProgress& p) { return p.responses >= 2; });
    StreamCapture cap;
    const auto start = std::chrono::steady_clock::now();
    const OFCondition cond = queryAt(peer.port());
    EXPECT_LT(secondsSince(start), 10.0);
    EXPECT_TRUE(cond.bad());
    EXPECT_STREQ(cond.text(), "C-FIND cancelled by the operator");
    EXPECT_EQ(WLSCU::queryResults.size(), 2u);
    expectIdle();
    const auto cancelledAt =
        std::find_if(hook.seen.begin(), hook.seen.end(),
                     [](const wlscu::WaitProgress& p) { return p.responses >= 2; });
    ASSERT_NE(cancelledAt, hook.seen.end());
    const wlscu::WaitProgress& last = *cancelledAt;
    EXPECT_EQ(last.waitingFor, wlscu::Awaiting::FindResponse);
    EXPECT_EQ(last.calledAETitle, "RAWPEER");
    EXPECT_EQ(last.peerHost, "127.0.0.1");
    EXPECT_EQ(last.peerPort, peer.port());
    EXPECT_EQ(last.responses, 2u);
    EXPECT_TRUE(zwltest::waitForText([&peer] { return peer.output(); },
                                     "drained PDU 0x04\ndrained PDU 0x07"))
        << peer.output();
}

// Every other wait ends with an abort at the operator's cancel, wherever
// the exchange stands; the next command works.
TEST_P(WaitHook, ACancelAbortsEveryOtherWait) {
    const struct {
        const char* name;
        Operation op;
        std::string script;
        wlscu::Awaiting waitingFor;
        const char* text;
    } rows[] = {
        {"association", Operation::Verify, "recv\nhold\n", wlscu::Awaiting::Association,
         "association request cancelled by the operator"},
        {"C-ECHO", Operation::Verify, kAssociate + "recv\nhold\n",
         wlscu::Awaiting::EchoResponse, "C-ECHO cancelled by the operator"},
        {"N-CREATE", Operation::Create, kAssociate + "recv\nrecv\nhold\n",
         wlscu::Awaiting::NCreateResponse, "N-CREATE cancelled by the operator"},
    };
    std::ostringstream report;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        {
            RawPeer peer(row.script, peerTls());
            ASSERT_TRUE(peer.listening());
            const wlscu::Awaiting waitingFor = row.waitingFor;
            RecordingHook hook([waitingFor](const wlscu::WaitProgress& p) {
                return p.waitingFor == waitingFor;
            });
            StreamCapture cap;
            const auto start = std::chrono::steady_clock::now();
            const OFCondition cond = runAt(row.op, peer.port());
            EXPECT_LT(secondsSince(start), 5.0);
            EXPECT_NE(std::string(cond.text()).find(row.text), std::string::npos) << cond.text();
            expectIdle();
        }
        expectTheNextCommandWorks();
    }
}

// A connect that the peer never answers ends at the association's
// deadline, or at the operator's cancel long before it; the peer never
// sees a connection.
TEST_P(WaitHook, AConnectThatIsNeverAnsweredEndsAtTheDeadlineOrTheCancel) {
    const struct {
        const char* name;
        Operation op;
        bool cancel;
        std::string text;  // before the peer's port, or all of it
    } rows[] = {
        {"deadline", Operation::Verify, false,
         "no connection within 0.5 s: the host did not answer (switched off, out of reach, "
         "or a firewall drops the connection)"},
        {"Esc", Operation::Create, true, "association request cancelled by the operator"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const StalledListener peer;
        ASSERT_NE(peer.port(), 0) << std::strerror(errno);
        // With the cancel, the real limits stay: only the Esc may end it.
        const wlscu::Limits limits = row.cancel ? wlscu::Limits{} : zwltest::shortLimits();
        RecordingHook hook([&row](const wlscu::WaitProgress& p) {
            return row.cancel && p.waitingFor == wlscu::Awaiting::Association;
        });
        StreamCapture cap;
        const OFCondition cond = runAt(row.op, peer.port(), limits);
        // A host that never took the connection reads differently from a
        // provider that took it and never answered (the trickled answer).
        EXPECT_EQ(cond.text(), row.text);
        EXPECT_EQ(cap.out(), "ASC_requestAssociation() failed\n");
        expectIdle();
        EXPECT_EQ(peer.completedConnections(), 1);
    }
    expectTheNextCommandWorks();
}
