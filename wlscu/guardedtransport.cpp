// SPDX-License-Identifier: Apache-2.0
#include "guardedtransport.h"

#include "dimsestatus.h"
#include "exchange.h"
#include "hostlookup.h"
#include "pduscanner.h"

#include "dcmtk/dcmnet/cond.h"
#include "dcmtk/dcmnet/dcmlayer.h"
#include "dcmtk/dcmnet/dcmtrans.h"
#include "dcmtk/dcmnet/diutil.h"
#include "dcmtk/dcmtls/tlslayer.h"
#include "dcmtk/ofstd/ofsockad.h"
#include "dcmtk/ofstd/ofstd.h"

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace wlscu {

namespace {

// Why OpenSSL's last call failed, in its own short words ("" when it
// left no reason).
std::string openSslReason() {
    std::string reason;
    while (const unsigned long code = ERR_get_error()) {
        const char* text = ERR_reason_error_string(code);
        if (reason.empty() && text != nullptr) reason = text;
    }
    return reason;
}

// The verification result of a peer certificate, in the operator's words.
std::string certificateProblem(const std::string& peer, long result) {
    const std::string reason = X509_verify_cert_error_string(result);
    switch (result) {
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_CERT_UNTRUSTED:
    case X509_V_ERR_CERT_REJECTED:
        return peer + "'s certificate is not trusted: " + reason;
    case X509_V_ERR_CERT_HAS_EXPIRED:
        return peer + "'s certificate has expired";
    case X509_V_ERR_CERT_NOT_YET_VALID:
        return peer + "'s certificate is not valid yet";
    case X509_V_ERR_INVALID_PURPOSE:
        return peer + "'s certificate is not meant for a DICOM TLS server: " + reason;
    default:
        return peer + "'s certificate was refused: " + reason;
    }
}

class GuardedConnection;

// The socket under a TLS connection, as OpenSSL sees it: every byte goes
// through the guarded connection's own waits.
BIO_METHOD* guardedSocketMethod();

class GuardedConnection : public DcmTCPConnection {
public:
    // tls (owned; null for plain TCP) is a fresh client connection.
    GuardedConnection(DcmNativeSocketType socket, uint32_t maxPdu, WaitControl& waits,
                      SSL* tls, bool ownCertificate, std::string peer)
        : DcmTCPConnection(socket), m_scanner(maxPdu, waits), m_waits(waits), m_tls(tls),
          m_ownCertificate(ownCertificate), m_peer(std::move(peer)) {
        if (m_tls == nullptr) return;
        BIO* bio = BIO_new(guardedSocketMethod());
        BIO_set_data(bio, this);
        BIO_set_init(bio, 1);
        SSL_set_bio(m_tls, bio, bio);
        // DICOM frames every message by its PDU lengths, so a close without
        // TLS's closing alert truncates nothing; it reads as it would over
        // plain TCP.
        SSL_set_options(m_tls, SSL_OP_IGNORE_UNEXPECTED_EOF);
        SSL_set_connect_state(m_tls);
    }

    ~GuardedConnection() override {
        if (m_tls != nullptr) SSL_free(m_tls);
    }

    OFCondition clientSideHandshake() override {
        if (m_tls == nullptr) return EC_Normal;
        ERR_clear_error();
        m_lastErrno = 0;
        if (SSL_connect(m_tls) == 1) {
            m_secured = true;
            return EC_Normal;
        }
        m_broken = true;
        const std::string why = handshakeFailure();
        openSslReason();  // leaves the queue empty for the next connection
        if (!why.empty()) m_waits.securityFailed(why);
        return clientCondition(kSecurityCode, why.empty() ? "TLS handshake interrupted" : why);
    }

    // Reads only what has arrived, so that no read outlasts the deadline
    // of the awaited message or the operator's cancel.
    ssize_t read(void* buf, size_t nbyte) override {
        if (m_broken) {
            errno = EPROTO;
            return -1;
        }
        const ssize_t n = m_tls != nullptr ? readSecured(buf, nbyte) : receive(buf, nbyte);
        if (n > 0 && m_tls == nullptr && m_received == 0) noticeTls(buf, static_cast<size_t>(n));
        if (n > 0) m_received += static_cast<size_t>(n);
        if (n > 0 &&
            !m_scanner.feed(static_cast<const unsigned char*>(buf), static_cast<size_t>(n))) {
            m_broken = true;
            errno = EPROTO;
            return -1;
        }
        return n;
    }

    ssize_t write(void* buf, size_t nbyte) override {
        if (m_broken) {
            errno = EPIPE;
            return -1;
        }
        if (m_tls == nullptr) return send(buf, nbyte);
        if (nbyte == 0) return 0;
        size_t written = 0;
        while (written < nbyte) {
            const int chunk = static_cast<int>(std::min<size_t>(nbyte - written, INT_MAX));
            const int n = SSL_write(m_tls, static_cast<const char*>(buf) + written, chunk);
            if (n <= 0) {
                failSecured();
                return -1;
            }
            written += static_cast<size_t>(n);
        }
        return static_cast<ssize_t>(written);
    }

    // DCMTK's own limit (seconds, negative for none) still applies; the
    // deadline of the awaited message ends the wait as a time-out too.
    OFBool networkDataAvailable(int timeout) override {
        if (m_broken) return OFTrue;  // let the next read fail at once
        if (m_tls != nullptr && SSL_pending(m_tls) > 0) return OFTrue;
        const int limitMs = timeout < 0 ? -1 : timeout * 1000;
        const WaitControl::Result result = m_waits.waitReadable(getSocket(), limitMs);
        if (result == WaitControl::Result::TimedOut)
            m_waits.timedOutInMessage(m_scanner.inMessage());
        return result == WaitControl::Result::Ready;
    }

    OFBool isTransparentConnection() override { return m_tls == nullptr; }

    // TLS's closing alert, where the stream still allows it; sent under the
    // waits like any write.
    void close() override {
        if (m_secured && !m_broken && !m_closed) {
            m_closed = true;
            SSL_shutdown(m_tls);
            ERR_clear_error();
        }
        DcmTCPConnection::close();
    }

    // The socket's side, for the BIO and plain TCP alike. Whatever was
    // received counts as heard: the peer stopped inside what it sent.
    ssize_t receive(void* buf, size_t nbyte) {
        for (;;) {
            if (!usable(m_waits.waitReadable(getSocket(), -1))) return -1;
            const ssize_t n = ::recv(getSocket(), buf, nbyte, MSG_DONTWAIT);
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
            if (n < 0) m_lastErrno = errno;
            if (n > 0) m_waits.received();
            else m_waits.transportLost();  // closed by the peer, or broken
            return n;
        }
    }

    // Writes only what the socket takes at once, so that no write outlasts
    // the deadline or the cancel either: a peer that reads slowly (or not
    // at all) cannot hold the client, however little it reads at a time.
    // A write cut short leaves the stream broken.
    ssize_t send(const void* buf, size_t nbyte) {
        const char* data = static_cast<const char*>(buf);
        size_t written = 0;
        while (written < nbyte) {
            if (!usable(m_waits.waitWritable(getSocket()))) {
                m_broken = true;
                return -1;
            }
            const ssize_t n = ::send(getSocket(), data + written, nbyte - written,
                                     MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n < 0) {
                if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
                m_lastErrno = errno;
                m_broken = true;
                m_waits.transportLost();
                return -1;
            }
            written += static_cast<size_t>(n);
        }
        return static_cast<ssize_t>(written);
    }

private:
    ssize_t readSecured(void* buf, size_t nbyte) {
        const int n = SSL_read(m_tls, buf, static_cast<int>(std::min<size_t>(nbyte, INT_MAX)));
        if (n > 0) return n;
        const int error = SSL_get_error(m_tls, n);
        if (error == SSL_ERROR_ZERO_RETURN) return 0;
        // Under TLS 1.3 a server judges the client's certificate after the
        // client's handshake is done: its refusal arrives as an alert in
        // place of the first answer.
        const std::string reason = openSslReason();
        if (reason.find("alert") != std::string::npos) {
            if (m_waits.securityFailure().empty())
                m_waits.securityFailed(reason.find("certificate required") != std::string::npos
                                           ? m_peer + " requires this station's certificate, "
                                                      "and none is set"
                                           : m_peer + " ended the TLS connection: " + reason);
        } else if (error == SSL_ERROR_SSL && !reason.empty() && m_waits.violation().empty()) {
            // Bytes that are no record of this TLS connection: nothing after
            // them can be read, as after a broken PDU over plain TCP.
            m_waits.brokeProtocol("Peer broke the protocol: " + m_peer +
                                  " sent bytes that are no TLS record of the connection (" +
                                  reason + ")");
        }
        failSecured();
        return -1;
    }

    // After a failed read or write of TLS: the stream is lost, and errno
    // says why as the socket did (or as a protocol fault). A peer that
    // drops the connection before its first answer may have refused the
    // station (its alert can be lost with the connection); one that sent
    // what is not TLS has said otherwise.
    void failSecured() {
        ERR_clear_error();
        m_broken = true;
        m_waits.transportLost();
        if (m_received == 0 && m_waits.securityFailure().empty() && m_waits.violation().empty() &&
            !m_waits.cancelled() && !m_waits.expired())
            m_waits.securityFailed(
                m_peer + " ended the TLS connection before answering" +
                (m_ownCertificate ? std::string()
                                  : "; it may require this station's certificate, and none is set"));
        errno = m_lastErrno != 0 ? m_lastErrno : EPROTO;
    }

    // A plain connection's peer that opens with a TLS record (an alert or a
    // handshake; no DICOM PDU type is 0x15 or 0x16) speaks TLS.
    void noticeTls(const void* buf, size_t n) {
        const auto* bytes = static_cast<const unsigned char*>(buf);
        if ((bytes[0] == 0x15 || bytes[0] == 0x16) && (n < 2 || bytes[1] == 0x03))
            m_waits.securityFailed(m_peer + " answered with TLS, which is off for it here");
    }

    std::string handshakeFailure() {
        if (m_waits.cancelled()) return std::string();
        if (m_waits.expired())
            return "the TLS handshake with " + m_peer + " did not finish within " +
                   secondsText(m_waits.expectedMs());
        const long verified = SSL_get_verify_result(m_tls);
        if (verified != X509_V_OK) return certificateProblem(m_peer, verified);
        const std::string reason = openSslReason();
        if (reason.empty() || reason == "wrong version number" ||
            reason == "unexpected eof while reading" || reason == "packet length too long" ||
            reason == "record layer failure")
            return "the TLS handshake with " + m_peer + " failed: " + m_peer +
                   " closed the connection or answered without TLS";
        return "the TLS handshake with " + m_peer + " failed: " + reason;
    }

    // Sets errno for a wait that did not end with the socket ready.
    bool usable(WaitControl::Result result) {
        switch (result) {
        case WaitControl::Result::Ready:
            return true;
        case WaitControl::Result::TimedOut:
            m_waits.timedOutInMessage(m_scanner.inMessage());
            errno = ETIMEDOUT;
            m_lastErrno = ETIMEDOUT;
            return false;
        case WaitControl::Result::Interrupted:
            errno = ECANCELED;
            m_lastErrno = ECANCELED;
            return false;
        }
        return false;
    }

    PduScanner m_scanner;
    WaitControl& m_waits;
    SSL* m_tls;
    const bool m_ownCertificate;
    const std::string m_peer;
    bool m_broken = false;
    bool m_secured = false;
    bool m_closed = false;
    int m_lastErrno = 0;
    size_t m_received = 0;
};

int bioRead(BIO* bio, char* buf, int size) {
    BIO_clear_retry_flags(bio);
    auto* connection = static_cast<GuardedConnection*>(BIO_get_data(bio));
    return static_cast<int>(connection->receive(buf, static_cast<size_t>(size)));
}

int bioWrite(BIO* bio, const char* buf, int size) {
    BIO_clear_retry_flags(bio);
    auto* connection = static_cast<GuardedConnection*>(BIO_get_data(bio));
    return static_cast<int>(connection->send(buf, static_cast<size_t>(size)));
}

long bioControl(BIO*, int command, long, void*) { return command == BIO_CTRL_FLUSH ? 1 : 0; }

BIO_METHOD* guardedSocketMethod() {
    static BIO_METHOD* const method = [] {
        BIO_METHOD* m =
            BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "guarded socket");
        BIO_meth_set_read(m, bioRead);
        BIO_meth_set_write(m, bioWrite);
        BIO_meth_set_ctrl(m, bioControl);
        return m;
    }();
    return method;
}

// Every regular file of a directory is offered as trusted certificates; a
// directory that gives none is refused, as is a file that holds none.
OFCondition trust(DcmTLSTransportLayer& tls, const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0)
        return clientCondition(kSecurityCode,
                               "the trusted certificates " + path + " cannot be read");
    if (!S_ISDIR(status.st_mode)) {
        if (tls.addTrustedCertificateFile(path.c_str(), DCF_Filetype_PEM).good())
            return EC_Normal;
        return clientCondition(kSecurityCode,
                               "the trusted certificates " + path + " hold no certificate");
    }
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(path.c_str()), ::closedir);
    int trusted = 0;
    while (dir != nullptr) {
        const dirent* entry = ::readdir(dir.get());
        if (entry == nullptr) break;
        const std::string file = path + "/" + entry->d_name;
        if (::stat(file.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
            tls.addTrustedCertificateFile(file.c_str(), DCF_Filetype_PEM).good())
            ++trusted;
    }
    ERR_clear_error();
    if (trusted > 0) return EC_Normal;
    return clientCondition(kSecurityCode,
                           "the directory of trusted certificates " + path +
                               " holds no certificate");
}

// The client's TLS set-up: the BCP 195 profile, the peer's certificate
// required and verified, and this station's certificate when it has one.
OFCondition secureLayer(const TransportSecurity& security,
                        std::unique_ptr<DcmTLSTransportLayer>& out) {
    auto tls = std::make_unique<DcmTLSTransportLayer>(NET_REQUESTOR, nullptr, OFTrue);
    if (!*tls) return clientCondition(kSecurityCode, "TLS cannot be set up");
    OFCondition cond = tls->setTLSProfile(TSP_Profile_BCP195);
    if (cond.good()) cond = tls->activateCipherSuites();
    if (cond.bad())
        return clientCondition(kSecurityCode, std::string("TLS cannot be set up: ") + cond.text());
    cond = trust(*tls, security.trustedCertificates);
    if (cond.bad()) return cond;
    if (!security.certificate.empty()) {
        // OpenSSL would ask the terminal for a key's pass phrase and wait
        // for an answer nobody gives; a protected key is refused instead.
        SSL_CTX_set_default_passwd_cb(tls->getNativeHandle(),
                                      [](char*, int, int, void*) { return 0; });
        // The key first: loaded after a certificate it does not belong to,
        // it would be refused as unreadable.
        if (tls->setPrivateKeyFile(security.privateKey.c_str(), DCF_Filetype_PEM).bad())
            return clientCondition(kSecurityCode,
                                   "the private key " + security.privateKey +
                                       " cannot be read (a key protected by a pass phrase "
                                       "cannot be used)");
        if (tls->setCertificateFile(security.certificate.c_str(), DCF_Filetype_PEM).bad())
            return clientCondition(kSecurityCode, "the certificate " + security.certificate +
                                                      " cannot be read");
        if (!tls->checkPrivateKeyMatchesCertificate())
            return clientCondition(kSecurityCode, "the private key " + security.privateKey +
                                                      " does not belong to the certificate " +
                                                      security.certificate);
    }
    tls->setCertificateVerification(DCV_requireCertificate);
    ERR_clear_error();
    out = std::move(tls);
    return EC_Normal;
}

class GuardedLayer : public DcmTransportLayer {
public:
    GuardedLayer(uint32_t maxPdu, WaitControl& waits, ClientConnection& connection,
                 std::unique_ptr<DcmTLSTransportLayer> tls, bool ownCertificate, std::string peer)
        : m_maxPdu(maxPdu), m_waits(waits), m_connection(connection), m_tls(std::move(tls)),
          m_ownCertificate(ownCertificate), m_peer(std::move(peer)) {}

    // A connection is secured when the network's layer can secure it, and
    // only then: a plain network never makes a secure one, nor the other
    // way round.
    DcmTransportConnection* createConnection(DcmNativeSocketType socket,
                                             OFBool useSecureLayer) override {
        m_connection.adopt(socket);
        SSL* tls = nullptr;
        if (m_tls) {
            if (!useSecureLayer) return nullptr;
            tls = SSL_new(m_tls->getNativeHandle());
            if (tls == nullptr) return nullptr;
        } else if (useSecureLayer) {
            return nullptr;
        }
        return new GuardedConnection(socket, m_maxPdu, m_waits, tls, m_ownCertificate, m_peer);
    }

private:
    const uint32_t m_maxPdu;
    WaitControl& m_waits;
    ClientConnection& m_connection;
    const std::unique_ptr<DcmTLSTransportLayer> m_tls;
    const bool m_ownCertificate;
    const std::string m_peer;
};

OFCondition connectionFailure(unsigned short code, const std::string& text) {
    return makeOFCondition(OFM_dcmnet, code, OF_error, text.c_str());
}

OFCondition tcpInitError(int error) {
    return connectionFailure(DULC_TCPINITERROR,
                             std::string("TCP Initialization Error: ") + std::strerror(error));
}

}  // namespace

ClientConnection::~ClientConnection() { closeAll(); }

void ClientConnection::closeAll() {
    if (m_connected >= 0) ::close(m_connected);
    if (m_listener >= 0) ::close(m_listener);
    m_connected = m_listener = -1;
    m_localAddress.clear();
}

OFCondition ClientConnection::open(const std::string& calledAddress, WaitControl& waits) {
    closeAll();
    // The address is read as the toolkit reads it: the host up to the
    // first colon, a decimal port after it.
    const std::string::size_type colon = calledAddress.find(':');
    const std::string node = calledAddress.substr(0, colon);
    const char* const portText =
        colon == std::string::npos ? "" : calledAddress.c_str() + colon + 1;
    char* end = nullptr;
    const long port = std::strtol(portText, &end, 10);
    if (node.empty() || end == portText)
        return connectionFailure(DULC_ILLEGALSERVICEPARAMETER,
                                 "Illegal service parameter: " + calledAddress);

    OFSockAddr server;
    in_addr numeric{};
    if (inet_aton(node.c_str(), &numeric) != 0) {
        server.setFamily(AF_INET);
        server.getSockaddr_in()->sin_addr = numeric;
    } else {
        // Under the same deadline and cancel as the connect; the caller
        // asks `waits` which of them ended it.
        switch (lookUpHost(node, server, waits)) {
        case LookupResult::Found:
            break;
        case LookupResult::Unknown:
            return connectionFailure(DULC_UNKNOWNHOST,
                                     "Attempt to connect to unknown host: " + node);
        case LookupResult::Interrupted:
            return connectionFailure(DULC_TCPINITERROR,
                                     "TCP Initialization Error: host name lookup not completed");
        }
    }
    server.setPort(htons(static_cast<unsigned short>(port)));

    const int fd = ::socket(server.getFamily(), SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return tcpInitError(errno);
    m_connected = fd;
    int rc;
    do {
        rc = ::connect(fd, server.getSockaddr(), server.size());
    } while (rc < 0 && errno == EINTR);
    if (rc < 0 && errno != EINPROGRESS) {
        const int error = errno;
        closeAll();
        return tcpInitError(error);
    }
    if (rc < 0) {
        // The deadline and the cancel end a connect that the peer never
        // answers; the caller asks `waits` which of them it was.
        if (waits.waitWritable(fd) != WaitControl::Result::Ready) {
            closeAll();
            return connectionFailure(DULC_TCPINITERROR,
                                     "TCP Initialization Error: connection not completed");
        }
        int error = 0;
        socklen_t length = sizeof error;
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) < 0) error = errno;
        if (error != 0) {
            closeAll();
            return tcpInitError(error);
        }
    }
    // Blocking again, as the toolkit leaves its own connections: the
    // guarded transport waits before every read and writes without waiting.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL, 0) & ~O_NONBLOCK);

    // Where the toolkit's own connection goes: a listener that nobody
    // accepts on, on the loopback interface.
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t localLength = sizeof local;
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&local), sizeof local) < 0 ||
        ::listen(m_listener, 1) < 0 ||
        getsockname(m_listener, reinterpret_cast<sockaddr*>(&local), &localLength) < 0) {
        const int error = errno;
        closeAll();
        return tcpInitError(error);
    }
    m_localAddress = "127.0.0.1:" + std::to_string(ntohs(local.sin_port));
    return EC_Normal;
}

void ClientConnection::adopt(DcmNativeSocketType socket) {
    if (m_connected < 0) return;
    // The toolkit's socket number now stands for the client's connection;
    // its own connection to the listener is closed by the same call.
    ::dup2(m_connected, socket);
    closeAll();
}

OFCondition useGuardedTransport(T_ASC_Network* network, const AssociationParameters& parameters,
                                WaitControl& waits, ClientConnection& connection) {
    const long maxReceivePdu = parameters.maxPDU;
    const uint32_t maxPdu = maxReceivePdu > 0 ? static_cast<uint32_t>(maxReceivePdu)
                                              : ASC_DEFAULTMAXPDU;
    std::unique_ptr<DcmTLSTransportLayer> tls;
    if (parameters.security.enabled) {
        const OFCondition cond = secureLayer(parameters.security, tls);
        if (cond.bad()) return cond;
    }
    return ASC_setTransportLayer(
        network,
        new GuardedLayer(maxPdu, waits, connection, std::move(tls),
                         !parameters.security.certificate.empty(), peerLabel(parameters)),
        1);
}

void releaseThreadSecurityState() { OPENSSL_thread_stop(); }

}  // namespace wlscu
