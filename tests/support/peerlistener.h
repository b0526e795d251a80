// SPDX-License-Identifier: Apache-2.0
// Accepting DICOM associations on one IPv4 address only: the tests' peers
// listen on the loopback address, never on every interface as DCMTK's own
// acceptor would.
#pragma once

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmnet/assoc.h"

#include <memory>
#include <string>
#include <vector>

class DcmTLSTransportLayer;
class PeerArgs;

namespace zwltest {

// A peer's TLS: off while it has no certificate.
struct PeerTls {
    std::string certificate;  // PEM: the peer's own
    std::string privateKey;   // PEM
    std::string trusted;      // PEM: the authority whose clients it accepts
    bool requireClientCertificate = false;

    bool enabled() const { return !certificate.empty(); }
    // Takes the option at args (--tls-certificate FILE, --tls-key FILE,
    // --tls-trusted FILE, --tls-require-client); false when it is none of
    // them.
    bool takeOption(PeerArgs& args);
    // The options that give a peer these settings (none when off).
    std::vector<std::string> options() const;
};

// An acceptor's TLS with these settings: the BCP 195 profile, as the client
// speaks it; throws std::runtime_error when a file cannot be used.
std::unique_ptr<DcmTLSTransportLayer> acceptorTlsLayer(const PeerTls& tls);

// The options of takeOption, for a peer's usage text.
extern const char* const kPeerTlsUsage;

// An association received by a peer; dropped and freed when it goes.
class PeerAssociation {
public:
    PeerAssociation() = default;
    ~PeerAssociation();
    PeerAssociation(const PeerAssociation&) = delete;
    PeerAssociation& operator=(const PeerAssociation&) = delete;

    T_ASC_Association* get() const { return m_assoc; }
    T_ASC_Association** out() { return &m_assoc; }

private:
    T_ASC_Association* m_assoc = nullptr;
};

class PeerListener {
public:
    // Listens on host:port (port 0 picks a free one), speaking TLS when
    // tls is enabled; throws std::runtime_error when that is not possible.
    PeerListener(const std::string& host, int port, const PeerTls& tls = PeerTls());
    ~PeerListener();
    PeerListener(const PeerListener&) = delete;
    PeerListener& operator=(const PeerListener&) = delete;

    int port() const { return m_port; }

    // Waits for the next connection and reads its A-ASSOCIATE-RQ into
    // assoc. A connection that closes without asking (a readiness probe)
    // gives a bad condition, and so does a failed TLS handshake.
    OFCondition receive(PeerAssociation& assoc);

private:
    int m_socket = -1;
    int m_port = 0;
    T_ASC_Network* m_net = nullptr;
    bool m_secure = false;
};

}  // namespace zwltest
