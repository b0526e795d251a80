// The network client against a peer that breaks the protocol on purpose:
// every case must end in a failure condition (or the documented success),
// without a crash, and leave no association or network behind, so that the
// next command starts from a clean client.
#include "capture.h"
#include "pdu.h"
#include "rawpeer.h"
#include "wlscu.h"

#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmnet/cond.h"
#include "dcmtk/dcmnet/diutil.h"

#include <gtest/gtest.h>

using namespace rawpdu;
using zwltest::RawPeer;
using zwltest::StreamCapture;

namespace {

const std::string kAssociate = "recv\nac\n";
std::string send(const Bytes& bytes) { return "send " + toHex(bytes) + "\n"; }
// After the broken step the peer answers whatever closing PDU comes, so
// that only the limit under test takes time.
std::string closeOrderly() { return "recv\n" + send(releaseRp()) + "drain\n"; }

// Nothing of an association may outlive the operation that opened it.
void expectClientIdle() {
    EXPECT_EQ(WLSCU::assoc, nullptr);
    EXPECT_EQ(WLSCU::net, nullptr);
}

OFCondition verifyAt(int port) {
    return WLSCU::verify("DUZAZURORU", "RAWPEER", "127.0.0.1", port);
}

OFCondition queryAt(int port) {
    DcmDataset identifier;
    identifier.insertEmptyElement(DCM_PatientName);
    return WLSCU::query(&identifier, "DUZAZURORU", "RAWPEER", "127.0.0.1", port);
}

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
    bool good;
};

}  // namespace

TEST(HostilePeer, ConnectionRefused) {
    const int port = zwltest::freePort();
    StreamCapture cap;
    EXPECT_TRUE(verifyAt(port).bad());
    EXPECT_EQ(cap.out(), "ASC_requestAssociation() failed\n");
    expectClientIdle();
}

TEST(HostilePeer, EveryRejectionIsReportedWithItsResultSourceAndReason) {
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
        RawPeer peer("recv\n" + send(associateRj(r.result, r.source, r.reason)));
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
        expectClientIdle();
    }
}

TEST(HostilePeer, AcceptanceWithoutAnUsableContextFails) {
    const char* const answers[] = {"refuse\n", "ac 3\n"};
    for (const char* answer : answers) {
        SCOPED_TRACE(answer);
        RawPeer peer(std::string("recv\n") + answer + "drain\n");
        ASSERT_TRUE(peer.listening());
        StreamCapture cap;
        const OFCondition cond = verifyAt(peer.port());
        EXPECT_TRUE(cond.bad());
        expectClientIdle();
    }
}

TEST(HostilePeer, BrokenAnswersToAnEchoFailTheVerification) {
    Bytes truncated = echoRsp(1, 0);
    truncated.resize(truncated.size() / 2);
    Bytes pdvBeyondPdu = header(0x04, 12);
    pdvBeyondPdu += Bytes("\x00\x00\x00\x64\x01\x03", 6) + Bytes(6, '\0');
    const Case cases[] = {
        {"abort right after the request", send(abortPdu()) + "drain\n", false},
        {"partial header, then silence (10 s)", send(Bytes("\x04\x00\x00", 3)) + closeOrderly(), false},
        {"closed in the middle of a PDU", send(truncated) + "close\n", false},
        {"unknown PDU type", send(header(0x09, 4) + Bytes(4, '\0')) + closeOrderly(), false},
        {"PDV length beyond the PDU", send(pdvBeyondPdu) + closeOrderly(), false},
        {"wrong message ID being responded to", send(echoRsp(7, 0)) + closeOrderly(), false},
        {"a request instead of the response",
         send(pdata(Command(0x0030).ui(0x0002, "1.2.840.10008.1.1").us(0x0110, 1).us(0x0800, 0x0101).encode(), true)) +
             closeOrderly(),
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawPeer peer(kAssociate + "recv\n" + c.script);
        ASSERT_TRUE(peer.listening());
        StreamCapture cap;
        const OFCondition cond = verifyAt(peer.port());
        EXPECT_EQ(cond.good(), c.good) << cond.text();
        EXPECT_NE(cap.err().find("ERROR: Echo Failed: "), std::string::npos) << cap.err();
        expectClientIdle();
    }
}

TEST(HostilePeer, BrokenResponsesToAQueryFailItAndKeepWhatArrivedBefore) {
    Bytes truncatedIdentifier = patientIdentifier("Doe^John");
    truncatedIdentifier.resize(truncatedIdentifier.size() - 5);
    struct QueryCase {
        const char* name;
        std::string script;
        size_t records;
    };
    const Bytes pending = pendingWith(patientIdentifier("Doe^John"));
    const QueryCase cases[] = {
        {"abort right after the request", send(abortPdu()), 0},
        {"abort after two pending responses", send(pending + pending + abortPdu()), 2},
        {"connection closed after a response header",
         send(pending + findRsp(1, 0xff00, 0x0001).substr(0, 8)) + "close\n", 1},
        {"partial header, then silence (20 s)", send(pending + Bytes("\x04\x00", 2)), 1},
        {"pending response announcing no identifier",
         send(pending + findRsp(1, 0xff00, 0x0101) + findRsp(1, 0, 0x0101)), 1},
        {"truncated data set", send(findRsp(1, 0xff00, 0x0001) + pdata(truncatedIdentifier, false) +
                                    findRsp(1, 0, 0x0101)),
         0},
        {"wrong message ID being responded to", send(pending + findRsp(9, 0, 0x0101)), 1},
        {"message larger than the client accepts",
         send(findRsp(1, 0xff00, 0x0001) + pdata(Bytes(1024 * 1024 + 16, '\0'), false)), 0},
        {"P-DATA-TF larger than the client offered",
         send(findRsp(1, 0xff00, 0x0001) + pdata(patientIdentifier("Doe^John") + Bytes(20000, '\0'), false, 40000)),
         0},
    };
    for (const QueryCase& c : cases) {
        SCOPED_TRACE(c.name);
        RawPeer peer(kAssociate + "recv\nrecv\n" + c.script + closeOrderly());
        ASSERT_TRUE(peer.listening());
        StreamCapture cap;
        const OFCondition cond = queryAt(peer.port());
        EXPECT_TRUE(cond.bad());
        EXPECT_EQ(WLSCU::queryResults.size(), c.records);
        expectClientIdle();
    }
}

// The client gives a silent peer a bounded time to answer its closing
// handshake, then drops the connection; the exchange itself had worked.
TEST(HostilePeer, APeerThatNeverAnswersTheReleaseIsLeftBehind) {
    RawPeer peer(kAssociate + "recv\n" + send(echoRsp(1, 0)) + "hold\n");
    ASSERT_TRUE(peer.listening());
    StreamCapture cap;
    const OFCondition cond = verifyAt(peer.port());
    EXPECT_TRUE(cond.good()) << cond.text();
    EXPECT_EQ(cap.out(), "INFO: Received Echo Response (Success)\n");
    expectClientIdle();
    peer.stop();
    EXPECT_NE(peer.output().find("drained PDU 0x05"), std::string::npos) << peer.output();
}
