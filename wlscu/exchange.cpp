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

Limits& operationLimits() {
    static Limits limits;
    return limits;
}

WaitHook setWaitHook(WaitHook hook) {
    const std::lock_guard<std::mutex> lock(g_hookMutex);
    std::swap(hook, g_hook);
    return hook;
}

void WaitControl::expect(const char* what, int timeoutMs) {
    m_waitingFor = what;
    m_timeoutMs = timeoutMs;
    m_expired = false;
    m_deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
}

WaitControl::Outcome WaitControl::waitReadable(int fd, int limitMs) {
    using Clock = std::chrono::steady_clock;
    const auto limit = limitMs < 0 ? Clock::time_point::max()
                                   : Clock::now() + std::chrono::milliseconds(limitMs);
    const bool deadlineFirst = m_timeoutMs >= 0 && m_deadline <= limit;
    const auto end = deadlineFirst ? m_deadline : limit;
    for (;;) {
        if (interrupted()) return Outcome::Interrupted;
        const auto now = Clock::now();
        if (now >= end) {
            m_expired = deadlineFirst;
            return Outcome::TimedOut;
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - now).count();
        pollfd p{fd, POLLIN, 0};
        const int ready = poll(&p, 1, static_cast<int>(std::min<long long>(left, kSliceMs)));
        if (ready > 0) return Outcome::Ready;
        if (ready < 0 && errno != EINTR) return Outcome::Ready;  // let the read report it
    }
}

Exchange::Exchange(AssociationParameters parameters, const char* service)
    : m_parameters(std::move(parameters)),
      m_service(service),
      m_waits(std::make_shared<WaitControl>()) {}

int Exchange::expect(const char* what, int timeoutMs) const {
    m_waits->expect(what, timeoutMs);
    // DCMTK's own limit stays longer, so that the deadline decides.
    return std::max(1, (timeoutMs + 999) / 1000 + 1);
}

OFCondition Exchange::outcome(const OFCondition& cond) const {
    if (cond.good()) return cond;
    if (!m_waits->violation().empty()) return clientCondition(kProtocolCode, m_waits->violation());
    if (m_waits->cancelled())
        return clientCondition(kCancelledCode, std::string(m_service) + " cancelled by the operator");
    if (!m_waits->expired()) return cond;
    if (std::string(m_service).rfind("N-", 0) == 0)
        return clientCondition(kNoResponseCode, "no response from the MPPS provider within " +
                                                    secondsText(m_waits->expectedMs()));
    // A silent peer keeps DCMTK's own time-out condition; one that stopped
    // or trickled within a message is a failed receive that says so.
    if (cond == DIMSE_NODATAAVAILABLE) return cond;
    const std::string text = std::string("DIMSE Failed to receive message: no complete ") +
                             m_service + " response within " +
                             secondsText(m_waits->expectedMs());
    return makeOFCondition(OFM_dcmnet, DIMSEC_RECEIVEFAILED, OF_error, text.c_str());
}

OFCondition Exchange::finish() const {
    const bool nService = std::string(m_service).rfind("N-", 0) == 0;
    if (m_waits->cancelled() || m_waits->stopped() || (nService && m_waits->expired())) {
        WLSCU::abortAssociation();
        return EC_Normal;
    }
    return WLSCU::releaseAssociation();
}

OFCondition runExchange(const AssociationParameters& parameters, const char* service,
                        const std::function<OFCondition(Exchange&)>& work) {
    const RunningFlag running;
    if (!running.owner())
        return clientCondition(kBusyCode,
                               std::string(service) + " refused: another exchange is running");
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
                                      .count())};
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
            WLSCU::abortAssociation();
        },
        whileWaiting, kWaitHookIntervalMs);
    return result;
}

}  // namespace wlscu
