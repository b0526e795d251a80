// SPDX-License-Identifier: Apache-2.0
#include "guardedtransport.h"

#include "exchange.h"
#include "pduscanner.h"

#include "dcmtk/dcmnet/dcmlayer.h"
#include "dcmtk/dcmnet/dcmtrans.h"
#include "dcmtk/dcmnet/diutil.h"

#include <sys/socket.h>

#include <cerrno>
#include <cstdint>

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
    GuardedLayer(uint32_t maxPdu, WaitControl& waits) : m_maxPdu(maxPdu), m_waits(waits) {}
    DcmTransportConnection* createConnection(DcmNativeSocketType socket,
                                             OFBool /*useSecureLayer*/) override {
        return new GuardedConnection(socket, m_maxPdu, m_waits);
    }

private:
    const uint32_t m_maxPdu;
    WaitControl& m_waits;
};

}  // namespace

OFCondition useGuardedTransport(T_ASC_Network* network, const AssociationParameters& parameters,
                                WaitControl& waits) {
    const long maxReceivePdu = parameters.maxPDU;
    const uint32_t maxPdu = maxReceivePdu > 0 ? static_cast<uint32_t>(maxReceivePdu)
                                              : ASC_DEFAULTMAXPDU;
    return ASC_setTransportLayer(network, new GuardedLayer(maxPdu, waits), 1);
}

}  // namespace wlscu
