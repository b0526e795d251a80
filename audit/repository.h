// SPDX-License-Identifier: Apache-2.0
// The audit record repository and one connection to it: syslog over TLS
// (RFC 5425), over plain TCP with the same framing, or over UDP (RFC 5426,
// one message per datagram). Every wait of a connection ends at its
// deadline or as soon as the cancel descriptor becomes readable.
#pragma once

#include <chrono>
#include <optional>
#include <string>

typedef struct ssl_ctx_st SSL_CTX;
typedef struct ssl_st SSL;

namespace audit {

enum class Transport { Tls, Tcp, Udp };

struct Repository {
    std::string host;
    int port = 0;
    Transport transport = Transport::Tls;
    // Over TLS: the site's trusted certificates (a PEM file or a folder of
    // them) that the repository's certificate must chain to, and this
    // node's certificate and key (PEM), which the repository may ask for.
    std::string trustedCertificates;
    std::string certificate;
    std::string privateKey;
};

// The repository as the three settings name it: a host, a port from 1 to
// 65535 and "tls", "tcp" or "udp" (any case; empty means tls). Nothing,
// with the reason in *problem, when one of them cannot be used; an empty
// host means no repository and no problem.
std::optional<Repository> parseRepository(const std::string& host, const std::string& port,
                                          const std::string& transport, std::string* problem);

class Connection {
public:
    Connection() = default;
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    using Deadline = std::chrono::steady_clock::time_point;

    // Connects (and over TLS completes the handshake, the repository's
    // certificate verified against the trusted certificates and its
    // subjectAltName against the host). "" on success, else why not.
    std::string open(const Repository& repository, int cancelFd, Deadline deadline);
    bool isOpen() const { return m_fd >= 0; }

    // Sends one syslog message, framed as the transport needs it. "" once
    // all of it was handed to the network, else why not (the connection is
    // then closed).
    std::string send(const std::string& message, int cancelFd, Deadline deadline);

    // True when the repository closed the connection or sent something (a
    // syslog receiver never does): a message written now would be lost.
    bool closedByPeer() const;

    void close();

private:
    enum class Wait { Ready, Cancelled, TimedOut, Failed };
    Wait wait(short events, int cancelFd, Deadline deadline) const;
    std::string handshake(const Repository& repository, int cancelFd, Deadline deadline);
    std::string writeAll(const std::string& bytes, int cancelFd, Deadline deadline);

    Transport m_transport = Transport::Tls;
    int m_fd = -1;
    SSL_CTX* m_context = nullptr;
    SSL* m_ssl = nullptr;
};

}  // namespace audit
