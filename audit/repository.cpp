// SPDX-License-Identifier: Apache-2.0
#include "repository.h"

#include "auditmessage.h"
#include "syslog.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

namespace audit {

namespace {

// Forward-secret AEAD suites only for TLS 1.2; TLS 1.3 has nothing else.
const char* const kTls12Ciphers =
    "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:"
    "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-GCM-SHA384:"
    "ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305:"
    "DHE-RSA-AES128-GCM-SHA256:DHE-RSA-AES256-GCM-SHA384";
// The key exchange groups offered, in order of preference, for TLS 1.2 and 1.3 alike. A repository
// that supports none of them can't complete the handshake.
const char* const kGroups = "X25519:P-256:P-384";

std::string lower(std::string text) {
    // The cast matters: std::tolower() is undefined for negative values, which a signed char has
    // from 0x80 up.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return std::string();
    // For "  pacs " the first kept character is at 2 and the last at 5, so 5 - 2 + 1 = 4
    // characters are taken. Text of blanks only has already returned as empty.
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// What OpenSSL has to say about the last failure, and clears it.
std::string tlsErrors() {
    std::string text;
    // ERR_get_error() removes what it returns, so the loop empties this thread's queue and a later
    // failure isn't reported with old causes. An empty queue means that the library recorded no
    // error of its own.
    while (const unsigned long code = ERR_get_error()) {
        char line[256];
        ERR_error_string_n(code, line, sizeof line);
        if (!text.empty()) text += "; ";
        text += line;
    }
    return text.empty() ? "the connection ended during the handshake" : text;
}

int remainingMs(Connection::Deadline deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // Never below 0, because poll() takes a negative timeout as no limit at all and a deadline
    // already passed would then wait forever.
    return static_cast<int>(std::max<long long>(0, left.count()));
}

}  // namespace

std::optional<Repository> parseRepository(const std::string& host, const std::string& port,
                                          const std::string& transport, std::string* problem) {
    problem->clear();
    Repository repository;
    repository.host = trimmed(host);
    // Returns nothing and leaves problem empty: no host means no repository is configured. A
    // caller tells this from a wrong setting by whether problem has text.
    if (repository.host.empty()) return std::nullopt;
    const std::string portText = trimmed(port);
    char* end = nullptr;
    // strtol() sets errno only on failure, so an old value has to be cleared first. The end check
    // refuses "6514x", the range check 0 and 70000.
    errno = 0;
    const long number = std::strtol(portText.c_str(), &end, 10);
    if (portText.empty() || *end != '\0' || errno != 0 || number < 1 || number > 65535) {
        *problem = "[Audit] Port=" + port + " is no port number from 1 to 65535";
        return std::nullopt;
    }
    repository.port = static_cast<int>(number);
    const std::string kind = lower(trimmed(transport));
    // TLS is the default: a plain transport has to be asked for by name, and an unknown name is an
    // error rather than a fallback.
    if (kind.empty() || kind == "tls") {
        repository.transport = Transport::Tls;
    } else if (kind == "tcp") {
        repository.transport = Transport::Tcp;
    } else if (kind == "udp") {
        repository.transport = Transport::Udp;
    } else {
        *problem = "[Audit] Transport=" + transport + " is neither tls, tcp nor udp";
        return std::nullopt;
    }
    return repository;
}

Connection::~Connection() { close(); }

// Can be called in any state and more than once, since each handle is reset after its release.
// SSL_set_fd() doesn't hand the socket over to the TLS object, so it is closed separately here.
void Connection::close() {
    if (m_ssl) SSL_free(m_ssl);
    m_ssl = nullptr;
    if (m_context) SSL_CTX_free(m_context);
    m_context = nullptr;
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
}

// Waits for the socket or for cancellation, whichever comes first. Ready can also mean an error or
// a hang-up on the socket, which the caller's next call on it will report.
Connection::Wait Connection::wait(short events, int cancelFd, Deadline deadline) const {
    for (;;) {
        pollfd fds[2] = {{m_fd, events, 0}, {cancelFd, POLLIN, 0}};
        const int ready = ::poll(fds, cancelFd >= 0 ? 2 : 1, remainingMs(deadline));
        // A signal only restarts the wait; the timeout is computed again from the deadline, so
        // signals can't prolong it.
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return Wait::Failed;
        if (ready == 0) return Wait::TimedOut;
        // Checked before the socket, so cancellation wins when both are ready. The descriptor
        // isn't read here and stays readable, which makes later waits with it end at once too.
        if (cancelFd >= 0 && (fds[1].revents & POLLIN)) return Wait::Cancelled;
        return Wait::Ready;
    }
}

// Returns an empty string on success, otherwise the problem in words, with the connection closed
// again. The word "cancelled" is compared literally by the trail and must stay as it is. The
// deadline and the cancellation apply from connecting onwards, not to the name lookup.
std::string Connection::open(const Repository& repository, int cancelFd, Deadline deadline) {
    close();
    m_transport = repository.transport;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = repository.transport == Transport::Udp ? SOCK_DGRAM : SOCK_STREAM;
    addrinfo* found = nullptr;
    const int lookup = ::getaddrinfo(repository.host.c_str(),
                                     std::to_string(repository.port).c_str(), &hints, &found);
    if (lookup != 0) return "the audit repository " + repository.host + " was not found: " +
                            gai_strerror(lookup);
    std::string failure = "the audit repository has no address";
    for (const addrinfo* address = found; address; address = address->ai_next) {
        // Non-blocking, so that connecting, the handshake and sending all wait in wait(), where
        // the deadline and the cancellation apply.
        m_fd = ::socket(address->ai_family, address->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                        address->ai_protocol);
        if (m_fd < 0) {
            failure = std::strerror(errno);
            continue;
        }
        // For UDP this sends nothing; it only fixes the destination, so that send() needs no
        // address later.
        int result = ::connect(m_fd, address->ai_addr, address->ai_addrlen);
        if (result != 0 && errno == EINPROGRESS) {
            const Wait waited = wait(POLLOUT, cancelFd, deadline);
            // Ends the whole attempt instead of trying the next address, since all addresses share
            // the one deadline.
            if (waited == Wait::Cancelled || waited == Wait::TimedOut) {
                ::freeaddrinfo(found);
                close();
                return waited == Wait::Cancelled ? "cancelled" : "the connection timed out";
            }
            // A socket becomes writable when connecting has failed as well as when it has
            // succeeded; only SO_ERROR tells which. It is put into errno so that the text below is
            // right for immediate and delayed failures alike.
            int error = 0;
            socklen_t length = sizeof error;
            ::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &error, &length);
            errno = error;
            result = error == 0 ? 0 : -1;
        }
        if (result == 0) break;
        // Read before close(), which may change errno. The last address's failure is the one
        // reported.
        failure = std::strerror(errno);
        close();
    }
    ::freeaddrinfo(found);
    // close() resets the descriptor after each failed address, so a negative one here means that
    // none could be connected.
    if (m_fd < 0) return "the audit repository " + repository.host + ":" +
                         std::to_string(repository.port) + " cannot be reached: " + failure;
    if (repository.transport != Transport::Tls) return std::string();
    const std::string refused = handshake(repository, cancelFd, deadline);
    if (!refused.empty()) close();
    return refused;
}

// Its early returns leave the context and the TLS object in place; open() closes everything when
// the result isn't empty.
std::string Connection::handshake(const Repository& repository, int cancelFd,
                                  Deadline deadline) {
    ERR_clear_error();
    m_context = SSL_CTX_new(TLS_client_method());
    if (!m_context) return tlsErrors();
    SSL_CTX_set_min_proto_version(m_context, TLS1_2_VERSION);
    // At this level OpenSSL refuses keys and signatures of less than 112 bits of strength, such as
    // RSA keys under 2048 bits.
    SSL_CTX_set_security_level(m_context, 2);
    SSL_CTX_set_options(m_context, SSL_OP_NO_RENEGOTIATION | SSL_OP_NO_COMPRESSION);
    if (SSL_CTX_set_cipher_list(m_context, kTls12Ciphers) != 1 ||
        SSL_CTX_set1_groups_list(m_context, kGroups) != 1)
        return tlsErrors();
    // Makes the handshake itself fail when the repository's certificate doesn't verify, so
    // SSL_connect() can't succeed with an unverified one.
    SSL_CTX_set_verify(m_context, SSL_VERIFY_PEER, nullptr);
    if (repository.trustedCertificates.empty())
        return "no trusted certificates are set: the audit repository cannot be verified";
    struct stat status {};
    // OpenSSL takes a file and a folder as different arguments. A path that can't be examined is
    // treated as a file, and loading it then reports the error.
    const bool folder =
        ::stat(repository.trustedCertificates.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
    const char* path = repository.trustedCertificates.c_str();
    if (SSL_CTX_load_verify_locations(m_context, folder ? nullptr : path, folder ? path : nullptr) != 1)
        return "the trusted certificates " + repository.trustedCertificates +
               " cannot be used: " + tlsErrors();
    // Optional: without a certificate of its own this node connects without identifying itself.
    // With one, the private key must belong to it, which is checked here rather than found out
    // during the handshake.
    if (!repository.certificate.empty()) {
        if (SSL_CTX_use_certificate_chain_file(m_context, repository.certificate.c_str()) != 1 ||
            SSL_CTX_use_PrivateKey_file(m_context, repository.privateKey.c_str(),
                                        SSL_FILETYPE_PEM) != 1 ||
            SSL_CTX_check_private_key(m_context) != 1)
            return "this node's certificate " + repository.certificate +
                   " cannot be used: " + tlsErrors();
    }
    m_ssl = SSL_new(m_context);
    if (!m_ssl || SSL_set_fd(m_ssl, m_fd) != 1) return tlsErrors();
    // An IP address is compared with the address entries of the certificate, and none is sent as
    // server name because that extension carries host names only. A host name is both sent and
    // compared.
    if (isIpAddress(repository.host)) {
        X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(m_ssl), repository.host.c_str());
    } else {
        SSL_set_tlsext_host_name(m_ssl, repository.host.c_str());
        SSL_set1_host(m_ssl, repository.host.c_str());
    }
    for (;;) {
        const int result = SSL_connect(m_ssl);
        if (result == 1) return std::string();
        const int error = SSL_get_error(m_ssl, result);
        if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) {
            // Asked first, because a refused certificate gives a more useful cause than the
            // general handshake error.
            const long verified = SSL_get_verify_result(m_ssl);
            if (verified != X509_V_OK)
                return std::string("the audit repository's certificate was refused: ") +
                       X509_verify_cert_error_string(verified);
            return "the TLS handshake with the audit repository failed: " + tlsErrors();
        }
        // On a non-blocking socket the handshake stops whenever it would block; it wants to be
        // called again once the socket is ready in the direction it names.
        const Wait waited =
            wait(error == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, cancelFd, deadline);
        if (waited == Wait::Cancelled) return "cancelled";
        if (waited != Wait::Ready) return "the TLS handshake with the audit repository timed out";
    }
}

// The deadline covers all the bytes together, not each piece. An empty text succeeds without
// sending anything.
std::string Connection::writeAll(const std::string& bytes, int cancelFd, Deadline deadline) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        short events = POLLOUT;
        if (m_ssl) {
            // SSL_get_error() also looks at this thread's error queue, so an old entry could make
            // a mere wait look like a failure.
            ERR_clear_error();
            // After a wait the call is repeated with the same data and length, as OpenSSL demands;
            // sent changes only when bytes were accepted.
            const int result = SSL_write(m_ssl, bytes.data() + sent,
                                         static_cast<int>(bytes.size() - sent));
            if (result > 0) {
                sent += static_cast<size_t>(result);
                continue;
            }
            const int error = SSL_get_error(m_ssl, result);
            // A TLS write may first need to read protocol data from the peer, so the direction to
            // wait for isn't always the writing one.
            if (error == SSL_ERROR_WANT_READ) events = POLLIN;
            else if (error != SSL_ERROR_WANT_WRITE)
                return "the audit repository's TLS connection failed: " + tlsErrors();
        } else {
            const ssize_t result =
                ::send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            // A stream may take a part and get the rest in the next round, but each send on a
            // datagram socket is a message of its own, so there it counts only when whole.
            if (result >= 0 && (m_transport != Transport::Udp ||
                                static_cast<size_t>(result) == bytes.size())) {
                sent += static_cast<size_t>(result);
                continue;
            }
            if (result >= 0) return "the audit message does not fit into a datagram";
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                return std::string("the audit repository's connection failed: ") +
                       std::strerror(errno);
        }
        const Wait waited = wait(events, cancelFd, deadline);
        if (waited == Wait::Cancelled) return "cancelled";
        if (waited != Wait::Ready) return "sending to the audit repository timed out";
    }
    return std::string();
}

std::string Connection::send(const std::string& message, int cancelFd, Deadline deadline) {
    const std::string problem =
        writeAll(m_transport == Transport::Udp ? message : octetCounted(message), cancelFd,
                 deadline);
    // Part of the message may already be out, and anything sent after it on the same stream would
    // be read as its remainder. A retry therefore starts on a new connection with the whole
    // message.
    if (!problem.empty()) close();
    return problem;
}

bool Connection::closedByPeer() const {
    if (m_fd < 0) return true;
    // A datagram socket has no stream that the other side could end, so an open one is never
    // reported as closed.
    if (m_transport == Transport::Udp) return false;
    pollfd fd{m_fd, POLLIN, 0};
    return ::poll(&fd, 1, 0) != 0;
}

}  // namespace audit
