// SPDX-License-Identifier: Apache-2.0
// The audit trail: messages handed in by any command go into the spool at
// once, and one thread of the trail's own delivers them to the repository
// in order. No caller ever waits on the network; while the repository
// cannot be reached the messages stay in the spool (and in its file, over
// a restart of the program) and go out in order when it returns.
#pragma once

#include "auditmessage.h"
#include "repository.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace audit {

// Where commands hand their audit messages; the program installs the
// trail as the recorder, tests a recorder of their own. A window needs to
// know nothing else of the audit trail.
class Recorder {
public:
    virtual ~Recorder() = default;
    virtual void record(const Message& message) = 0;
};

// The recorder that record() hands to, or none (then nothing is audited).
void setRecorder(Recorder* recorder);
void record(const Message& message);

struct TrailOptions {
    Repository repository;
    std::string spoolPath;                   // empty: memory only
    size_t spoolLimitBytes = 8 * 1024 * 1024;
    std::string hostName;                    // HOSTNAME of the syslog header
    std::chrono::milliseconds firstRetry{1000};
    std::chrono::milliseconds longestRetry{60000};
    std::chrono::milliseconds ioLimit{15000};  // connecting, the handshake, one message
    // What the trail has to say (a refused spool, a full one, a repository
    // that cannot be reached and that is back); called from any thread.
    std::function<void(const std::string&)> note;
};

class Trail : public Recorder {
public:
    explicit Trail(TrailOptions options);
    // Stops as stop() with a bound of one second.
    ~Trail() override;
    Trail(const Trail&) = delete;
    Trail& operator=(const Trail&) = delete;

    // Spools the message as a syslog message stamped now; never waits on
    // the network.
    void record(const Message& message) override;

    // Gives the thread up to bound to deliver what is spooled, then ends
    // it: true when nothing was left undelivered. What is left stays in the
    // spool's file for the next run.
    bool stop(std::chrono::milliseconds bound);

    size_t pending() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
    std::thread m_thread;
};

}  // namespace audit
