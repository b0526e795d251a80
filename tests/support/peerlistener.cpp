// SPDX-License-Identifier: Apache-2.0
#include "peerlistener.h"

#include "peerargs.h"

#include "dcmtk/dcmnet/dul.h"
#include "dcmtk/dcmtls/tlslayer.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace zwltest {

// Runs the accepting side of DICOM associations on a socket the code opens itself. PeerListener
// binds that socket, puts the network into external-socket mode and, when PeerTls has a
// certificate, attaches the layer built by acceptorTlsLayer. Its receive then accepts one
// connection, hands it over through the global dcmExternalSocketHandle and fills a
// PeerAssociation, which releases the association on destruction. PeerTls converts the same
// settings to and from command-line options.
PeerAssociation::~PeerAssociation() {
    if (m_assoc == nullptr) return;
    ASC_dropSCPAssociation(m_assoc);
    ASC_destroyAssociation(&m_assoc);
}

namespace {

in_addr resolve(const std::string& host) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found)
        throw std::runtime_error("unknown host " + host);
    // The AF_INET hint makes this cast valid. The address is copied out because freeaddrinfo
    // releases the list it sits in.
    const in_addr addr =
        reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
    freeaddrinfo(found);
    return addr;
}

}  // namespace

std::unique_ptr<DcmTLSTransportLayer> acceptorTlsLayer(const PeerTls& tls) {
    std::unique_ptr<DcmTLSTransportLayer> layer(
        new DcmTLSTransportLayer(NET_ACCEPTOR, nullptr, OFTrue));
    auto check = [](const OFCondition& cond, const std::string& what) {
        if (cond.bad()) throw std::runtime_error(what + ": " + cond.text());
    };
    // The profile only selects the cipher suites; activating them puts them into force, so it has
    // to come second.
    check(layer->setTLSProfile(TSP_Profile_BCP195), "TLS profile");
    check(layer->activateCipherSuites(), "TLS cipher suites");
    check(layer->setPrivateKeyFile(tls.privateKey.c_str(), DCF_Filetype_PEM),
          "private key " + tls.privateKey);
    check(layer->setCertificateFile(tls.certificate.c_str(), DCF_Filetype_PEM),
          "certificate " + tls.certificate);
    // Key and certificate must both be loaded before they can be compared; a mismatched pair fails
    // here rather than at the first handshake.
    if (!layer->checkPrivateKeyMatchesCertificate())
        throw std::runtime_error("the private key does not match the certificate");
    if (!tls.trusted.empty())
        check(layer->addTrustedCertificateFile(tls.trusted.c_str(), DCF_Filetype_PEM),
              "trusted certificate " + tls.trusted);
    layer->setCertificateVerification(tls.requireClientCertificate ? DCV_requireCertificate
                                                                   : DCV_ignoreCertificate);
    return layer;
}

const char* const kPeerTlsUsage =
    "  --tls-certificate FILE   speak TLS with this certificate (PEM)\n"
    "  --tls-key FILE           its private key (PEM)\n"
    "  --tls-trusted FILE       the authority (PEM) whose clients are trusted\n"
    "  --tls-require-client     refuse clients without a trusted certificate\n";

std::vector<std::string> PeerTls::options() const {
    // The certificate alone switches TLS on: without it the list is empty even if a key or trusted
    // file is set.
    if (!enabled()) return {};
    std::vector<std::string> out{"--tls-certificate", certificate, "--tls-key", privateKey};
    if (!trusted.empty()) out.insert(out.end(), {"--tls-trusted", trusted});
    if (requireClientCertificate) out.push_back("--tls-require-client");
    return out;
}

// Returns false with the settings untouched for a foreign option, so the caller can try its own. A
// repeated option overwrites the earlier value.
bool PeerTls::takeOption(PeerArgs& args) {
    const std::string& arg = args.arg();
    if (arg == "--tls-certificate") certificate = args.value();
    else if (arg == "--tls-key") privateKey = args.value();
    else if (arg == "--tls-trusted") trusted = args.value();
    else if (arg == "--tls-require-client") requireClientCertificate = true;
    else return false;
    return true;
}

PeerListener::PeerListener(const std::string& host, int port, const PeerTls& tls) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    // Resolved before the socket exists, so an unknown host throws without leaving a descriptor
    // open.
    addr.sin_addr = resolve(host);
    m_socket = socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    // Lets a port be bound again while connections of an earlier listener linger in TIME_WAIT.
    setsockopt(m_socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    socklen_t length = sizeof addr;
    if (bind(m_socket, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(m_socket, 16) != 0 ||
        getsockname(m_socket, reinterpret_cast<sockaddr*>(&addr), &length) != 0) {
        close(m_socket);
        throw std::runtime_error("cannot listen on " + host + ":" +
                                 std::to_string(port));
    }
    // getsockname has overwritten addr with the bound address, so a request for port 0 yields the
    // port the system chose.
    m_port = ntohs(addr.sin_port);

    // As a "forked child" DCMTK opens no port of its own and takes each
    // connection from dcmExternalSocketHandle instead.
    DUL_markProcessAsForkedChild();
    const OFCondition cond =
        ASC_initializeNetwork(NET_ACCEPTOR, m_port, 30, &m_net);
    // A throwing constructor never runs the destructor, so each failure path closes the socket
    // itself.
    if (cond.bad()) {
        close(m_socket);
        throw std::runtime_error(std::string("no network: ") + cond.text());
    }
    if (!tls.enabled()) return;
    try {
        // The final 1 passes ownership of the layer to the network, hence the release().
        const OFCondition set = ASC_setTransportLayer(m_net, acceptorTlsLayer(tls).release(), 1);
        if (set.bad()) throw std::runtime_error(std::string("no TLS: ") + set.text());
    } catch (...) {
        ASC_dropNetwork(&m_net);
        close(m_socket);
        throw;
    }
    m_secure = true;
}

PeerListener::~PeerListener() {
    ASC_dropNetwork(&m_net);
    close(m_socket);
}

OFCondition PeerListener::receive(PeerAssociation& assoc) {
    int connection = -1;
    // A signal can interrupt accept without any connection having failed, so EINTR just waits
    // again.
    do connection = accept(m_socket, nullptr, nullptr);
    while (connection < 0 && errno == EINTR);
    if (connection < 0) return DUL_NETWORKCLOSED;
    // DCMTK owns the connection from here on and closes it with the
    // association.
    dcmExternalSocketHandle.set(connection);
    return ASC_receiveAssociation(m_net, assoc.out(), ASC_DEFAULTMAXPDU, nullptr, nullptr,
                                  m_secure ? OFTrue : OFFalse);
}

}  // namespace zwltest
