// SPDX-License-Identifier: Apache-2.0
// The machinery behind the client's operations (client.h): an association
// object that owns the network, the association and its transport, and one
// runner that runs a whole operation (negotiation, exchange, release) on a
// helper thread while the calling thread waits and calls the waiting hook.
#pragma once

#include "client.h"
#include "dimsestatus.h"
#include "guardedtransport.h"
#include "nesting.h"
#include "pduscanner.h"
#include "wlscu.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

namespace wlscu {

// The seconds to hand DCMTK as its own limit for a wait of timeoutMs: longer
// than the deadline, so that the deadline decides.
int toolkitSeconds(int timeoutMs);

// What the connection of an association waits under: the total deadline of
// the awaited message, the operator's cancel and the client's own stop (the
// record bound), and the progress that the hook is shown. The exchange's
// thread arms it and waits under it; any thread may cancel it and read the
// progress. It follows the scanner of the incoming stream too.
class WaitControl : public PduObserver {
public:
    enum class Result { Ready, TimedOut, Interrupted };

    // The next wait is for `what`, at most timeoutMs from now in total.
    void expect(Awaiting what, int timeoutMs);
    // Waits until fd can be read (or written), the deadline passes, the
    // exchange is interrupted, or limitMs (negative: no limit) pass; the
    // last counts as a time-out too. The socket is looked at at least once,
    // also when the deadline has passed already.
    Result waitReadable(int fd, int limitMs) { return waitFor(fd, false, limitMs); }
    Result waitWritable(int fd) { return waitFor(fd, true, -1); }

    void cancel() { m_cancelled = true; }
    void stop() { m_stopped = true; }
    // After an interruption: later waits only end at their deadline, so
    // that the closing handshakes can run.
    void settle() { m_settled = true; }

    bool cancelled() const { return m_cancelled; }
    bool stopped() const { return m_stopped; }
    bool expired() const { return m_expired; }
    int expectedMs() const { return m_timeoutMs; }

    // What the transport needs to follow incoming data sets, and the limit
    // it saw the peer break (empty: none).
    void setDataSetEncoding(Encoding encoding) { m_encoding = encoding; }
    Encoding dataSetEncoding() const override { return m_encoding; }
    void brokeProtocol(const std::string& what) override { m_violation = what; }
    const std::string& violation() const { return m_violation; }
    // The peer aborted the association, or the connection was closed or
    // broke under a read or write: nothing more can pass.
    void peerAborted() override { transportLost(); }
    void transportLost() { m_transportLost = true; }
    bool lostTransport() const { return m_transportLost; }
    // Why the peer rejected the association, in DCMTK's words (empty: it
    // did not).
    void rejected(const std::string& reason) { m_rejectionReason = reason; }
    const std::string& rejectionReason() const { return m_rejectionReason; }
    // Why the secure connection could not be made, in the operator's words
    // (empty: it was, or none was asked for).
    void securityFailed(const std::string& why) { m_securityFailure = why; }
    const std::string& securityFailure() const { return m_securityFailure; }
    // Whether the last wait that ran out stopped inside a PDU or message,
    // and whether anything arrived since the wait was armed: either way the
    // peer stopped in the middle of what it sent.
    void timedOutInMessage(bool inMessage) { m_inMessage = inMessage; }
    void received() { m_heard = true; }
    bool stoppedInMessage() const { return m_inMessage || m_heard; }

    // The name service had not answered for the peer's host name when the
    // wait ended: neither the host nor the network was asked yet.
    void lookupUnanswered() { m_lookupUnanswered = true; }
    bool lookupWasUnanswered() const { return m_lookupUnanswered; }

    // The TCP connection to the peer is up.
    void connectionMade() { m_connected = true; }
    bool connected() const { return m_connected; }

    // The request is being handed to the connection.
    void requestSent() { m_requestSent = true; }
    bool wasRequestSent() const { return m_requestSent; }

    Awaiting waitingFor() const { return m_waitingFor; }
    std::size_t responses() const { return m_responses; }
    void countResponse() { ++m_responses; }

private:
    Result waitFor(int fd, bool writable, int limitMs);
    bool interrupted() const { return !m_settled && (m_cancelled || m_stopped); }

    std::atomic<bool> m_cancelled{false};
    std::atomic<bool> m_stopped{false};
    std::atomic<Awaiting> m_waitingFor{Awaiting::Association};
    std::atomic<std::size_t> m_responses{0};
    std::atomic<bool> m_connected{false};
    // Only the exchange's thread touches these.
    Encoding m_encoding = Encoding::ImplicitLittle;
    std::string m_violation;
    std::string m_securityFailure;
    std::string m_rejectionReason;
    bool m_transportLost = false;
    bool m_lookupUnanswered = false;
    bool m_settled = false;
    bool m_expired = false;
    bool m_inMessage = false;
    bool m_heard = false;
    bool m_requestSent = false;
    int m_timeoutMs = -1;
    std::chrono::steady_clock::time_point m_deadline{};
};

// One negotiated association; aborted when it goes without a release.
class Association {
public:
    // Negotiates with the peer; on failure writes today's diagnostics,
    // returns the condition and leaves `out` empty.
    static OFCondition negotiate(const AssociationParameters& parameters,
                                 std::shared_ptr<WaitControl> waits,
                                 std::unique_ptr<Association>& out);
    ~Association();
    Association(const Association&) = delete;
    Association& operator=(const Association&) = delete;

    // A-RELEASE, waiting closingMs for the answer; whatever the answer, the
    // association and network are gone.
    OFCondition release();
    // A-ABORT (when anything is held) and everything freed, waiting at most
    // closingWaitMs for the peer to close (0: not at all).
    void abort(int closingWaitMs);

    T_ASC_Network* network() const { return m_net; }
    T_ASC_Association* handle() const { return m_assoc; }
    WaitControl& waits() const { return *m_waits; }
    const Limits& limits() const { return m_limits; }
    const Timeouts& timeouts() const { return m_limits.timeouts; }

private:
    explicit Association(std::shared_ptr<WaitControl> waits) : m_waits(std::move(waits)) {}

    std::shared_ptr<WaitControl> m_waits;  // outlives the transport that uses it
    ClientConnection m_connection;         // so does this
    Limits m_limits;
    T_ASC_Network* m_net = nullptr;
    T_ASC_Association* m_assoc = nullptr;
};

// The association of WLSCU's own negotiateAssociation and
// releaseAssociation (nullptr when none); the request builders of WLSCU
// (createRQ, setRQ, getRQ, sendNRequest) work on it. The operations never
// do: each is handed its own.
Association* heldAssociation();

// One operation of WLSCU as the runner gives it to its work: its
// parameters, its association and the one way it ends.
class Exchange {
public:
    Exchange(AssociationParameters parameters, Service service);
    ~Exchange();
    Exchange(const Exchange&) = delete;
    Exchange& operator=(const Exchange&) = delete;

    const AssociationParameters& parameters() const { return m_parameters; }
    const Limits& limits() const { return m_parameters.limits; }
    const Timeouts& timeouts() const { return m_parameters.limits.timeouts; }
    WaitControl& waits() const { return *m_waits; }
    Service service() const { return m_service; }

    // Negotiates the operation's association. It is the exchange's own:
    // WLSCU::net and WLSCU::assoc show only what WLSCU's own
    // negotiateAssociation holds.
    OFCondition open();
    // The open association (only after a good open() and before close()).
    Association& association() const { return *m_association; }
    bool isOpen() const { return m_association != nullptr; }

    // Arms the deadline of the next awaited message; the seconds to hand
    // DCMTK as its own (longer) limit.
    int expect(Awaiting what, int timeoutMs) const;
    // What a failed DIMSE call becomes: the operator's cancel, a broken
    // limit and a wait that ran out get conditions of their own.
    OFCondition condition(const OFCondition& cond) const;
    // How the exchange ended, from the condition of its DIMSE calls and
    // what the waits saw.
    ExchangeOutcome outcome(const OFCondition& cond) const;
    // The one close policy: released after a completed exchange, aborted
    // after anything else (at once after a cancel or a passed deadline,
    // after a closing wait for a peer that broke the protocol), only freed
    // after the transport was lost. The release's condition (good after an
    // abort). Closing twice does nothing.
    OFCondition close(ExchangeOutcome outcome);

    ExchangeReport report() const;

private:
    AssociationParameters m_parameters;
    Service m_service;
    std::shared_ptr<WaitControl> m_waits;
    std::unique_ptr<Association> m_association;
    bool m_associated = false;
    bool m_closed = false;
    ExchangeOutcome m_outcome = ExchangeOutcome::Completed;
};

// The query of queryWorklist and query, its records appended to `records`.
OFCondition queryInto(DcmDataset* identifier, AssociationParameters parameters,
                      OFVector<WLSCU::rpResults>& records, ExchangeReport* report = nullptr);

// Runs work to its end on the helper thread, calling the waiting hook on
// this thread meanwhile; an association that work leaves open is aborted as
// a protocol fault. The report (when given) tells how the exchange ended.
OFCondition runExchange(const AssociationParameters& parameters, Service service,
                        const std::function<OFCondition(Exchange&)>& work,
                        ExchangeReport* report = nullptr);

}  // namespace wlscu
