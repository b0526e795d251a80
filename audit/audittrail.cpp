// SPDX-License-Identifier: Apache-2.0
#include "audittrail.h"

#include "spool.h"
#include "syslog.h"

#include <openssl/crypto.h>

#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <thread>

namespace audit {

namespace {

std::atomic<Recorder*> g_recorder{nullptr};

}  // namespace

void setRecorder(Recorder* recorder) { g_recorder = recorder; }

void record(const Message& message) {
    if (Recorder* recorder = g_recorder.load()) recorder->record(message);
}

// Shared by the trail and its thread: a thread that outlives the bound of
// stop() (stuck in a name lookup) is let go and still finds it.
struct Trail::State {
    explicit State(TrailOptions trailOptions)
        : options(std::move(trailOptions)),
          spool(options.spoolPath, options.spoolLimitBytes,
                [this](const std::string& text) { note(text); }),
          cancelFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~State() {
        if (cancelFd >= 0) ::close(cancelFd);
    }

    void note(const std::string& text) const {
        if (options.note) options.note(text);
    }
    void run();
    bool deliverFront(Connection& connection);

    const TrailOptions options;
    mutable std::mutex mutex;
    std::condition_variable changed;
    Spool spool;  // under mutex
    bool stopping = false;
    bool finished = false;
    const int cancelFd;
    std::string lastProblem;  // the sender thread's own
    const std::string processId = std::to_string(static_cast<long>(::getpid()));
};

bool Trail::State::deliverFront(Connection& connection) {
    std::string message;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (spool.empty()) return true;
        message = spool.front();
    }
    const auto deadline = std::chrono::steady_clock::now() + options.ioLimit;
    // A repository that went away leaves a connection that still takes
    // bytes, which then vanish: open a new one instead.
    if (connection.isOpen() && connection.closedByPeer()) connection.close();
    std::string problem;
    if (!connection.isOpen()) problem = connection.open(options.repository, cancelFd, deadline);
    if (problem.empty()) problem = connection.send(message, cancelFd, deadline);
    if (!problem.empty()) {
        // Once per cause, not at every retry.
        if (problem != "cancelled" && problem != lastProblem) note(problem);
        lastProblem = problem;
        return false;
    }
    lastProblem.clear();
    std::lock_guard<std::mutex> lock(mutex);
    // Only this thread takes messages off the front, so it is still there.
    spool.pop();
    changed.notify_all();
    return true;
}

void Trail::State::run() {
    // What the TLS library keeps for this thread goes with it.
    struct ThreadState {
        ~ThreadState() { OPENSSL_thread_stop(); }
    } threadState;

    // A write to a connection the repository closed must fail, not end the
    // program.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);

    Connection connection;
    auto retry = options.firstRetry;
    bool failing = false;
    std::unique_lock<std::mutex> lock(mutex);
    while (!stopping) {
        if (spool.empty()) {
            changed.wait(lock);
            continue;
        }
        lock.unlock();
        const bool delivered = deliverFront(connection);
        lock.lock();
        if (delivered) {
            if (failing) note("the audit repository is reachable again");
            failing = false;
            retry = options.firstRetry;
            continue;
        }
        failing = true;
        changed.wait_for(lock, retry, [this] { return stopping; });
        retry = std::min(retry * 2, options.longestRetry);
    }
    finished = true;
    changed.notify_all();
}

Trail::Trail(TrailOptions options) : m_state(std::make_shared<State>(std::move(options))) {
    m_thread = std::thread([state = m_state] { state->run(); });
}

Trail::~Trail() { stop(std::chrono::milliseconds(1000)); }

void Trail::record(const Message& message) {
    const std::string text =
        syslogMessage(message, m_state->options.hostName, m_state->processId);
    std::lock_guard<std::mutex> lock(m_state->mutex);
    if (m_state->stopping) return;
    m_state->spool.push(text);
    m_state->changed.notify_all();
}

bool Trail::stop(std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    std::unique_lock<std::mutex> lock(m_state->mutex);
    if (m_state->finished) return m_state->spool.empty();
    m_state->changed.wait_until(lock, deadline, [this] {
        return m_state->spool.empty() || m_state->finished;
    });
    m_state->stopping = true;
    m_state->changed.notify_all();
    const uint64_t one = 1;
    if (::write(m_state->cancelFd, &one, sizeof one) < 0) {
        // Cannot fail for an eventfd below its maximum count.
    }
    // Cancelled, the thread ends at once unless a name lookup holds it;
    // then it is let go, and finishes with the state it shares.
    const bool finished = m_state->changed.wait_until(
        lock, deadline + std::chrono::milliseconds(200), [this] { return m_state->finished; });
    const bool delivered = m_state->spool.empty();
    lock.unlock();
    if (m_thread.joinable()) {
        if (finished) m_thread.join();
        else m_thread.detach();
    }
    return delivered;
}

size_t Trail::pending() const {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->spool.size();
}

}  // namespace audit
