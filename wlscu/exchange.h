// SPDX-License-Identifier: Apache-2.0
// The client's one way of talking to a peer: an association object that owns
// the network, the association and its transport, and one runner that runs a
// whole operation (negotiation, exchange, release) on a helper thread while
// the calling thread waits and calls the waiting hook.
#pragma once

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

// Whether and how the connection is secured: DICOM TLS (the BCP 195
// profile), the peer's certificate verified against the trusted ones, and
// this station's own certificate for the peers that authenticate their
// clients. Off, the connection is plain TCP.
struct TransportSecurity {
    bool enabled = false;
    std::string trustedCertificates;  // a PEM file, or a directory of PEM files
    std::string certificate;          // this station's (PEM), or none
    std::string privateKey;           // its key (PEM), or none
    // How failures name the peer ("the WL SCP"); when empty, by its AE
    // title and address.
    std::string peerName;
    // Optionally, who the peer must be besides holding a trusted
    // certificate: a host name or IP address that its certificate's
    // subjectAltName names, and the SHA-256 fingerprint of its certificate
    // (hexadecimal, colons and case as one likes).
    std::string expectedIdentity;
    std::string pinnedFingerprint;
};

// Who is asked for what, and under which limits and security: the one
// value an association is made from (useGuardedTransport builds the
// transport layer from the whole value).
struct AssociationParameters {
    std::string callingAETitle;
    std::string calledAETitle;
    std::string peerHost;
    int peerPort = 0;
    long maxPDU = kMaxPDU;
    std::string abstractSyntax;
    Limits limits;
    TransportSecurity security;
};

// How the client's texts name the peer of these parameters: the security's
// peer name, or "<called AE title> at <host>:<port>".
std::string peerLabel(const AssociationParameters& parameters);

// The seconds to hand DCMTK as its own limit for a wait of timeoutMs: longer
// than the deadline, so that the deadline decides.
int toolkitSeconds(int timeoutMs);

// The parameters of one operation, under the limits its caller handed in.
AssociationParameters parametersFor(const char* callingAETitle, const char* calledAETitle,
                                    const char* peerHost, int peerPort,
                                    const char* abstractSyntax, const Limits& limits);

// The service an exchange performs, as its texts name it: "C-ECHO" ...
const char* serviceName(Service service);

// How an exchange ended; the one thing that decides how its association
// closes (Exchange::close).
enum class ExchangeOutcome {
    Completed,      // the peer answered (whatever the status): released
    ProtocolFault,  // the peer broke the protocol or a limit: aborted
    Cancelled,      // the operator gave up, or the client's own bound: aborted at once
    DeadlinePassed, // a wait ran out: aborted at once, without a closing wait
    TransportLost,  // the peer aborted or the connection broke: only freed
};

const char* outcomeName(ExchangeOutcome outcome);

// What the caller of an operation may learn besides its condition.
struct ExchangeReport {
    // Nothing when the association was never made.
    ExchangeOutcome outcome = ExchangeOutcome::Completed;
    // The request was handed to the connection (in part at least): a peer
    // may have acted on it although no answer came. Together with an
    // outcome other than Completed, the request's effect is unknown.
    bool requestSent = false;
    bool associated = false;
};

// True when the peer may or may not have carried the request out.
inline bool effectUncertain(const ExchangeReport& report) {
    return report.requestSent && report.outcome != ExchangeOutcome::Completed;
}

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

    // Negotiates the operation's association; WLSCU::net and WLSCU::assoc
    // show it while it is open.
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

// Runs work to its end on the helper thread, calling the waiting hook on
// this thread meanwhile; an association that work leaves open is aborted as
// a protocol fault. The report (when given) tells how the exchange ended.
OFCondition runExchange(const AssociationParameters& parameters, Service service,
                        const std::function<OFCondition(Exchange&)>& work,
                        ExchangeReport* report = nullptr);

// WLSCU::verify and WLSCU::query to the peer of these parameters, under
// their limits and security (the abstract syntax is the operation's own).
OFCondition verify(AssociationParameters parameters);
OFCondition query(DcmDataset* identifier, AssociationParameters parameters);

// WLSCU::createMMPS and WLSCU::updateMMPS, also telling how the exchange
// ended (report may be null): whether the request went out, and whether an
// answer came (see effectUncertain).
OFCondition createStep(DcmDataset* attributeList, const char* callingAETitle,
                       const char* calledAETitle, const char* peerHost, int peerPort,
                       OFString& sopInstanceUid, const Limits& limits,
                       ExchangeReport* report);
OFCondition updateStep(DcmDataset* modificationList, const char* callingAETitle,
                       const char* calledAETitle, const char* peerHost, int peerPort,
                       const char* sopInstanceUid, DcmDataset*& attributeListOut,
                       const Limits& limits, ExchangeReport* report);
// The same to the peer of these parameters.
OFCondition createStep(DcmDataset* attributeList, AssociationParameters parameters,
                       OFString& sopInstanceUid, ExchangeReport* report);
OFCondition updateStep(DcmDataset* modificationList, AssociationParameters parameters,
                       const char* sopInstanceUid, DcmDataset*& attributeListOut,
                       ExchangeReport* report);

}  // namespace wlscu
