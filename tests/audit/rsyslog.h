// SPDX-License-Identifier: Apache-2.0
// An audit record repository for the tests: rsyslogd of its own, run as
// the current user with a private configuration in a temporary directory,
// listening on 127.0.0.1 only. The system's syslog is never touched: no
// local socket is opened and nothing but the test's input is written.
#pragma once

#include "audittrail.h"
#include "certificates.h"
#include "process.h"
#include "tempdir.h"

#include <memory>
#include <string>
#include <vector>

namespace zwltest {

// What tests/audit/summarize.py makes of a file of syslog messages, one a
// line: per message one line with what it says, or the error when one is
// no syslog message or its XML does not parse.
std::string summarizeMessages(const std::string& path);

class Rsyslog {
public:
    // Over TLS the repository presents a certificate of the test authority
    // and asks for the client's (x509/certvalid).
    Rsyslog(audit::Transport transport, Certificates* certificates);
    ~Rsyslog();

    // Starts on a free port (the first time) or on the same port again.
    bool start();
    void stop();
    int port() const { return m_port; }

    // The messages received so far, one per line, as they were sent.
    std::vector<std::string> messages() const;
    // Waits until count messages have arrived.
    bool waitForMessages(size_t count, int timeoutMs = 20000) const;
    // The messages received so far, summarized.
    std::string summary() const;

    std::string console() const;
    audit::Repository repository() const;

private:
    bool startOn(int port);
    bool listening(int port) const;

    audit::Transport m_transport;
    Certificates* m_certificates;
    Certificates::Pair m_server;
    TempDir m_dir;
    int m_port = 0;
    std::unique_ptr<Process> m_process;
};

}  // namespace zwltest
