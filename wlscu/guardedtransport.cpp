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
#include <openssl/pem.h>
#include <openssl/sha.h>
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
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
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
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
        return peer + "'s certificate does not name the identity expected of it";
    default:
        return peer + "'s certificate was refused: " + reason;
    }
}

// The floor every secure connection keeps, whatever the toolkit's profile
// leaves in place: TLS 1.2 or later; under TLS 1.2 only suites with forward
// secrecy and authenticated encryption (TLS 1.3 has no others); X25519
// first among the groups; no signature with SHA-1 or MD5; and OpenSSL's
// security level 2, which also refuses RSA and DH keys under 2048 bits and
// certificates signed with SHA-1 or MD5.
const char* const kTls12Suites =
    "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:"
    "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-GCM-SHA384:"
    "ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305:"
    "DHE-RSA-AES128-GCM-SHA256:DHE-RSA-AES256-GCM-SHA384:DHE-RSA-CHACHA20-POLY1305";
const char* const kGroups = "X25519:P-256:P-384:X448:P-521:ffdhe2048:ffdhe3072:ffdhe4096";
const char* const kSignatureAlgorithms =
    "ECDSA+SHA256:ECDSA+SHA384:ECDSA+SHA512:ed25519:ed448:"
    "rsa_pss_rsae_sha256:rsa_pss_rsae_sha384:rsa_pss_rsae_sha512:"
    "rsa_pss_pss_sha256:rsa_pss_pss_sha384:rsa_pss_pss_sha512:"
    "RSA+SHA256:RSA+SHA384:RSA+SHA512";
constexpr int kMinimumVersion = TLS1_2_VERSION;
constexpr int kSecurityLevel = 2;

bool keepFloor(SSL_CTX* context) {
    SSL_CTX_set_security_level(context, kSecurityLevel);
    // A client never renegotiates, and refuses a server that asks to.
    SSL_CTX_set_options(context, SSL_OP_NO_RENEGOTIATION | SSL_OP_NO_COMPRESSION);
    return SSL_CTX_set_min_proto_version(context, kMinimumVersion) == 1 &&
           SSL_CTX_set_max_proto_version(context, 0) == 1 &&
           SSL_CTX_set_cipher_list(context, kTls12Suites) == 1 &&
           SSL_CTX_set_ciphersuites(context, OSSL_default_ciphersuites()) == 1 &&
           SSL_CTX_set1_groups_list(context, kGroups) == 1 &&
           SSL_CTX_set1_sigalgs_list(context, kSignatureAlgorithms) == 1;
}

// "TLS 1.0" for a protocol version as a ServerHello carries it.
std::string versionName(int version) {
    switch (version) {
    case SSL3_VERSION: return "SSL 3.0";
    case TLS1_VERSION: return "TLS 1.0";
    case TLS1_1_VERSION: return "TLS 1.1";
    case TLS1_2_VERSION: return "TLS 1.2";
    case TLS1_3_VERSION: return "TLS 1.3";
    }
    char text[16];
    std::snprintf(text, sizeof text, "0x%04x", static_cast<unsigned>(version));
    return text;
}

// What the floor found too weak in a certificate of the peer's chain, as
// the verification left it: its error, the certificate's signature digest
// and key, and its place in the chain (0: the peer's own).
struct CertificateWeakness {
    long error = X509_V_OK;
    int digest = NID_undef;
    int keyType = NID_undef;
    int keyBits = 0;
    int depth = 0;
};

std::string digestName(int nid) {
    switch (nid) {
    case NID_md5: return "MD5";
    case NID_md4: return "MD4";
    case NID_md2: return "MD2";
    case NID_sha1: return "SHA-1";
    case NID_sha224: return "SHA-224";
    case NID_undef: return "an unknown digest";
    }
    const char* name = OBJ_nid2sn(nid);
    return name != nullptr ? name : "an unknown digest";
}

// The refusal of a weak certificate, in the operator's words; "" for any
// other verification error.
std::string weaknessText(const std::string& peer, const CertificateWeakness& weak) {
    const std::string which =
        weak.depth == 0 ? "its certificate" : "a certificate of its chain";
    switch (weak.error) {
    case X509_V_ERR_CA_MD_TOO_WEAK:
        return peer + " was refused: " + which + " is signed with " + digestName(weak.digest);
    case X509_V_ERR_EE_KEY_TOO_SMALL:
    case X509_V_ERR_CA_KEY_TOO_SMALL: {
        const std::string type = weak.keyType == EVP_PKEY_RSA   ? "RSA"
                                 : weak.keyType == EVP_PKEY_DSA ? "DSA"
                                 : weak.keyType == EVP_PKEY_EC  ? "EC"
                                                                : "";
        return peer + " was refused: " + which + " has a " + std::to_string(weak.keyBits) +
               "-bit " + (type.empty() ? std::string() : type + " ") + "key, below " +
               (weak.keyType == EVP_PKEY_EC ? "224" : "2048") + " bits";
    }
    default:
        return std::string();
    }
}

// The bytes of a fingerprint written in hexadecimal, with or without
// colons or blanks between them; "" for a text that is none.
std::string fingerprintBytes(const std::string& text) {
    std::string bytes;
    int high = -1;
    for (const char c : text) {
        if (c == ':' || c == ' ') continue;
        const unsigned char u = static_cast<unsigned char>(c);
        if (!std::isxdigit(u)) return std::string();
        const int value = std::isdigit(u) ? u - '0' : std::tolower(u) - 'a' + 10;
        if (high < 0) {
            high = value;
        } else {
            bytes += static_cast<char>(high << 4 | value);
            high = -1;
        }
    }
    return high < 0 ? bytes : std::string();
}

// "AB:CD:..." for the bytes of a digest.
std::string fingerprintText(const unsigned char* digest, unsigned int length) {
    std::string text;
    char pair[4];
    for (unsigned int i = 0; i < length; ++i) {
        std::snprintf(pair, sizeof pair, i == 0 ? "%02X" : ":%02X", digest[i]);
        text += pair;
    }
    return text;
}

// The index of the connection in its SSL object's extra data.
int connectionIndex() {
    static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}

int verifyPeer(int ok, X509_STORE_CTX* store);
void watchMessages(int written, int, int contentType, const void* buf, size_t len, SSL*,
                   void* arg);

class GuardedConnection;

// The socket under a TLS connection, as OpenSSL sees it: every byte goes
// through the guarded connection's own waits.
BIO_METHOD* guardedSocketMethod();

class GuardedConnection : public DcmTCPConnection {
public:
    // tls (owned; null for plain TCP) is a fresh client connection.
    // hostName: the name the peer was called by, sent as the server name
    // when it is no address.
    GuardedConnection(DcmNativeSocketType socket, uint32_t maxPdu, WaitControl& waits,
                      SSL* tls, bool ownCertificate, std::string peer,
                      const std::string& hostName, const TransportSecurity& security)
        : DcmTCPConnection(socket), m_scanner(maxPdu, waits), m_waits(waits), m_tls(tls),
          m_ownCertificate(ownCertificate), m_peer(std::move(peer)),
          m_identity(security.expectedIdentity),
          m_pin(fingerprintBytes(security.pinnedFingerprint)) {
        if (m_tls == nullptr) return;
        BIO* bio = BIO_new(guardedSocketMethod());
        BIO_set_data(bio, this);
        BIO_set_init(bio, 1);
        SSL_set_bio(m_tls, bio, bio);
        SSL_set_ex_data(m_tls, connectionIndex(), this);
        SSL_set_verify(m_tls, SSL_get_verify_mode(m_tls), verifyPeer);
        SSL_set_msg_callback(m_tls, watchMessages);
        SSL_set_msg_callback_arg(m_tls, this);
        in6_addr address{};
        if (!hostName.empty() && inet_pton(AF_INET, hostName.c_str(), &address) != 1 &&
            inet_pton(AF_INET6, hostName.c_str(), &address) != 1)
            SSL_set_tlsext_host_name(m_tls, hostName.c_str());
        if (!m_identity.empty()) {
            // Checked by the verification itself, as the last check of the
            // peer's certificate.
            X509_VERIFY_PARAM* param = SSL_get0_param(m_tls);
            if (inet_pton(AF_INET, m_identity.c_str(), &address) == 1 ||
                inet_pton(AF_INET6, m_identity.c_str(), &address) == 1)
                X509_VERIFY_PARAM_set1_ip_asc(param, m_identity.c_str());
            else
                X509_VERIFY_PARAM_set1_host(param, m_identity.c_str(), 0);
        }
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
            const std::string unpinned = pinFailure();
            if (unpinned.empty()) {
                m_secured = true;
                return EC_Normal;
            }
            m_broken = true;
            m_waits.securityFailed(unpinned);
            return clientCondition(kSecurityCode, unpinned);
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

    // A certificate of the peer's chain failed verification.
    void certificateRefused(long error, X509* certificate, int depth) {
        if (m_weakness.error != X509_V_OK) return;
        m_weakness.error = error;
        m_weakness.depth = depth;
        if (certificate == nullptr) return;
        int digest = NID_undef;
        int keyType = NID_undef;
        if (OBJ_find_sigid_algs(X509_get_signature_nid(certificate), &digest, &keyType) == 1)
            m_weakness.digest = digest;
        if (EVP_PKEY* key = X509_get0_pubkey(certificate)) {
            m_weakness.keyType = EVP_PKEY_get_base_id(key);
            m_weakness.keyBits = EVP_PKEY_get_bits(key);
        }
    }

    // What the peer said in the handshake before it failed: the version of
    // its ServerHello and the alert it sent.
    void handshakeMessage(int contentType, const unsigned char* bytes, size_t length) {
        if (contentType == SSL3_RT_HANDSHAKE && length >= 6 && bytes[0] == SSL3_MT_SERVER_HELLO &&
            m_serverVersion == 0)
            m_serverVersion = bytes[4] << 8 | bytes[5];
        else if (contentType == SSL3_RT_ALERT && length >= 2 && m_peerAlert < 0)
            m_peerAlert = bytes[1];
    }

private:
    // Why the peer's certificate is not the pinned one ("" when it is, or
    // when none is pinned).
    std::string pinFailure() const {
        if (m_pin.empty()) return std::string();
        X509* certificate = SSL_get0_peer_certificate(m_tls);
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        if (certificate != nullptr &&
            X509_digest(certificate, EVP_sha256(), digest, &length) == 1 &&
            std::string(reinterpret_cast<const char*>(digest), length) == m_pin)
            return std::string();
        return m_peer + "'s certificate is not the one pinned for it (SHA-256 " +
               (certificate != nullptr ? fingerprintText(digest, length) : std::string("none")) +
               ")";
    }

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
        if (verified != X509_V_OK) {
            const std::string weak = weaknessText(m_peer, m_weakness);
            return weak.empty() ? certificateProblem(m_peer, verified) : weak;
        }
        // A peer that speaks only older versions answers with an older
        // ServerHello, or (knowing the versions the station offers) with
        // an alert.
        if (m_serverVersion != 0 && m_serverVersion < kMinimumVersion)
            return m_peer + " offered " + versionName(m_serverVersion) + ", below " +
                   versionName(kMinimumVersion);
        if (m_serverVersion == 0 && m_peerAlert == SSL_AD_PROTOCOL_VERSION)
            return m_peer + " offered only TLS versions below " + versionName(kMinimumVersion);
        if (m_serverVersion == 0 && (m_peerAlert == SSL_AD_HANDSHAKE_FAILURE ||
                                     m_peerAlert == SSL_AD_INSUFFICIENT_SECURITY))
            return m_peer + " accepted none of the cipher suites offered (only TLS 1.3 and "
                            "TLS 1.2 with forward secrecy and authenticated encryption are)";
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
    const std::string m_identity;
    const std::string m_pin;  // the pinned digest's bytes, or none
    CertificateWeakness m_weakness;
    int m_serverVersion = 0;
    int m_peerAlert = -1;
};

int verifyPeer(int ok, X509_STORE_CTX* store) {
    auto* tls = static_cast<SSL*>(
        X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
    if (ok == 0 && tls != nullptr) {
        if (auto* connection =
                static_cast<GuardedConnection*>(SSL_get_ex_data(tls, connectionIndex())))
            connection->certificateRefused(X509_STORE_CTX_get_error(store),
                                           X509_STORE_CTX_get_current_cert(store),
                                           X509_STORE_CTX_get_error_depth(store));
    }
    // The toolkit's own check (and its logging) still decides.
    const SSL_verify_cb inner =
        tls != nullptr ? SSL_CTX_get_verify_callback(SSL_get_SSL_CTX(tls)) : nullptr;
    return inner != nullptr ? inner(ok, store) : ok;
}

void watchMessages(int written, int, int contentType, const void* buf, size_t len, SSL*,
                   void* arg) {
    if (written == 0)
        static_cast<GuardedConnection*>(arg)->handshakeMessage(
            contentType, static_cast<const unsigned char*>(buf), len);
}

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

// The largest file of trusted certificates read: a site's whole bundle of
// authorities is a few hundred kilobytes.
constexpr off_t kMaxTrustFileBytes = 16 * 1024 * 1024;

// Why a path of trusted certificates cannot be trusted, from its status
// ("" when it can): only a regular file or a directory is read (a FIFO or
// a device would hold the command for as long as nobody writes to it), and
// none that anyone may change, where a stranger could plant an authority.
std::string untrustworthy(const struct stat& status, const std::string& what) {
    if (!S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode))
        return what + " is neither a file nor a directory";
    if ((status.st_mode & S_IWOTH) != 0)
        return what + " can be changed by anyone (world-writable) and is not trusted";
    return std::string();
}

// Adds the certificates of one file (opened relative to `directory`, or
// AT_FDCWD) to the store; the number added, or -1 with `problem` set.
int trustFile(X509_STORE* store, int directory, const std::string& name,
              const std::string& shown, std::string& problem) {
    // Not blocking, so that a FIFO put in place after the check is found
    // by its status instead of waiting for a writer.
    const int fd = ::openat(directory, name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        problem = "the trusted certificates " + shown + " cannot be read";
        return -1;
    }
    struct Closing {
        int fd;
        ~Closing() { ::close(fd); }
    } closing{fd};
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        problem = "the trusted certificates " + shown + " cannot be read";
        return -1;
    }
    problem = untrustworthy(status, "the file of trusted certificates " + shown);
    if (problem.empty() && !S_ISREG(status.st_mode))
        problem = "the file of trusted certificates " + shown + " is no file";
    if (problem.empty() && status.st_size > kMaxTrustFileBytes)
        problem = "the file of trusted certificates " + shown + " is too large";
    if (!problem.empty()) return -1;
    std::string content;
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            problem = "the trusted certificates " + shown + " cannot be read";
            return -1;
        }
        if (n == 0 || static_cast<off_t>(content.size()) > kMaxTrustFileBytes) break;
        content.append(buffer, static_cast<size_t>(n));
    }
    std::unique_ptr<BIO, int (*)(BIO*)> bio(
        BIO_new_mem_buf(content.data(), static_cast<int>(content.size())), BIO_free);
    int added = 0;
    while (bio != nullptr) {
        X509* certificate = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr);
        if (certificate == nullptr) break;
        if (X509_STORE_add_cert(store, certificate) == 1) ++added;
        X509_free(certificate);
    }
    ERR_clear_error();
    return added;
}

// A file of trusted certificates, or every regular file of a directory;
// a directory that gives none is refused, as is a file that holds none.
// Nothing is opened before its status says it is a file or a directory.
OFCondition trust(SSL_CTX* context, const std::string& path) {
    X509_STORE* const store = SSL_CTX_get_cert_store(context);
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0)
        return clientCondition(kSecurityCode,
                               "the trusted certificates " + path + " cannot be read");
    std::string problem =
        untrustworthy(status, (S_ISDIR(status.st_mode)   ? "the directory of trusted certificates "
                               : S_ISREG(status.st_mode) ? "the file of trusted certificates "
                                                         : "the trusted-certificates path ") +
                                  path);
    if (!problem.empty()) return clientCondition(kSecurityCode, problem);
    if (!S_ISDIR(status.st_mode)) {
        const int added = trustFile(store, AT_FDCWD, path, path, problem);
        if (added > 0) return EC_Normal;
        return clientCondition(kSecurityCode, !problem.empty()
                                                  ? problem
                                                  : "the trusted certificates " + path +
                                                        " hold no certificate");
    }
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(path.c_str()), ::closedir);
    if (dir == nullptr || ::fstat(::dirfd(dir.get()), &status) != 0 ||
        !untrustworthy(status, path).empty())
        return clientCondition(kSecurityCode,
                               "the directory of trusted certificates " + path +
                                   " cannot be read safely");
    int trusted = 0;
    while (dir != nullptr) {
        const dirent* entry = ::readdir(dir.get());
        if (entry == nullptr) break;
        const std::string name = entry->d_name;
        // Links to certificates are followed, as in the system's own
        // directory of authorities; what is neither a file nor a
        // directory is passed over unopened.
        if (::fstatat(::dirfd(dir.get()), name.c_str(), &status, 0) != 0 ||
            !S_ISREG(status.st_mode))
            continue;
        problem = untrustworthy(status, "the file of trusted certificates " + path + "/" + name);
        if (!problem.empty()) return clientCondition(kSecurityCode, problem);
        // A file that cannot be read, or has changed since, gives nothing.
        trusted += std::max(0, trustFile(store, ::dirfd(dir.get()), name, name, problem));
    }
    ERR_clear_error();
    if (trusted > 0) return EC_Normal;
    return clientCondition(kSecurityCode,
                           "the directory of trusted certificates " + path +
                               " holds no certificate");
}

// The client's TLS set-up: the non-downgrading BCP 195 profile held to the
// floor above, the peer's certificate required and verified, and this
// station's certificate when it has one.
OFCondition secureLayer(const TransportSecurity& security,
                        std::unique_ptr<DcmTLSTransportLayer>& out) {
    auto tls = std::make_unique<DcmTLSTransportLayer>(NET_REQUESTOR, nullptr, OFTrue);
    if (!*tls) return clientCondition(kSecurityCode, "TLS cannot be set up");
    // A pin that cannot be read would pin nothing.
    if (!security.pinnedFingerprint.empty() &&
        fingerprintBytes(security.pinnedFingerprint).size() != SHA256_DIGEST_LENGTH)
        return clientCondition(kSecurityCode,
                               "the pinned fingerprint " + security.pinnedFingerprint +
                                   " is no SHA-256 fingerprint (64 hexadecimal digits)");
    OFCondition cond = tls->setTLSProfile(TSP_Profile_BCP195_ND);
    if (cond.good()) cond = tls->activateCipherSuites();
    if (cond.bad())
        return clientCondition(kSecurityCode, std::string("TLS cannot be set up: ") + cond.text());
    if (!keepFloor(tls->getNativeHandle()))
        return clientCondition(kSecurityCode, "TLS cannot be set up: " + openSslReason());
    cond = trust(tls->getNativeHandle(), security.trustedCertificates);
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
                 std::unique_ptr<DcmTLSTransportLayer> tls, bool ownCertificate, std::string peer,
                 std::string hostName, TransportSecurity security)
        : m_maxPdu(maxPdu), m_waits(waits), m_connection(connection), m_tls(std::move(tls)),
          m_ownCertificate(ownCertificate), m_peer(std::move(peer)),
          m_hostName(std::move(hostName)), m_security(std::move(security)) {}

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
        return new GuardedConnection(socket, m_maxPdu, m_waits, tls, m_ownCertificate, m_peer,
                                     m_hostName, m_security);
    }

private:
    const uint32_t m_maxPdu;
    WaitControl& m_waits;
    ClientConnection& m_connection;
    const std::unique_ptr<DcmTLSTransportLayer> m_tls;
    const bool m_ownCertificate;
    const std::string m_peer;
    const std::string m_hostName;
    const TransportSecurity m_security;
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
            waits.lookupUnanswered();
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
                         !parameters.security.certificate.empty(), peerLabel(parameters),
                         parameters.peerHost, parameters.security),
        1);
}

void releaseThreadSecurityState() { OPENSSL_thread_stop(); }

}  // namespace wlscu
