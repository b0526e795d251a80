// SPDX-License-Identifier: Apache-2.0
#include "exchange.h"

#include "dimsestatus.h"
#include "largestack.h"

#include "dcmtk/dcmnet/cond.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <mutex>

namespace wlscu {

namespace {

// Waits for the peer are cut into slices this long, so that a cancel is
// seen within one.
constexpr int kSliceMs = 50;

std::mutex g_hookMutex;
WaitHook g_hook;

WaitHook installedHook() {
    const std::lock_guard<std::mutex> lock(g_hookMutex);
    return g_hook;
}

// There is only ever one association: an operation started while another
// runs (from a waiting hook, say) fails at once.
std::atomic<bool> g_running{false};

class RunningFlag {
public:
    RunningFlag() : m_owner(!g_running.exchange(true)) {}
    ~RunningFlag() {
        if (m_owner) g_running = false;
    }
    bool owner() const { return m_owner; }

private:
    bool m_owner;
};

}  // namespace

WaitHook setWaitHook(WaitHook hook) {
    const std::lock_guard<std::mutex> lock(g_hookMutex);
    std::swap(hook, g_hook);
    return hook;
}

const char* awaitingName(Awaiting what) {
    switch (what) {
    case Awaiting::Association:
        return "association";
    case Awaiting::EchoResponse:
        return "C-ECHO response";
    case Awaiting::FindResponse:
        return "C-FIND response";
    case Awaiting::NCreateResponse:
        return "N-CREATE response";
    case Awaiting::NSetResponse:
        return "N-SET response";
    case Awaiting::NGetResponse:
        return "N-GET response";
    case Awaiting::FindCancel:
        return "C-FIND cancel";
    case Awaiting::Release:
        return "release";
    }
    return "";
}

const char* serviceName(Service service) {
    switch (service) {
    case Service::Echo:
        return "C-ECHO";
    case Service::Find:
        return "C-FIND";
    case Service::NCreate:
        return "N-CREATE";
    case Service::NSet:
        return "N-SET";
    case Service::NGet:
        return "N-GET";
    }
    return "";
}

const char* outcomeName(ExchangeOutcome outcome) {
    switch (outcome) {
    case ExchangeOutcome::Completed:
        return "completed";
    case ExchangeOutcome::ProtocolFault:
        return "protocol fault";
    case ExchangeOutcome::Cancelled:
        return "cancelled";
    case ExchangeOutcome::DeadlinePassed:
        return "deadline passed";
    case ExchangeOutcome::TransportLost:
        return "transport lost";
    }
    return "";
}

void WaitControl::expect(Awaiting what, int timeoutMs) {
    m_waitingFor = what;
    m_timeoutMs = timeoutMs;
    m_expired = false;
    m_inMessage = false;
    m_heard = false;
    m_deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
}

WaitControl::Result WaitControl::waitFor(int fd, bool writable, int limitMs) {
    using Clock = std::chrono::steady_clock;
    const auto limit = limitMs < 0 ? Clock::time_point::max()
                                   : Clock::now() + std::chrono::milliseconds(limitMs);
    const bool deadlineFirst = m_timeoutMs >= 0 && m_deadline <= limit;
    const auto end = deadlineFirst ? m_deadline : limit;
    for (;;) {
        if (interrupted()) return Result::Interrupted;
        const auto now = Clock::now();
        const long long left =
            now >= end ? 0 : std::chrono::ceil<std::chrono::milliseconds>(end - now).count();
        pollfd p{fd, static_cast<short>(writable ? POLLOUT : POLLIN), 0};
        const int ready = poll(&p, 1, static_cast<int>(std::min<long long>(left, kSliceMs)));
        if (ready > 0) return Result::Ready;
        if (ready < 0 && errno != EINTR) return Result::Ready;  // let the read or write report it
        if (left == 0) {
            m_expired = deadlineFirst;
            return Result::TimedOut;
        }
    }
}

Exchange::Exchange(AssociationParameters parameters, Service service)
    : m_parameters(std::move(parameters)),
      m_service(service),
      m_waits(std::make_shared<WaitControl>()) {}

Exchange::~Exchange() {
    // An exchange that its work left open counts as broken off.
    if (m_association) close(ExchangeOutcome::ProtocolFault);
}

OFCondition Exchange::open() {
    // One association in the process: one that WLSCU's own
    // negotiateAssociation left open goes first, as a new negotiation
    // would replace it.
    if (heldAssociation() != nullptr) WLSCU::abortAssociation();
    const OFCondition cond = Association::negotiate(m_parameters, m_waits, m_association);
    m_associated = m_association != nullptr;
    return cond;
}

int toolkitSeconds(int timeoutMs) { return std::max(1, (timeoutMs + 999) / 1000 + 1); }

int Exchange::expect(Awaiting what, int timeoutMs) const {
    m_waits->expect(what, timeoutMs);
    return toolkitSeconds(timeoutMs);
}

OFCondition Exchange::condition(const OFCondition& cond) const {
    if (cond.good()) return cond;
    const std::string service = serviceName(m_service);
    if (!m_waits->violation().empty()) return clientCondition(kProtocolCode, m_waits->violation());
    if (m_waits->cancelled())
        return clientCondition(kCancelledCode, service + " cancelled by the operator");
    if (!m_waits->expired()) return cond;
    if (m_service == Service::NCreate || m_service == Service::NSet || m_service == Service::NGet)
        return clientCondition(kNoResponseCode, "no response from the MPPS provider within " +
                                                    secondsText(m_waits->expectedMs()));
    // A silent peer keeps DCMTK's own time-out condition; one that stopped
    // or trickled within a message (a command whose data set never came,
    // say) is a failed receive that says so.
    if (cond == DIMSE_NODATAAVAILABLE && !m_waits->stoppedInMessage()) return cond;
    const std::string text = "DIMSE Failed to receive message: no complete " + service +
                             " response within " + secondsText(m_waits->expectedMs());
    return makeOFCondition(OFM_dcmnet, DIMSEC_RECEIVEFAILED, OF_error, text.c_str());
}

ExchangeOutcome Exchange::outcome(const OFCondition& cond) const {
    if (!m_waits->violation().empty()) return ExchangeOutcome::ProtocolFault;
    if (cond.good()) return ExchangeOutcome::Completed;
    if (m_waits->cancelled() || m_waits->stopped()) return ExchangeOutcome::Cancelled;
    if (m_waits->expired()) return ExchangeOutcome::DeadlinePassed;
    if (cond == DUL_PEERABORTEDASSOCIATION || cond == DUL_NETWORKCLOSED ||
        cond == DUL_PEERREQUESTEDRELEASE)
        return ExchangeOutcome::TransportLost;
    // DCMTK hands a broken connection on inside its own DIMSE conditions;
    // the transport saw it itself.
    if (m_waits->lostTransport()) return ExchangeOutcome::TransportLost;
    return ExchangeOutcome::ProtocolFault;
}

OFCondition Exchange::close(ExchangeOutcome outcome) {
    if (m_closed) return EC_Normal;
    m_closed = true;
    m_outcome = outcome;
    OFCondition result = EC_Normal;
    if (m_association) {
        switch (outcome) {
        case ExchangeOutcome::Completed:
            result = m_association->release();
            break;
        case ExchangeOutcome::ProtocolFault:
            // The peer still talks; it may close first, as it should.
            m_association->abort(timeouts().closingMs);
            break;
        case ExchangeOutcome::Cancelled:
        case ExchangeOutcome::DeadlinePassed:
        case ExchangeOutcome::TransportLost:
            // No one waits any longer: the operator gave up, the time is
            // spent, or nobody is there.
            m_association->abort(0);
            break;
        }
        m_association.reset();
    }
    return result;
}

ExchangeReport Exchange::report() const {
    ExchangeReport r;
    r.outcome = m_outcome;
    r.requestSent = m_waits->wasRequestSent();
    r.associated = m_associated;
    r.rejectionReason = m_waits->rejectionReason();
    return r;
}

OFCondition runExchange(const AssociationParameters& parameters, Service service,
                        const std::function<OFCondition(Exchange&)>& work,
                        ExchangeReport* report) {
    const RunningFlag running;
    if (!running.owner())
        return clientCondition(kBusyCode, std::string(serviceName(service)) +
                                              " refused: another exchange is running");
    Exchange exchange(parameters, service);
    const WaitHook hook = installedHook();
    const auto started = std::chrono::steady_clock::now();
    OFCondition result = EC_Normal;
    std::function<void()> whileWaiting;
    if (hook) {
        whileWaiting = [&] {
            const WaitControl& waits = exchange.waits();
            const WaitProgress progress{
                waits.waitingFor(), parameters.calledAETitle, parameters.peerHost,
                parameters.peerPort, waits.responses(),
                static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                      std::chrono::steady_clock::now() - started)
                                      .count()),
                waits.connected()};
            if (hook(progress) == WaitDecision::Cancel) exchange.waits().cancel();
        };
    }
    // DCMTK reads, prints and frees every message recursively, a level of
    // stack per level of nesting; the exchange runs on a stack that holds
    // the deepest message the transport lets through.
    runWithLargeStack(
        [&] {
            result = work(exchange);
            // Nothing of the association outlives the operation.
            if (exchange.isOpen()) exchange.close(ExchangeOutcome::ProtocolFault);
            // Nor the TLS library's state of the thread, which ends here.
            if (parameters.security.enabled) releaseThreadSecurityState();
        },
        whileWaiting, kWaitHookIntervalMs);
    if (report != nullptr) *report = exchange.report();
    return result;
}

}  // namespace wlscu
