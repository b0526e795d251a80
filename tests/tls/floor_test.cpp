// SPDX-License-Identifier: Apache-2.0
// The floor of every TLS connection, tried against openssl s_server as the
// provider: old protocol versions, suites without forward secrecy and weak
// certificates are refused with the reason in the operator's words, and the
// association request goes out only after a handshake that was accepted.
// The server's trace shows what the station offered in its ClientHello.
#include "certificates.h"
#include "environment.h"
#include "exchange.h"
#include "process.h"
#include "tempdir.h"
#include "wlscu.h"

#include "dcmtk/ofstd/ofsockad.h"
#include "dcmtk/ofstd/ofstd.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using zwltest::Certificates;

namespace {

const char* const kCalling = "ZWLFLOOR";
const char* const kCalled = "FLOORSCP";

// openssl s_server on 127.0.0.1 with the certificate and options given; its
// trace and whatever it receives go to its output. It ends a connection
// when its input ends, so its input is a FIFO that this object keeps open.
class TlsServer {
public:
    TlsServer(const Certificates::Pair& pair, const std::vector<std::string>& options) {
        if (::mkfifo(m_input.c_str(), 0600) != 0) return;
        m_keepOpen = ::open(m_input.c_str(), O_RDWR | O_CLOEXEC);
        m_port = zwltest::startOnFreePort([&](int port) {
            // Unbuffered: the trace of a refused handshake is read while
            // the server still runs.
            std::string command =
                "exec /usr/bin/stdbuf -o0 /usr/bin/openssl s_server -accept 127.0.0.1:" +
                std::to_string(port) + " -cert " + pair.certificate + " -key " +
                pair.privateKey + " -trace";
            for (const std::string& option : options) command += " '" + option + "'";
            m_process = std::make_unique<zwltest::Process>(
                std::vector<std::string>{"/bin/sh", "-c", command + " < " + m_input}, m_output);
            return m_process->waitForListening(port);
        });
    }
    ~TlsServer() {
        m_process.reset();
        if (m_keepOpen >= 0) ::close(m_keepOpen);
    }
    int port() const { return m_port; }
    std::string output() const { return zwltest::readFile(m_output); }
    // A command to the server ("r": renegotiate).
    void command(const std::string& line) {
        ::write(m_keepOpen, line.data(), line.size());
    }

private:
    zwltest::TempDir m_dir;
    const std::string m_output = m_dir.file("s_server.txt");
    const std::string m_input = m_dir.file("input");
    int m_keepOpen = -1;
    std::unique_ptr<zwltest::Process> m_process;
    int m_port = 0;
};

// A provider that answers any ClientHello with a ServerHello of TLS 1.0,
// as an old implementation that knows nothing of later versions does.
class OldServer {
public:
    OldServer() {
        m_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof addr;
        if (::bind(m_socket, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
            ::listen(m_socket, 1) == 0 &&
            ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&addr), &length) == 0)
            m_port = ntohs(addr.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~OldServer() {
        m_thread.join();
        ::close(m_socket);
    }
    int port() const { return m_port; }

private:
    void serve() {
        pollfd waiting{m_socket, POLLIN, 0};
        if (::poll(&waiting, 1, 10000) != 1) return;
        const int connection = ::accept(m_socket, nullptr, nullptr);
        if (connection < 0) return;
        unsigned char hello[4096];
        pollfd reading{connection, POLLIN, 0};
        if (::poll(&reading, 1, 10000) == 1 && ::recv(connection, hello, sizeof hello, 0) > 0) {
            // TLS 1.0, ECDHE-RSA-AES256-SHA, no session, no extensions.
            std::vector<unsigned char> answer{0x16, 0x03, 0x01, 0x00, 0x2a,
                                              0x02, 0x00, 0x00, 0x26, 0x03, 0x01};
            answer.insert(answer.end(), 32, 0x5a);
            answer.insert(answer.end(), {0x00, 0xc0, 0x14, 0x00});
            ::send(connection, answer.data(), answer.size(), MSG_NOSIGNAL);
            // The station's alert, or its close.
            ::poll(&reading, 1, 10000);
        }
        ::close(connection);
    }

    int m_socket = -1;
    int m_port = 0;
    std::thread m_thread;
};

wlscu::AssociationParameters parameters(const std::string& host, int port,
                                        const std::string& authority, int limitMs = 1000) {
    wlscu::AssociationParameters p = wlscu::parametersFor(
        kCalling, kCalled, host.c_str(), port, "", zwltest::shortLimits(limitMs));
    p.security.enabled = true;
    p.security.trustedCertificates = authority;
    p.security.peerName = "the WL SCP";
    return p;
}

// The station's ClientHello, as the server's trace shows it: from the
// ClientHello to the end of its extensions.
std::string clientHello(const std::string& trace) {
    const std::string::size_type start = trace.find("ClientHello");
    if (start == std::string::npos) return std::string();
    const std::string::size_type end = trace.find("Sent Record", start);
    return trace.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// What the station offers, whatever the server: TLS 1.3 and 1.2 only,
// no suite without forward secrecy or with CBC, no SHA-1 or MD5
// signatures, X25519 among the groups.
void expectFloorOffered(const std::string& hello) {
    ASSERT_FALSE(hello.empty());
    EXPECT_TRUE(has(hello, "TLS 1.3 (772)")) << hello;
    EXPECT_TRUE(has(hello, "TLS 1.2 (771)")) << hello;
    EXPECT_FALSE(has(hello, "TLS 1.1 (770)")) << hello;
    EXPECT_FALSE(has(hello, "TLS 1.0 (769)")) << hello;
    EXPECT_FALSE(has(hello, "TLS_RSA_WITH")) << hello;
    EXPECT_FALSE(has(hello, "_CBC_")) << hello;
    EXPECT_FALSE(has(hello, "sha1")) << hello;
    EXPECT_FALSE(has(hello, "md5")) << hello;
    EXPECT_TRUE(has(hello, "ecdh_x25519")) << hello;
}

// Whether a host name reaches 127.0.0.1 as the client resolves it.
bool resolvesToLoopback(const char* host) {
    OFSockAddr address;
    OFStandard::getAddressByHostname(host, address);
    return address.getFamily() == AF_INET &&
           address.getSockaddr_in()->sin_addr.s_addr == htonl(INADDR_LOOPBACK);
}

// A refusal (its text), or nullptr for an accepted handshake: only then
// does the association request (the calling AE title) reach the server,
// which takes it and never answers.
void expectOutcome(const OFCondition& cond, const TlsServer& server, const char* refusal) {
    ASSERT_TRUE(cond.bad());
    EXPECT_EQ(cond.module(), wlscu::kStatusModule);
    if (refusal != nullptr) {
        EXPECT_EQ(cond.code(), wlscu::kSecurityCode);
        EXPECT_EQ(std::string(cond.text()), refusal);
        EXPECT_FALSE(has(server.output(), kCalling)) << "no request after a refusal";
    } else {
        EXPECT_EQ(cond.code(), wlscu::kAssociateTimeoutCode) << cond.text();
        EXPECT_TRUE(zwltest::waitForText([&] { return server.output(); }, kCalling))
            << server.output();
    }
}

// "AB:CD:..." as openssl prints a certificate's SHA-256 fingerprint.
std::string fingerprint(const std::string& certificate) {
    std::string output;
    zwltest::runProgram({"/usr/bin/openssl", "x509", "-noout", "-fingerprint", "-sha256", "-in",
                         certificate},
                        &output);
    const std::string::size_type equals = output.find('=');
    if (equals == std::string::npos) return std::string();
    std::string hex = output.substr(equals + 1);
    while (!hex.empty() && (hex.back() == '\n' || hex.back() == '\r')) hex.pop_back();
    return hex;
}

}  // namespace

class TlsFloor : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_certificates.ok()) << m_certificates.error(); }
    Certificates m_certificates;
};

// Each server is refused or accepted as the floor says; only an accepted
// handshake carries the association request (the calling AE title) to it.
TEST_F(TlsFloor, ServersBelowTheFloorAreRefused) {
    const char* const weakServer = "DEFAULT@SECLEVEL=0";
    const struct {
        const char* name;
        Certificates::Kind kind;
        std::vector<std::string> options;
        const char* refusal;  // nullptr: accepted
    } cases[] = {
        {"TLS 1.0", Certificates::Kind::Valid, {"-tls1", "-cipher", weakServer},
         "the WL SCP offered only TLS versions below TLS 1.2"},
        {"TLS 1.1", Certificates::Kind::Valid, {"-tls1_1", "-cipher", weakServer},
         "the WL SCP offered only TLS versions below TLS 1.2"},
        {"TLS 1.2 with static RSA", Certificates::Kind::Valid,
         {"-tls1_2", "-cipher", "AES128-GCM-SHA256:AES256-GCM-SHA384:AES128-SHA"},
         "the WL SCP accepted none of the cipher suites offered (only TLS 1.3 and TLS 1.2 "
         "with forward secrecy and authenticated encryption are)"},
        {"TLS 1.2 with ECDHE and AES-GCM", Certificates::Kind::Valid,
         {"-tls1_2", "-cipher", "ECDHE-RSA-AES128-GCM-SHA256"}, nullptr},
        {"TLS 1.3", Certificates::Kind::Valid, {"-tls1_3"}, nullptr},
        {"certificate signed with MD5", Certificates::Kind::Md5Signed, {"-cipher", weakServer},
         "the WL SCP was refused: its certificate is signed with MD5"},
        {"certificate signed with SHA-1", Certificates::Kind::Sha1Signed,
         {"-cipher", weakServer}, "the WL SCP was refused: its certificate is signed with SHA-1"},
        {"certificate with RSA-1024", Certificates::Kind::Rsa1024, {"-cipher", weakServer},
         "the WL SCP was refused: its certificate has a 1024-bit RSA key, below 2048 bits"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TlsServer server(m_certificates.make("peer", c.kind), c.options);
        ASSERT_NE(server.port(), 0) << server.output();
        expectOutcome(
            wlscu::verify(parameters("127.0.0.1", server.port(), m_certificates.authority())),
            server, c.refusal);
        EXPECT_TRUE(zwltest::waitForText([&] { return server.output(); }, "ClientHello"));
        expectFloorOffered(clientHello(server.output()));
        // A peer called by its address is not named in the ClientHello.
        EXPECT_FALSE(has(clientHello(server.output()), "server_name"));
        zwltest::expectIdle();
    }
}

// An old server that answers with a ServerHello of its own version is told
// by that version.
TEST_F(TlsFloor, AnOldServerHelloIsNamedByItsVersion) {
    OldServer server;
    ASSERT_NE(server.port(), 0);
    const OFCondition cond =
        wlscu::verify(parameters("127.0.0.1", server.port(), m_certificates.authority()));
    EXPECT_EQ(cond.code(), wlscu::kSecurityCode);
    EXPECT_EQ(std::string(cond.text()), "the WL SCP offered TLS 1.0, below TLS 1.2");
    zwltest::expectIdle();
}

// A peer called by a host name gets that name as the server name.
TEST_F(TlsFloor, AHostNameIsSentAsTheServerName) {
    if (!resolvesToLoopback("localhost")) GTEST_SKIP() << "localhost is not 127.0.0.1 here";
    TlsServer server(m_certificates.make("peer"), {"-tls1_3"});
    ASSERT_NE(server.port(), 0) << server.output();
    const OFCondition cond =
        wlscu::verify(parameters("localhost", server.port(), m_certificates.authority()));
    EXPECT_EQ(cond.code(), wlscu::kAssociateTimeoutCode) << cond.text();
    const std::string hello = clientHello(server.output());
    const std::string::size_type name = hello.find("server_name");
    ASSERT_NE(name, std::string::npos) << hello;
    EXPECT_TRUE(has(hello.substr(name, 200), "localhost")) << hello;
    zwltest::expectIdle();
}

// A provider may be held to an identity its certificate names, or to the
// one certificate pinned for it; any other certificate of the site's
// authority is refused.
TEST_F(TlsFloor, APeerIsHeldToItsIdentityOrPin) {
    const Certificates::Pair served = m_certificates.make("peer");
    const std::string pin = fingerprint(served.certificate);
    const std::string otherPin = fingerprint(m_certificates.make("other").certificate);
    ASSERT_EQ(pin.size(), 95u) << pin;
    std::string lowerPin = pin;
    for (char& c : lowerPin) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::string wrongPin =
        "the WL SCP's certificate is not the one pinned for it (SHA-256 " + pin + ")";
    const struct {
        const char* name;
        std::string identity;
        std::string pin;
        const char* refusal;
    } cases[] = {
        {"the host name it names", "localhost", "", nullptr},
        {"another name it names", "peer", "", nullptr},
        {"the address it names", "127.0.0.1", "", nullptr},
        {"a name it does not name", "ris.hospital.example", "",
         "the WL SCP's certificate does not name the identity expected of it"},
        {"an address it does not name", "10.1.2.3", "",
         "the WL SCP's certificate does not name the identity expected of it"},
        {"its own fingerprint", "", pin, nullptr},
        {"its fingerprint in small letters without colons", "", [&] {
             std::string bare;
             for (const char c : lowerPin)
                 if (c != ':') bare += c;
             return bare;
         }(), nullptr},
        {"another certificate's fingerprint", "", otherPin, wrongPin.c_str()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TlsServer server(served, {"-tls1_3"});
        ASSERT_NE(server.port(), 0) << server.output();
        wlscu::AssociationParameters p =
            parameters("127.0.0.1", server.port(), m_certificates.authority());
        p.security.expectedIdentity = c.identity;
        p.security.pinnedFingerprint = c.pin;
        expectOutcome(wlscu::verify(p), server, c.refusal);
        zwltest::expectIdle();
    }

    // A pin that cannot be read pins nothing, so nothing is sent.
    wlscu::AssociationParameters p = parameters("127.0.0.1", zwltest::freePort(),
                                                m_certificates.authority());
    p.security.pinnedFingerprint = "AB:CD";
    EXPECT_EQ(std::string(wlscu::verify(p).text()),
              "the pinned fingerprint AB:CD is no SHA-256 fingerprint (64 hexadecimal digits)");
}

// A server that asks to renegotiate is refused: the station answers its
// HelloRequest with the no_renegotiation alert, no second handshake
// begins, and the server (s_server insists) ends the connection.
TEST_F(TlsFloor, RenegotiationIsRefused) {
    TlsServer server(m_certificates.make("peer"), {"-tls1_2"});
    ASSERT_NE(server.port(), 0) << server.output();
    std::future<OFCondition> verified = std::async(std::launch::async, [&] {
        return wlscu::verify(parameters("127.0.0.1", server.port(), m_certificates.authority(),
                                        60000));
    });
    EXPECT_TRUE(zwltest::waitForText([&] { return server.output(); }, kCalling));
    server.command("r\n");
    const OFCondition cond = verified.get();
    const std::string output = server.output();
    EXPECT_NE(output.find("description=no renegotiation(100)"), std::string::npos) << output;
    EXPECT_EQ(output.find("ClientHello"), output.rfind("ClientHello")) << "one handshake only";
    EXPECT_EQ(cond.code(), wlscu::kSecurityCode) << cond.text();
    zwltest::expectIdle();
}
