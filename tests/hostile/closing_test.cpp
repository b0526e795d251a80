// SPDX-License-Identifier: Apache-2.0
// How every operation ends its association: one policy, decided by how
// the exchange ended, whatever the operation. The raw peer reports what it
// saw after the request; the MPPS operations also tell their caller
// whether the request went out (its effect is then uncertain unless the
// exchange completed).
#include "capture.h"
#include "environment.h"
#include "exchange.h"
#include "pdu.h"
#include "rawpeer.h"
#include "transport.h"
#include "wlscu.h"

#include "dcmtk/dcmdata/dcdeftag.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

using namespace rawpdu;
using wlscu::ExchangeOutcome;
using zwltest::expectIdle;
using zwltest::RawPeer;
using zwltest::StreamCapture;

namespace {

std::string send(const Bytes& bytes) { return "send " + toHex(bytes) + "\n"; }

const std::string kAssociate = "recv\nac\n";

enum class Operation { Verify, Query, Create, Update, Get };

struct OperationCase {
    const char* name;
    Operation op;
    std::string request;   // the script steps that read the request
    Bytes response;        // a good answer
    Bytes wrongResponse;   // a response of another command
    wlscu::Awaiting awaited;
};

Bytes nResponse(uint16_t commandField) {
    return pdata(Command(commandField)
                     .ui(0x0002, wlscu::kMppsSopClass)
                     .us(0x0120, 1)
                     .us(0x0800, 0x0101)
                     .us(0x0900, 0)
                     .encode(),
                 true);
}

std::vector<OperationCase> operations() {
    const Bytes nDeleteRsp = nResponse(0x8150);
    return {
        {"C-ECHO", Operation::Verify, "recv\n", echoRsp(1, 0), findRsp(1, 0, 0x0101),
         wlscu::Awaiting::EchoResponse},
        {"C-FIND", Operation::Query, "recv\nrecv\n", findRsp(1, 0, 0x0101), echoRsp(1, 0),
         wlscu::Awaiting::FindResponse},
        {"N-CREATE", Operation::Create, "recv\nrecv\n", nResponse(0x8140), nDeleteRsp,
         wlscu::Awaiting::NCreateResponse},
        {"N-SET", Operation::Update, "recv\nrecv\n", nResponse(0x8120), nDeleteRsp,
         wlscu::Awaiting::NSetResponse},
        {"N-GET", Operation::Get, "recv\n", nResponse(0x8110), nDeleteRsp,
         wlscu::Awaiting::NGetResponse},
    };
}

const char* const kCalling = "DUZAZURORU";
const char* const kCalled = "RAWPEER";
const char* const kStep = "1.2.826.0.1.3680043.9.7777.2";

// Runs one operation under these limits; the MPPS steps fill report.
OFCondition runAt(Operation op, int port, wlscu::ExchangeReport& report,
                  const wlscu::Limits& limits, DcmDataset* attributes = nullptr) {
    DcmDataset fallback;
    fallback.putAndInsertString(DCM_PerformedProcedureStepStatus, "IN PROGRESS");
    DcmDataset* const data = attributes != nullptr ? attributes : &fallback;
    switch (op) {
    case Operation::Verify:
        return WLSCU::verify(kCalling, kCalled, "127.0.0.1", port, limits);
    case Operation::Query: {
        DcmDataset identifier;
        identifier.insertEmptyElement(DCM_PatientName);
        return WLSCU::query(&identifier, kCalling, kCalled, "127.0.0.1", port, limits);
    }
    case Operation::Create: {
        OFString uid = kStep;
        return wlscu::createStep(data, kCalling, kCalled, "127.0.0.1", port, uid, limits,
                                 &report);
    }
    case Operation::Update: {
        DcmDataset* returned = nullptr;
        const OFCondition cond = wlscu::updateStep(data, kCalling, kCalled, "127.0.0.1", port,
                                                   kStep, returned, limits, &report);
        delete returned;
        return cond;
    }
    case Operation::Get: {
        DcmDataset* returned = nullptr;
        const OFCondition cond =
            WLSCU::getMMPS(kCalling, kCalled, "127.0.0.1", port, kStep, returned, limits);
        delete returned;
        return cond;
    }
    }
    return EC_IllegalCall;
}

bool reportsOutcome(Operation op) { return op == Operation::Create || op == Operation::Update; }

// Cancels once the operation waits for `awaited`, when armed.
class CancellingHook {
public:
    CancellingHook(bool armed, wlscu::Awaiting awaited) {
        if (armed)
            wlscu::setWaitHook([awaited](const wlscu::WaitProgress& p) {
                return p.waitingFor == awaited ? wlscu::WaitDecision::Cancel
                                               : wlscu::WaitDecision::Continue;
            });
    }
    ~CancellingHook() { wlscu::setWaitHook({}); }
    CancellingHook(const CancellingHook&) = delete;
    CancellingHook& operator=(const CancellingHook&) = delete;
};

}  // namespace

// Every operation against every way its exchange can end: a completed
// exchange is released, every other one aborted, and one whose peer is
// gone is only freed; nothing stays behind.
TEST(ClosePolicy, EveryOperationEndsTheSameWayForEachOutcome) {
    // What the peer does once it has read the request, and the step after
    // which it reports what the client sent next.
    const std::string closing = "recv\n" + send(releaseRp()) + "drain\n";
    const struct {
        ExchangeOutcome outcome;
        bool cancel;
        bool good;
        const char* peerSaw;
    } faults[] = {
        {ExchangeOutcome::Completed, false, true, "recv PDU 0x05"},
        {ExchangeOutcome::ProtocolFault, false, false, "PDU 0x07"},
        // A query sends its C-CANCEL first.
        {ExchangeOutcome::Cancelled, true, false, "PDU 0x07"},
        {ExchangeOutcome::DeadlinePassed, false, false, "PDU 0x07"},
        {ExchangeOutcome::TransportLost, false, false, "recv: connection closed"},
    };
    for (const OperationCase& op : operations()) {
        for (const auto& fault : faults) {
            SCOPED_TRACE(std::string(op.name) + ", " + wlscu::outcomeName(fault.outcome));
            std::string script = kAssociate + op.request;
            switch (fault.outcome) {
            case ExchangeOutcome::Completed:
                script += send(op.response) + closing;
                break;
            case ExchangeOutcome::ProtocolFault:
                script += send(op.wrongResponse) + closing;
                break;
            case ExchangeOutcome::Cancelled:
            case ExchangeOutcome::DeadlinePassed:
                script += closing;
                break;
            case ExchangeOutcome::TransportLost:
                script += send(abortPdu()) + "recv\n";
                break;
            }
            RawPeer peer(script);
            ASSERT_TRUE(peer.listening());
            const CancellingHook hook(fault.cancel, op.awaited);
            StreamCapture cap;
            wlscu::ExchangeReport report;
            const OFCondition cond = runAt(op.op, peer.port(), report, zwltest::shortLimits());
            EXPECT_EQ(cond.good(), fault.good) << cond.text();
            expectIdle();
            EXPECT_TRUE(zwltest::waitForText([&peer] { return peer.output(); }, fault.peerSaw))
                << peer.output();
            if (fault.outcome != ExchangeOutcome::Completed)
                EXPECT_EQ(peer.output().find("PDU 0x05"), std::string::npos) << peer.output();
            if (reportsOutcome(op.op)) {
                EXPECT_EQ(report.outcome, fault.outcome);
                EXPECT_TRUE(report.requestSent);
                EXPECT_EQ(wlscu::effectUncertain(report),
                          fault.outcome != ExchangeOutcome::Completed);
            }
        }
    }
}

// An MPPS step whose association was never made did not reach the
// provider: its caller may try again without doubt.
TEST(ClosePolicy, AStepThatWasNeverSentIsCertain) {
    RawPeer peer("recv\n" + send(associateRj(1, 1, 3)));
    ASSERT_TRUE(peer.listening());
    StreamCapture cap;
    wlscu::ExchangeReport report;
    EXPECT_TRUE(runAt(Operation::Create, peer.port(), report, wlscu::Limits{}).bad());
    EXPECT_EQ(report.rejectionReason, "Calling AE Title Not Recognized");
    EXPECT_FALSE(report.associated);
    EXPECT_FALSE(report.requestSent);
    EXPECT_FALSE(wlscu::effectUncertain(report));
}

namespace {

// An N-EVENT-REPORT with its Message ID.
Bytes eventReport(uint16_t messageId) {
    return pdata(Command(0x0100)
                     .ui(0x0002, wlscu::kMppsSopClass)
                     .us(0x0110, messageId)
                     .us(0x0800, 0x0101)
                     .ui(0x1000, "1.2.3.4")
                     .us(0x1002, 1)
                     .encode(),
                 true);
}

// An N-CREATE attribute list far larger than the socket buffers take.
std::unique_ptr<DcmDataset> hugeAttributes() {
    auto ds = std::make_unique<DcmDataset>();
    ds->putAndInsertString(DCM_PerformedProcedureStepStatus, "IN PROGRESS");
    const std::vector<Uint8> filler(std::size_t{64} << 20, 'x');
    ds->putAndInsertUint8Array(DcmTag(0x0011, 0x1010, EVR_OB), filler.data(),
                               static_cast<unsigned long>(filler.size()));
    return ds;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The bounds on what a provider sends and on how slowly it reads hold over
// TLS as over TCP.
class StepCase : public zwltest::OverTransport {
protected:
    OFCondition createAt(int port, wlscu::ExchangeReport& report, const wlscu::Limits& limits,
                         DcmDataset* attributes = nullptr) const {
        DcmDataset fallback;
        fallback.putAndInsertString(DCM_PerformedProcedureStepStatus, "IN PROGRESS");
        OFString uid = kStep;
        return wlscu::createStep(attributes != nullptr ? attributes : &fallback,
                                 rawPeerAt(port, limits), uid, &report);
    }
};

}  // namespace

class EventReports : public StepCase {};
class SlowReader : public StepCase {};
ZWL_OVER_EVERY_TRANSPORT(EventReports);
ZWL_OVER_EVERY_TRANSPORT(SlowReader);

// A provider that slips more event reports before its response than the
// client answers per request breaks the protocol; up to the bound they are
// answered and the response still counts.
TEST_P(EventReports, AreAnsweredUpToTheBoundAndAFloodIsAProtocolFault) {
    const struct {
        const char* name;
        int events;
        bool good;
        const char* text;
    } rows[] = {
        {"at the bound", 3, true, "Normal"},
        {"past the bound", 4, false,
         "Peer broke the protocol: more than 3 N-EVENT-REPORTs before the N-CREATE response"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Bytes events;
        for (int i = 0; i < row.events; ++i) events += eventReport(static_cast<uint16_t>(i + 1));
        // The answers to the events the client takes, then what ends it.
        RawPeer peer(kAssociate + "recv\nrecv\n" + send(events + nResponse(0x8140)) +
                     "recv\nrecv\nrecv\n" + "recv\n" + send(releaseRp()) + "drain\n",
                     peerTls());
        ASSERT_TRUE(peer.listening());
        wlscu::Limits limits = zwltest::shortLimits();
        limits.maxEventReports = 3;
        StreamCapture cap;
        wlscu::ExchangeReport report;
        const OFCondition cond = createAt(peer.port(), report, limits);
        EXPECT_EQ(cond.good(), row.good) << cond.text();
        EXPECT_STREQ(cond.text(), row.text);
        EXPECT_EQ(report.outcome,
                  row.good ? ExchangeOutcome::Completed : ExchangeOutcome::ProtocolFault);
        expectIdle();
        EXPECT_TRUE(zwltest::waitForText([&peer] { return peer.output(); },
                                         row.good ? "recv PDU 0x05" : "recv PDU 0x07"))
            << peer.output();
    }
}

// A provider that reads nothing holds the client's writes no longer than
// the deadline of the request, or than the operator's Esc; either way the
// step may have reached it. The association (a TLS handshake included) is
// made under the real limits, however long a busy machine takes for it:
// only the request's own deadline is short, and the time is taken from the
// moment the request is on its way.
TEST_P(SlowReader, AWriteEndsAtTheDeadlineOrAtTheCancel) {
    const std::unique_ptr<DcmDataset> attributes = hugeAttributes();
    const struct {
        const char* name;
        bool cancel;
        ExchangeOutcome outcome;
        const char* text;
    } rows[] = {
        {"deadline", false, ExchangeOutcome::DeadlinePassed,
         "no response from the MPPS provider within 0.5 s"},
        {"Esc", true, ExchangeOutcome::Cancelled, "N-CREATE cancelled by the operator"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        RawPeer peer(kAssociate + "sleep 60000\nhold\n", peerTls());
        ASSERT_TRUE(peer.listening());
        // With the cancel, the real limits stay: only the Esc may end it.
        wlscu::Limits limits;
        if (!row.cancel) limits.timeouts.nResponseMs = 500;
        // When the request went out; the cancel, when armed, comes then.
        std::chrono::steady_clock::time_point requested{};
        wlscu::setWaitHook([&](const wlscu::WaitProgress& p) {
            if (p.waitingFor != wlscu::Awaiting::NCreateResponse) return wlscu::WaitDecision::Continue;
            if (requested == std::chrono::steady_clock::time_point{})
                requested = std::chrono::steady_clock::now();
            return row.cancel ? wlscu::WaitDecision::Cancel : wlscu::WaitDecision::Continue;
        });
        StreamCapture cap;
        wlscu::ExchangeReport report;
        const auto start = std::chrono::steady_clock::now();
        const OFCondition cond = createAt(peer.port(), report, limits, attributes.get());
        wlscu::setWaitHook({});
        // The peer sleeps far longer: the write did not wait for it. (A
        // hook held off past the whole wait leaves only the start.)
        EXPECT_LT(secondsSince(requested != decltype(requested){} ? requested : start), 30.0);
        EXPECT_STREQ(cond.text(), row.text);
        EXPECT_EQ(report.outcome, row.outcome);
        EXPECT_TRUE(wlscu::effectUncertain(report));
        expectIdle();
    }
}
