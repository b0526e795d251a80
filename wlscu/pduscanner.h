// SPDX-License-Identifier: Apache-2.0
// The part of the guarded transport that follows an incoming byte stream,
// kept apart from the connection so that it can be fed bytes without one.
#pragma once

#include "guardedtransport.h"
#include "nesting.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace wlscu {

// What the scanner needs from whoever runs the connection: the encoding of
// incoming data sets, and where to report a broken limit.
class PduObserver {
public:
    virtual Encoding dataSetEncoding() const = 0;
    virtual void brokeProtocol(const std::string& what) = 0;
    // An A-ABORT PDU of the peer began.
    virtual void peerAborted() {}

protected:
    ~PduObserver() = default;
};

// Follows the PDU structure of the incoming byte stream, however the reads
// cut it, counts the bytes of the message being received and follows how
// deep its sequences nest: a P-DATA-TF PDU longer than maxPdu, a message
// longer than maxMessage or nested deeper than kMaxNestingDepth breaks a
// limit, which `observer` is told of. A data set is read in the encoding
// that `observer` gives.
class PduScanner {
public:
    PduScanner(uint32_t maxPdu, PduObserver& observer,
               uint64_t maxMessage = kMaxIncomingMessageBytes)
        : m_maxPdu(maxPdu), m_maxMessage(maxMessage), m_observer(observer) {}

    // False once the stream broke a limit; stays false.
    bool feed(const unsigned char* data, size_t size);

    // True while a PDU or a message has begun and not ended: a peer that
    // stops now stops in the middle of it.
    bool inMessage() const {
        return m_state != State::PduHeader || m_headerBytes > 0 || m_messageBytes[0] > 0 ||
               m_messageBytes[1] > 0;
    }

private:
    enum class State { PduHeader, Skip, PdvHeader, PdvData };

    void headerComplete();
    void dataComplete();
    // After a PDV: the next one, or the rest of the PDU skipped when it
    // cannot hold a PDV header (so that the next PDU header is read where
    // it starts, not inside the bytes of this one).
    void continuePdu();
    void skipRestOfPdu();
    template <typename A, typename B>
    void violation(const char* what, A size, const char* limitText, B limit);

    const uint32_t m_maxPdu;
    const uint64_t m_maxMessage;
    PduObserver& m_observer;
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

}  // namespace wlscu
