// SPDX-License-Identifier: Apache-2.0
// zwl-rawpeer: a DICOM upper-layer peer that knows next to nothing. It
// plays a script of byte-level steps on every connection it accepts on
// 127.0.0.1, so the tests can send what no DICOM toolkit would: broken
// PDUs, unsolicited commands, half headers, silence.
//
// usage: zwl-rawpeer --port P --script FILE [TLS options]
// Port 0 takes a free port; the first line of the report names it. With a
// certificate (--tls-certificate and --tls-key) every connection speaks
// TLS: the script's bytes travel inside it, after a handshake that reports
// "secured" (or why it failed, and the connection is closed).
// The script has one step per line (blank lines and '#' comments ignored):
//   recv          read one whole PDU and report its type and length
//   ac [ID...]    answer the last A-ASSOCIATE-RQ with an A-ASSOCIATE-AC that
//                 accepts the given presentation context IDs with Implicit
//                 VR Little Endian (default: every proposed one); an ID the
//                 requestor did not propose is accepted all the same
//   refuse        an A-ASSOCIATE-AC that refuses every proposed context
//   send HEX      send these bytes (hex digits, blanks allowed)
//   sendraw HEX   send these bytes on the socket itself, outside TLS (over
//                 plain TCP the same as send)
//   sendfile PATH send the bytes of a file
//   drain         read and report PDUs until the requestor closes or sends
//                 an A-ABORT; nothing is answered (an A-RELEASE-RQ stays
//                 unanswered)
//   hold          read and report PDUs until the requestor closes, also
//                 after an A-ABORT
//   trickle MS    from now on send one byte at a time, MS milliseconds
//                 apart (0: at once again)
//   sleep MS      read nothing for MS milliseconds (a peer that stopped
//                 reading)
//   close         close the connection
// After the script the connection is closed; the next one starts the
// script again. Every step reports on standard output, one flushed line.
#include "pdu.h"
#include "peerargs.h"
#include "peerlistener.h"

#include "dcmtk/dcmnet/dcmtrans.h"
#include "dcmtk/dcmtls/tlslayer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <exception>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using Bytes = std::string;

[[noreturn]] void usage(const std::string& problem) {
    std::cerr << "zwl-rawpeer: " << problem << "\n";
    std::exit(2);
}

void say(const std::string& line) { std::cout << line << std::endl; }

std::string hex(unsigned value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%02x", value);
    return text;
}

Bytes fromHex(const std::string& text) {
    Bytes out;
    int high = -1;
    for (char c : text) {
        int v;
        if (c >= '0' && c <= '9') v = c - '0';
        else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
        else continue;
        if (high < 0) high = v;
        else {
            out.push_back(static_cast<char>(high << 4 | v));
            high = -1;
        }
    }
    return out;
}

uint32_t be32(const Bytes& b, size_t at) {
    return static_cast<uint32_t>(static_cast<unsigned char>(b[at])) << 24 |
           static_cast<uint32_t>(static_cast<unsigned char>(b[at + 1])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(b[at + 2])) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(b[at + 3]));
}
uint16_t be16(const Bytes& b, size_t at) {
    return static_cast<uint16_t>(static_cast<unsigned char>(b[at]) << 8 |
                                 static_cast<unsigned char>(b[at + 1]));
}

// One accepted connection: the socket, and the TLS spoken over it when the
// peer has a certificate. Closed when it goes.
class Link {
public:
    explicit Link(int fd) : m_fd(fd) {}
    // The server's side of the TLS handshake; why it failed, or "".
    std::string secure(DcmTLSTransportLayer& tls) {
        m_secured.reset(tls.createConnection(m_fd, OFTrue));
        if (!m_secured) return "no TLS connection";
        const OFCondition cond = m_secured->serverSideHandshake();
        return cond.good() ? std::string() : std::string(cond.text());
    }
    ~Link() {
        // The TLS connection closes the socket itself.
        if (m_secured) m_secured->close();
        else close(m_fd);
    }
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;

    ssize_t read(void* into, size_t count) {
        return m_secured ? m_secured->read(into, count) : ::read(m_fd, into, count);
    }
    ssize_t write(const void* bytes, size_t count) {
        return m_secured ? m_secured->write(const_cast<void*>(bytes), count) : writeRaw(bytes, count);
    }
    // Past TLS, straight onto the socket.
    ssize_t writeRaw(const void* bytes, size_t count) { return ::write(m_fd, bytes, count); }

private:
    int m_fd;
    std::unique_ptr<DcmTransportConnection> m_secured;
};

bool readExactly(Link& link, Bytes& into, size_t count) {
    const size_t start = into.size();
    into.resize(start + count);
    size_t got = 0;
    while (got < count) {
        const ssize_t n = link.read(&into[start + got], count - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            into.resize(start + got);
            return false;
        }
        got += static_cast<size_t>(n);
    }
    return true;
}

// Set by the script's "trickle" step: the pause after every byte sent.
int g_trickleMs = 0;

bool sendAll(Link& link, const Bytes& bytes, bool raw = false) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        if (g_trickleMs > 0 && sent > 0) usleep(static_cast<useconds_t>(g_trickleMs) * 1000);
        const size_t chunk = g_trickleMs > 0 ? 1 : bytes.size() - sent;
        const ssize_t n = raw ? link.writeRaw(bytes.data() + sent, chunk)
                              : link.write(bytes.data() + sent, chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

// One PDU, header included; empty when the connection ended first.
Bytes readPdu(Link& link) {
    Bytes pdu;
    if (!readExactly(link, pdu, 6)) return Bytes();
    if (!readExactly(link, pdu, be32(pdu, 2))) return Bytes();
    return pdu;
}

struct Proposed {
    unsigned id;
    Bytes abstractSyntax;
};

// What an A-ASSOCIATE-AC needs of the request: the two AE title fields
// and the proposed presentation contexts.
struct Request {
    Bytes titles = Bytes(32, ' ');
    std::vector<Proposed> contexts;
};

Request parseRequest(const Bytes& pdu) {
    Request r;
    if (pdu.size() < 74) return r;
    r.titles = pdu.substr(10, 32);
    for (size_t at = 74; at + 4 <= pdu.size();) {
        const unsigned type = static_cast<unsigned char>(pdu[at]);
        const size_t length = be16(pdu, at + 2);
        if (type == 0x20 && at + 8 <= pdu.size()) {
            Proposed p{static_cast<unsigned char>(pdu[at + 4]), Bytes()};
            for (size_t sub = at + 8; sub + 4 <= at + 4 + length && sub + 4 <= pdu.size();) {
                const size_t subLength = be16(pdu, sub + 2);
                if (static_cast<unsigned char>(pdu[sub]) == 0x30)
                    p.abstractSyntax = pdu.substr(sub + 4, subLength);
                sub += 4 + subLength;
            }
            r.contexts.push_back(p);
        }
        at += 4 + length;
    }
    return r;
}

struct Step {
    std::string verb;
    std::string argument;
};

std::vector<Step> loadScript(const std::string& path) {
    std::ifstream in(path);
    if (!in) usage("cannot read " + path);
    std::vector<Step> steps;
    std::string line;
    while (std::getline(in, line)) {
        const size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line[start] == '#') continue;
        const size_t blank = line.find(' ', start);
        Step s;
        s.verb = line.substr(start, blank == std::string::npos ? std::string::npos : blank - start);
        if (blank != std::string::npos) s.argument = line.substr(blank + 1);
        steps.push_back(s);
    }
    return steps;
}

// Plays the script on one connection.
void play(const std::vector<Step>& steps, Link& link) {
    Request request;
    g_trickleMs = 0;
    for (const Step& s : steps) {
        if (s.verb == "recv") {
            const Bytes pdu = readPdu(link);
            if (pdu.empty()) {
                say("recv: connection closed");
                return;
            }
            say("recv PDU " + hex(static_cast<unsigned char>(pdu[0])) +
                " length " + std::to_string(pdu.size() - 6));
            if (pdu[0] == 0x01) request = parseRequest(pdu);
        } else if (s.verb == "ac" || s.verb == "refuse") {
            std::vector<rawpdu::ContextAnswer> contexts;
            std::istringstream ids(s.argument);
            unsigned id;
            while (ids >> id) contexts.push_back({id, 0});
            if (contexts.empty())
                for (const Proposed& p : request.contexts)
                    contexts.push_back({p.id, s.verb == "ac" ? 0u : 3u});
            sendAll(link, rawpdu::associateAc(request.titles, contexts,
                                            rawpdu::item(0x52, "1.2.3.4") +
                                                rawpdu::item(0x55, "ZWLRAWPEER")));
            say("sent A-ASSOCIATE-AC");
        } else if (s.verb == "send" || s.verb == "sendraw" || s.verb == "sendfile") {
            std::string bytes;
            if (s.verb != "sendfile") bytes = fromHex(s.argument);
            else {
                std::ifstream in(s.argument, std::ios::binary);
                std::ostringstream all;
                all << in.rdbuf();
                bytes = all.str();
            }
            say(sendAll(link, bytes, s.verb == "sendraw") ? "sent " + std::to_string(bytes.size()) + " bytes"
                                   : std::string("send failed"));
        } else if (s.verb == "drain" || s.verb == "hold") {
            for (;;) {
                const Bytes pdu = readPdu(link);
                if (pdu.empty()) break;
                say("drained PDU " + hex(static_cast<unsigned char>(pdu[0])));
                // After an A-ABORT a peer closes, as the protocol wants.
                if (pdu[0] == 0x07 && s.verb == "drain") return;
            }
            say("closed by requestor");
        } else if (s.verb == "sleep") {
            // Reads nothing meanwhile: a peer that has stopped reading.
            std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(s.argument.c_str())));
            say("slept");
        } else if (s.verb == "trickle") {
            g_trickleMs = std::atoi(s.argument.c_str());
        } else if (s.verb == "close") {
            break;
        } else {
            usage("unknown step " + s.verb);
        }
    }
}

int listenOnLoopback(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(fd, 16) != 0)
        usage("cannot listen on 127.0.0.1:" + std::to_string(port));
    return fd;
}

int boundPort(int fd) {
    sockaddr_in addr{};
    socklen_t length = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length);
    return ntohs(addr.sin_port);
}

}  // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    const std::string usageText = std::string("usage: zwl-rawpeer --port P --script FILE\n") +
                                  zwltest::kPeerTlsUsage;
    PeerArgs args("zwl-rawpeer", argc, argv, usageText.c_str());
    long port = -1;
    std::string scriptPath;
    zwltest::PeerTls tls;
    while (args.next()) {
        const std::string& arg = args.arg();
        if (arg == "--port") port = args.number();
        else if (arg == "--script") scriptPath = args.value();
        else if (!tls.takeOption(args)) args.fail("unknown option " + arg);
    }
    if (port < 0 || port > 65535 || scriptPath.empty())
        args.fail("--port and --script are required");
    const std::vector<Step> steps = loadScript(scriptPath);
    std::unique_ptr<DcmTLSTransportLayer> secure;
    if (tls.enabled()) {
        try {
            secure = zwltest::acceptorTlsLayer(tls);
        } catch (const std::exception& e) {
            usage(e.what());
        }
    }
    const int listener = listenOnLoopback(static_cast<int>(port));
    say("zwl-rawpeer listening on 127.0.0.1:" + std::to_string(boundPort(listener)));
    for (;;) {
        const int connection = accept(listener, nullptr, nullptr);
        if (connection < 0) continue;
        say("connection");
        {
            Link link(connection);
            const std::string failure = secure ? link.secure(*secure) : std::string();
            if (!failure.empty()) say("TLS handshake failed: " + failure);
            else {
                if (secure) say("secured");
                play(steps, link);
            }
        }
        say("connection closed");
    }
}
