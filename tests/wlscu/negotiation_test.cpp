// SPDX-License-Identifier: Apache-2.0
// Opening and closing associations against the project's scriptable peer.
#include "capture.h"
#include "environment.h"
#include "process.h"
#include "worklist.h"
#include "wlscu.h"

#include "dcmtk/dcmnet/cond.h"
#include "dcmtk/ofstd/ofstd.h"

#include <gtest/gtest.h>

#include <string>

using zwltest::expectIdle;
using zwltest::ScriptedPeer;
using zwltest::StreamCapture;

namespace {

// Fixes the calling title, the PDU size and the SOP class, so that a test names just what it
// varies. On success the association stays open in WLSCU::assoc until the test releases it or a
// later call aborts it.
OFCondition negotiate(int port, const char* host = "127.0.0.1",
                      const char* calledAE = "OFFIS") {
    return WLSCU::negotiateAssociation("DUZAZURORU", calledAE, host, port,
                                       wlscu::kMaxPDU,
                                       wlscu::kVerificationSopClass);
}

}  // namespace

TEST(Negotiation, PeerNotListening) {
    StreamCapture cap;
    const OFCondition cond = negotiate(zwltest::freePort());
    // Condition codes are unique only within a module, so the module is compared as well.
    EXPECT_EQ(cond.module(), OFM_dcmnet);
    EXPECT_EQ(cond.code(), DULC_TCPINITERROR) << cond.text();
    EXPECT_EQ(cap.out(), "ASC_requestAssociation() failed\n");
    EXPECT_EQ(cap.err(), "");
    expectIdle();
}

// A host name far longer than the called presentation address may be is
// cut, not written past the buffer; the request then simply fails.
TEST(Negotiation, OverlongHostNameIsCut) {
    const std::string host(600, 'h');
    StreamCapture cap;
    const OFCondition cond = negotiate(11114, host.c_str());
    EXPECT_TRUE(cond.bad());
    EXPECT_EQ(cap.out(), "ASC_requestAssociation() failed\n");
    expectIdle();
}

TEST(Negotiation, AddressesAndThreeTransferSyntaxesImplicitFirst) {
    ScriptedPeer peer;
    ASSERT_TRUE(peer.start());
    StreamCapture cap;
    // Connects by name instead of by address, to show that the called presentation address keeps
    // the host as it was given.
    ASSERT_TRUE(negotiate(peer.port(), "localhost").good());
    ASSERT_NE(WLSCU::assoc, nullptr);
    char calling[300], called[300];
    ASC_getPresentationAddresses(WLSCU::assoc->params, calling, sizeof calling,
                                 called, sizeof called);
    EXPECT_EQ(std::string(called), "localhost:" + std::to_string(peer.port()));
    EXPECT_EQ(std::string(calling), OFStandard::getHostName().c_str());
    EXPECT_EQ(ASC_countAcceptedPresentationContexts(WLSCU::assoc->params), 1);
    T_ASC_PresentationContext pc;
    // The single context proposed has ID 1; 1.2.840.10008.1.2 is implicit little endian, the first
    // of the three syntaxes offered.
    ASSERT_TRUE(ASC_findAcceptedPresentationContext(WLSCU::assoc->params, 1, &pc).good());
    EXPECT_STREQ(pc.acceptedTransferSyntax, "1.2.840.10008.1.2");

    EXPECT_TRUE(WLSCU::releaseAssociation().good());
    expectIdle();
    // The peer writes its log on its own time, so the test waits for the last line before it
    // compares the whole text.
    ASSERT_TRUE(peer.waitFor("A-RELEASE\n"));
    EXPECT_EQ(peer.output(),
              "zwl-wlpeer listening on 127.0.0.1:" + std::to_string(peer.port()) +
                  "\n"
                  "A-ASSOCIATE-RQ calling DUZAZURORU called OFFIS\n"
                  "context 1 1.2.840.10008.1.1: 1.2.840.10008.1.2 "
                  "1.2.840.10008.1.2.1 1.2.840.10008.1.2.2 -> accepted "
                  "1.2.840.10008.1.2\n"
                  "A-ASSOCIATE-AC\n"
                  "A-RELEASE\n");
    EXPECT_EQ(cap.out(), "");
    EXPECT_EQ(cap.err(), "");
}

TEST(Negotiation, RefusedContextIsLoggedAndFreed) {
    ScriptedPeer peer;
    // The peer accepts the association but not the context in it, so a connection exists that the
    // failing call has to close itself.
    ASSERT_TRUE(peer.start({"--refuse-context"}));
    StreamCapture cap;
    const OFCondition cond = negotiate(peer.port());
    EXPECT_EQ(cond, NET_EC_NoAcceptablePresentationContexts);
    // The reason goes to the log on stderr, while a failed connection is reported on stdout.
    EXPECT_EQ(cap.err(), "E: No Acceptable Presentation Contexts\n");
    EXPECT_EQ(cap.out(), "");
    expectIdle();
    // What the failed negotiation held is gone: the peer sees the end.
    EXPECT_TRUE(peer.waitFor("A-ABORT from peer\n"));
}

// An association that an earlier operation left open is aborted when the
// next one is negotiated.
TEST(Negotiation, LeftOpenAssociationIsAbortedByTheNext) {
    ScriptedPeer peer;
    ASSERT_TRUE(peer.start());
    ASSERT_TRUE(negotiate(peer.port()).good());
    // The second call finds WLSCU::assoc still set. It must end that association before it stores
    // its own, or nobody could close the first one any more.
    ASSERT_TRUE(negotiate(peer.port()).good());
    EXPECT_TRUE(peer.waitFor("A-ABORT from peer\n"));
    // Ends the second association; the peer has already seen the first one end by abort.
    EXPECT_TRUE(WLSCU::releaseAssociation().good());
    EXPECT_TRUE(peer.waitFor("A-RELEASE\n"));
    expectIdle();
}

// An operation has its own association; one left open before it is
// aborted first, so that the process never holds two.
TEST(Negotiation, AnOperationAbortsAnAssociationLeftOpen) {
    ScriptedPeer peer;
    ASSERT_TRUE(peer.start());
    ASSERT_TRUE(negotiate(peer.port()).good());
    StreamCapture cap;
    // verify negotiates and releases its own association, so the peer logs an abort for the old
    // one and then a release for the new one.
    EXPECT_TRUE(WLSCU::verify("DUZAZURORU", "OFFIS", "127.0.0.1", peer.port()).good());
    EXPECT_TRUE(peer.waitFor("A-ABORT from peer\n"));
    EXPECT_TRUE(peer.waitFor("A-RELEASE\n"));
    // Nothing is open by now, and releasing nothing still succeeds.
    EXPECT_TRUE(WLSCU::releaseAssociation().good());
    expectIdle();
}

TEST(Negotiation, ReleaseWithoutAssociationTouchesNothing) {
    // At this level the call leaves a trace line, which proves that it ran although it had nothing
    // to release.
    zwltest::setDcmtkLogLevel("TRACE");
    StreamCapture cap;
    EXPECT_TRUE(WLSCU::releaseAssociation().good());
    expectIdle();
    EXPECT_EQ(cap.out(), "");
    EXPECT_EQ(cap.err(), "T: releaseAssociation681\n");
}
