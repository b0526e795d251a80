// SPDX-License-Identifier: Apache-2.0
#include "transport.h"

#include "certificates.h"

namespace zwltest {

namespace {

const char* const kCalling = "DUZAZURORU";
const char* const kCalled = "RAWPEER";

// The authority and the raw peer's certificate: made at the first TLS case
// and kept for the process, as openssl takes a while for each.
struct RawPeerCertificates {
    Certificates certificates;
    Certificates::Pair peer;
    // The pair stays empty when the authority could not be made, so ok() reports either failure.
    RawPeerCertificates() {
        if (certificates.ok()) peer = certificates.make("rawpeer");
    }
    bool ok() const { return certificates.ok() && !peer.certificate.empty(); }
};

const RawPeerCertificates& rawPeerCertificates() {
    // Built on the first call only; a failed attempt is kept too, so later TLS cases fail in SetUp
    // without running openssl again.
    static const RawPeerCertificates made;
    return made;
}

}  // namespace

void OverTransport::SetUp() {
    // TCP cases never touch the certificates. A fatal failure here makes GoogleTest skip the test
    // body.
    if (secured())
        ASSERT_TRUE(rawPeerCertificates().ok()) << rawPeerCertificates().certificates.error();
}

PeerTls OverTransport::peerTls() const {
    PeerTls tls;
    if (!secured()) return tls;
    tls.certificate = rawPeerCertificates().peer.certificate;
    tls.privateKey = rawPeerCertificates().peer.privateKey;
    return tls;
}

wlscu::TransportSecurity OverTransport::clientSecurity() const {
    wlscu::TransportSecurity security;
    if (!secured()) return security;
    security.enabled = true;
    // Comes from the same static object as the peer's pair in peerTls(), so both ends share one
    // authority.
    security.trustedCertificates = rawPeerCertificates().certificates.authority();
    return security;
}

wlscu::AssociationParameters OverTransport::rawPeerAt(int port,
                                                      const wlscu::Limits& limits) const {
    wlscu::AssociationParameters parameters =
        wlscu::parametersFor(kCalling, kCalled, "127.0.0.1", port, "", limits);
    parameters.security = clientSecurity();
    return parameters;
}

std::string transportName(const testing::TestParamInfo<Transport>& info) {
    // GoogleTest accepts only letters, digits and underscores here, and each name must be unique
    // within the suite.
    return info.param == Transport::Tls ? "Tls" : "Tcp";
}

}  // namespace zwltest
