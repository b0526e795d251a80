#include "guardedtransport.h"

#include "exchange.h"

#include "dcmtk/dcmnet/dcmlayer.h"
#include "dcmtk/dcmnet/dcmtrans.h"
#include "dcmtk/dcmnet/diutil.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace wlscu {

namespace {

// Follows the PDU structure of the incoming byte stream, however the reads
// cut it, and counts the bytes of the message being received.
class PduScanner {
public:
    PduScanner(uint32_t maxPdu, WaitControl& waits) : m_maxPdu(maxPdu), m_waits(waits) {}

    // False once the stream broke a limit; stays false.
    bool feed(const unsigned char* data, size_t size) {
        for (size_t i = 0; i < size && m_good;) {
            switch (m_state) {
            case State::PduHeader:
            case State::PdvHeader:
                m_header[m_headerBytes++] = data[i++];
                if (m_headerBytes == 6) headerComplete();
                break;
            case State::Skip:
            case State::PdvData: {
                const size_t take =
                    static_cast<size_t>(std::min<uint64_t>(m_remaining, size - i));
                if (m_state == State::PdvData && !m_nesting[m_kind].feed(data + i, take)) {
                    violation("incoming message nested deeper than ", kMaxNestingDepth,
                              " levels of sequences", "");
                    break;
                }
                i += take;
                m_remaining -= take;
                if (m_state == State::PdvData) m_pduRemaining -= take;
                if (m_remaining == 0) dataComplete();
                break;
            }
            }
        }
        return m_good;
    }

private:
    enum class State { PduHeader, Skip, PdvHeader, PdvData };

    static uint32_t be32(const unsigned char* p) {
        return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
    }

    void headerComplete() {
        m_headerBytes = 0;
        if (m_state == State::PduHeader) {
            const uint32_t length = be32(m_header + 2);
            if (m_header[0] == 0x04) {
                if (length > m_maxPdu) {
                    violation("P-DATA-TF PDU of ", length, " bytes exceeds the maximum of ", m_maxPdu);
                    return;
                }
                m_pduRemaining = length;
                m_state = length == 0 ? State::PduHeader : State::PdvHeader;
            } else {
                m_remaining = length;
                m_state = length == 0 ? State::PduHeader : State::Skip;
            }
            return;
        }
        // PDV item header: length (context ID and control header included).
        const uint32_t length = be32(m_header);
        if (m_pduRemaining < 6 || length < 2 || length > m_pduRemaining - 4) {
            // DCMTK reports the broken PDU itself; just stop following.
            m_remaining = m_pduRemaining - std::min<uint64_t>(m_pduRemaining, 6);
            m_pduRemaining = 0;
            m_state = m_remaining == 0 ? State::PduHeader : State::Skip;
            return;
        }
        m_pduRemaining -= 6;
        m_remaining = length - 2;
        const int kind = m_header[5] & 0x01;  // 1: command, 0: data set
        m_lastFragment = (m_header[5] & 0x02) != 0;
        m_kind = kind;
        // A command set is always implicit little endian; a data set is in
        // the transfer syntax the peer accepted.
        if (m_messageBytes[kind] == 0)
            m_nesting[kind].reset(kind == 1 ? Encoding::ImplicitLittle : m_waits.dataSetEncoding());
        m_messageBytes[kind] += m_remaining;
        if (m_messageBytes[kind] > kMaxIncomingMessageBytes) {
            violation("incoming message of ", m_messageBytes[kind],
                      " bytes exceeds the maximum of ", kMaxIncomingMessageBytes);
            return;
        }
        m_state = State::PdvData;
        if (m_remaining == 0) dataComplete();
    }

    void dataComplete() {
        if (m_state == State::PdvData) {
            if (m_lastFragment) m_messageBytes[m_kind] = 0;
            m_state = m_pduRemaining > 0 ? State::PdvHeader : State::PduHeader;
        } else {
            m_state = State::PduHeader;
        }
    }

    template <typename A, typename B>
    void violation(const char* what, A size, const char* limitText, B limit) {
        OFOStringStream text;
        text << "Peer broke the protocol: " << what << size << limitText << limit << OFStringStream_ends;
        OFSTRINGSTREAM_GETOFSTRING(text, message)
        DCMNET_ERROR(message);
        m_waits.brokeProtocol(message.c_str());
        m_good = false;
    }

    const uint32_t m_maxPdu;
    WaitControl& m_waits;
    NestingTracker m_nesting[2];
    State m_state = State::PduHeader;
    unsigned char m_header[6] = {};
    int m_headerBytes = 0;
    uint64_t m_remaining = 0;     // bytes of the current PDV or skipped PDU
    uint64_t m_pduRemaining = 0;  // bytes left in the current P-DATA-TF
    uint64_t m_messageBytes[2] = {0, 0};
    int m_kind = 0;
    bool m_lastFragment = false;
    bool m_good = true;
};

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
