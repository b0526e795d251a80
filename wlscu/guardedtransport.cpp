#include "guardedtransport.h"

#include "exchange.h"
#include "pduscanner.h"

#include "dcmtk/dcmnet/dcmlayer.h"
#include "dcmtk/dcmnet/dcmtrans.h"
#include "dcmtk/dcmnet/diutil.h"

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
        switch (m_waits.waitReadable(getSocket(), -1)) {
        case WaitControl::Outcome::Ready:
            break;
        case WaitControl::Outcome::TimedOut:
            errno = ETIMEDOUT;
            return -1;
        case WaitControl::Outcome::Interrupted:
            errno = ECANCELED;
            return -1;
        }
        const ssize_t n = DcmTCPConnection::read(buf, nbyte);
        if (n > 0 &&
            !m_scanner.feed(static_cast<const unsigned char*>(buf), static_cast<size_t>(n))) {
            m_broken = true;
            errno = EPROTO;
            return -1;
        }
        return n;
    }

    // DCMTK's own limit (seconds, negative for none) still applies; the
    // deadline of the awaited message ends the wait as a time-out too.
    OFBool networkDataAvailable(int timeout) override {
        if (m_broken) return OFTrue;  // let the next read fail at once
        const int limitMs = timeout < 0 ? -1 : timeout * 1000;
        return m_waits.waitReadable(getSocket(), limitMs) == WaitControl::Outcome::Ready;
    }

private:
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

OFCondition useGuardedTransport(T_ASC_Network* network, long maxReceivePdu,
                                WaitControl& waits) {
    const uint32_t maxPdu = maxReceivePdu > 0 ? static_cast<uint32_t>(maxReceivePdu)
                                              : ASC_DEFAULTMAXPDU;
    return ASC_setTransportLayer(network, new GuardedLayer(maxPdu, waits), 1);
}

}  // namespace wlscu
