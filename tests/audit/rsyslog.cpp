// SPDX-License-Identifier: Apache-2.0
#include "rsyslog.h"

#include <cstdio>
#include <fstream>
#include <sstream>

namespace zwltest {

namespace {

// Runs a private rsyslogd for one transport and reads back what it received. startOn() writes the
// configuration, spawns the daemon and waits until its port answers; the daemon appends the raw
// messages to received.log, which the reading methods load afresh on each call. The port is chosen
// at the first successful start and kept, and the log stays in the same directory, so after stop()
// and start() the repository has its old address and its old messages.
const char* const kRsyslogd = "/usr/sbin/rsyslogd";

// /proc/net/udp lists the local address as hex IP:port; 127.0.0.1 is
// 0100007F in it.
bool udpBound(int port) {
    std::ifstream table("/proc/net/udp");
    char wanted[32];
    // The table prints the port as four upper-case hex digits, so 514 is looked up as
    // 0100007F:0202.
    std::snprintf(wanted, sizeof wanted, "0100007F:%04X", port);
    for (std::string line; std::getline(table, line);)
        if (line.find(wanted) != std::string::npos) return true;
    return false;
}

}  // namespace

// certificates is used over TLS only, but it is kept as a plain pointer and must then outlive this
// object.
Rsyslog::Rsyslog(audit::Transport transport, Certificates* certificates)
    : m_transport(transport), m_certificates(certificates) {
    if (transport == audit::Transport::Tls) m_server = certificates->make("repository");
}

Rsyslog::~Rsyslog() { stop(); }

// Meaningful after start(), when the port is known. A client certificate is not filled in; the
// caller adds its own.
audit::Repository Rsyslog::repository() const {
    audit::Repository repository;
    repository.host = "127.0.0.1";
    repository.port = m_port;
    repository.transport = m_transport;
    if (m_transport == audit::Transport::Tls) repository.trustedCertificates = m_certificates->authority();
    return repository;
}

bool Rsyslog::listening(int port) const {
    return m_transport == audit::Transport::Udp ? udpBound(port) : isListening(port);
}

bool Rsyslog::startOn(int port) {
    const std::string input = m_transport == audit::Transport::Udp ? "imudp" : "imtcp";
    std::ostringstream conf;
    conf << "global(workDirectory=\"" << m_dir.path() << "\" maxMessageSize=\"256k\"";
    if (m_transport == audit::Transport::Tls)
        conf << " defaultNetstreamDriverCAFile=\"" << m_certificates->authority() << "\""
             << " defaultNetstreamDriverCertFile=\"" << m_server.certificate << "\""
             << " defaultNetstreamDriverKeyFile=\"" << m_server.privateKey << "\"";
    conf << ")\n";
    if (m_transport == audit::Transport::Tls)
        conf << "module(load=\"imtcp\" streamDriver.name=\"gtls\" streamDriver.mode=\"1\""
                " streamDriver.authMode=\"x509/certvalid\")\n";
    else
        conf << "module(load=\"" << input << "\")\n";
    // rawmsg writes the message as it came in, without rsyslog's own formatting. The line feed
    // after it makes one line per message, which messages() relies on.
    conf << "template(name=\"raw\" type=\"string\" string=\"%rawmsg%\\n\")\n"
         << "ruleset(name=\"audit\") {\n"
         << "  action(type=\"omfile\" file=\"" << m_dir.file("received.log")
         << "\" template=\"raw\")\n}\n"
         << "input(type=\"" << input << "\" address=\"127.0.0.1\" port=\"" << port
         << "\" ruleset=\"audit\")\n";
    writeFile(m_dir.file("rsyslog.conf"), conf.str());
    // With -n the daemon stays in the foreground, so the process started here is the one that
    // stop() ends.
    m_process = std::make_unique<Process>(
        std::vector<std::string>{kRsyslogd, "-n", "-f", m_dir.file("rsyslog.conf"), "-i",
                                 m_dir.file("rsyslogd.pid")},
        m_dir.file("console.txt"));
    // Also stops waiting when the daemon exits early, for example because it could not take the
    // port.
    const bool up = waitUntil(
        [&] { return listening(port) || !m_process->running(); }, 10000);
    // A bound port alone proves little: another process may hold it while this daemon has already
    // gone.
    if (up && m_process->running()) return true;
    m_process.reset();
    return false;
}

bool Rsyslog::start() {
    if (m_port != 0) return startOn(m_port);
    m_port = startOnFreePort([this](int port) { return startOn(port); });
    return m_port != 0;
}

// May be called again or without a start; the destructor relies on that.
void Rsyslog::stop() {
    if (m_process) m_process->stop();
    m_process.reset();
}

std::vector<std::string> Rsyslog::messages() const {
    std::vector<std::string> lines;
    std::istringstream in(readFile(m_dir.file("received.log")));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

bool Rsyslog::waitForMessages(size_t count, int timeoutMs) const {
    return waitUntil([&] { return messages().size() >= count; }, timeoutMs);
}

std::string summarizeMessages(const std::string& path) {
    std::string output;
    // The script's exit status is not looked at; a failure shows up as text that differs from the
    // expected summary.
    runProgram({"/usr/bin/python3", ZWL_SOURCE_DIR "/tests/audit/summarize.py", path}, &output);
    return output;
}

std::string Rsyslog::summary() const { return summarizeMessages(m_dir.file("received.log")); }

std::string Rsyslog::console() const { return readFile(m_dir.file("console.txt")); }

}  // namespace zwltest
