// SPDX-License-Identifier: Apache-2.0
#include "guardedtransport.h"

#include "exchange.h"
#include "pduscanner.h"

#include "dcmtk/dcmnet/cond.h"
#include "dcmtk/dcmnet/dcmlayer.h"
#include "dcmtk/dcmnet/dcmtrans.h"
#include "dcmtk/dcmnet/diutil.h"
#include "dcmtk/ofstd/ofsockad.h"
#include "dcmtk/ofstd/ofstd.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace wlscu {

namespace {

class GuardedConnection : public DcmTCPConnection {
public:
    GuardedConnection(DcmNativeSocketType socket, uint32_t maxPdu, WaitControl& waits)
        : DcmTCPConnection(socket), m_scanner(maxPdu, waits), m_waits(waits) {}

    // Reads only what has arrived, so that no read outlasts the deadline
    // of the awaited message or the operator's cancel.
    ssize_t read(void* buf, size_t nbyte) override {
        if (m_broken) {
            errno = EPROTO;
            return -1;
        }
        if (!usable(m_waits.waitReadable(getSocket(), -1))) return -1;
        const ssize_t n = DcmTCPConnection::read(buf, nbyte);
        if (n > 0) m_waits.received();
        if (n > 0 &&
            !m_scanner.feed(static_cast<const unsigned char*>(buf), static_cast<size_t>(n))) {
            m_broken = true;
            errno = EPROTO;
            return -1;
        }
        return n;
    }

    // Writes only what the socket takes at once, so that no write outlasts
    // the deadline or the cancel either: a peer that reads slowly (or not
    // at all) cannot hold the client, however little it reads at a time.
    // A write cut short leaves the stream broken.
    ssize_t write(void* buf, size_t nbyte) override {
        if (m_broken) {
            errno = EPIPE;
            return -1;
        }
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
                m_broken = true;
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
        const int limitMs = timeout < 0 ? -1 : timeout * 1000;
        const WaitControl::Result result = m_waits.waitReadable(getSocket(), limitMs);
        if (result == WaitControl::Result::TimedOut)
            m_waits.timedOutInMessage(m_scanner.inMessage());
        return result == WaitControl::Result::Ready;
    }

private:
    // Sets errno for a wait that did not end with the socket ready.
    bool usable(WaitControl::Result result) {
        switch (result) {
        case WaitControl::Result::Ready:
            return true;
        case WaitControl::Result::TimedOut:
            m_waits.timedOutInMessage(m_scanner.inMessage());
            errno = ETIMEDOUT;
            return false;
        case WaitControl::Result::Interrupted:
            errno = ECANCELED;
            return false;
        }
        return false;
    }

    PduScanner m_scanner;
    WaitControl& m_waits;
    bool m_broken = false;
};

class GuardedLayer : public DcmTransportLayer {
public:
    GuardedLayer(uint32_t maxPdu, WaitControl& waits, ClientConnection& connection)
        : m_maxPdu(maxPdu), m_waits(waits), m_connection(connection) {}
    DcmTransportConnection* createConnection(DcmNativeSocketType socket,
                                             OFBool /*useSecureLayer*/) override {
        m_connection.adopt(socket);
        return new GuardedConnection(socket, m_maxPdu, m_waits);
    }

private:
    const uint32_t m_maxPdu;
    WaitControl& m_waits;
    ClientConnection& m_connection;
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
        OFStandard::getAddressByHostname(node.c_str(), server);
        if (server.getFamily() == 0)
            return connectionFailure(DULC_UNKNOWNHOST,
                                     "Attempt to connect to unknown host: " + node);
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
    return ASC_setTransportLayer(network, new GuardedLayer(maxPdu, waits, connection), 1);
}

}  // namespace wlscu
