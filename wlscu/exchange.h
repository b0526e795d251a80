// The client's one way of talking to a peer: an association object that owns
// the network, the association and its transport, and one runner that runs a
// whole operation (negotiation, exchange, release) on a helper thread while
// the calling thread waits and calls the waiting hook.
#pragma once

#include "nesting.h"
#include "wlscu.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

namespace wlscu {

// Who is asked for what, and under which limits.
struct AssociationParameters {
    std::string callingAETitle;
    std::string calledAETitle;
    std::string peerHost;
    int peerPort = 0;
    long maxPDU = kMaxPDU;
    std::string abstractSyntax;
    Limits limits = operationLimits();
};

AssociationParameters parametersFor(const char* callingAETitle, const char* calledAETitle,
                                    const char* peerHost, int peerPort,
                                    const char* abstractSyntax);

// What the connection of an association waits under: the total deadline of
// the awaited message, the operator's cancel and the client's own stop (the
// record bound), and the progress that the hook is shown. The exchange's
// thread arms it and waits under it; any thread may cancel it and read the
// progress.
class WaitControl {
public:
    enum class Outcome { Ready, TimedOut, Interrupted };

    // The next wait is for `what`, at most timeoutMs from now in total.
    void expect(const char* what, int timeoutMs);
    // Waits until fd can be read, the deadline passes, the exchange is
    // interrupted, or limitMs (negative: no limit) pass; the last counts as
    // a time-out too.
    Outcome waitReadable(int fd, int limitMs);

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
    Encoding dataSetEncoding() const { return m_encoding; }
    void brokeProtocol(const std::string& what) { m_violation = what; }
    const std::string& violation() const { return m_violation; }

    const char* waitingFor() const { return m_waitingFor; }
    std::size_t responses() const { return m_responses; }
    void countResponse() { ++m_responses; }

private:
    bool interrupted() const { return !m_settled && (m_cancelled || m_stopped); }

    std::atomic<bool> m_cancelled{false};
    std::atomic<bool> m_stopped{false};
    std::atomic<const char*> m_waitingFor{"association"};
    std::atomic<std::size_t> m_responses{0};
    // Only the exchange's thread touches these.
    Encoding m_encoding = Encoding::ImplicitLittle;
    std::string m_violation;
    bool m_settled = false;
    bool m_expired = false;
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

    // A-RELEASE; whatever the answer, the association and network are gone.
    OFCondition release();
    // A-ABORT (when anything is held) and everything freed.
    void abort();

    T_ASC_Network* network() const { return m_net; }
    T_ASC_Association* handle() const { return m_assoc; }
    WaitControl& waits() const { return *m_waits; }
    const Timeouts& timeouts() const { return m_timeouts; }

private:
    explicit Association(std::shared_ptr<WaitControl> waits) : m_waits(std::move(waits)) {}

    std::shared_ptr<WaitControl> m_waits;  // outlives the transport that uses it
    Timeouts m_timeouts;
    T_ASC_Network* m_net = nullptr;
    T_ASC_Association* m_assoc = nullptr;
};

// Negotiates and makes the result the association that WLSCU holds
// (WLSCU::net and WLSCU::assoc), after aborting whatever was held before.
OFCondition holdAssociation(const AssociationParameters& parameters,
                            std::shared_ptr<WaitControl> waits);
// The held association (nullptr when none).
Association* heldAssociation();

// One operation of WLSCU as the runner gives it to its work.
class Exchange {
public:
    Exchange(AssociationParameters parameters, const char* service);

    const AssociationParameters& parameters() const { return m_parameters; }
    const Timeouts& timeouts() const { return m_parameters.limits.timeouts; }
    WaitControl& waits() const { return *m_waits; }
    const char* service() const { return m_service; }

    // Negotiates the operation's association and holds it.
    OFCondition open() const { return holdAssociation(m_parameters, m_waits); }
    // Arms the deadline of the next awaited message; the seconds to hand
    // DCMTK as its own (longer) limit.
    int expect(const char* what, int timeoutMs) const;
    // What a failed DIMSE call becomes: the operator's cancel and an
    // expired N-service wait get conditions of their own.
    OFCondition outcome(const OFCondition& cond) const;
    // Ends the held association: released after a completed or failed
    // exchange, aborted after a cancel, a stop, or an N-service wait that
    // ran out (a silent provider would not answer the release either).
    OFCondition finish() const;

private:
    AssociationParameters m_parameters;
    const char* m_service;
    std::shared_ptr<WaitControl> m_waits;
};

// Runs work to its end on the helper thread, calling the waiting hook on
// this thread meanwhile; whatever association work leaves held is aborted.
OFCondition runExchange(const AssociationParameters& parameters, const char* service,
                        const std::function<OFCondition(Exchange&)>& work);

}  // namespace wlscu
