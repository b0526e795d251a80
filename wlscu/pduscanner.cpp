// SPDX-License-Identifier: Apache-2.0
#include "pduscanner.h"

#include "dcmtk/dcmnet/diutil.h"

#include <algorithm>

namespace wlscu {

namespace {

// PDU and PDV lengths are big endian whatever the transfer syntax: 00 00 40 00 is 16384.
uint32_t be32(const unsigned char* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

}  // namespace

bool PduScanner::feed(const unsigned char* data, size_t size) {
    for (size_t i = 0; i < size && m_good;) {
        switch (m_state) {
        case State::PduHeader:
        case State::PdvHeader:
            // PDU and PDV headers are both six bytes long and are never collected at the same
            // time, so they share one buffer.
            m_header[m_headerBytes++] = data[i++];
            if (m_headerBytes == 6) headerComplete();
            break;
        case State::Skip:
        case State::PdvData: {
            const size_t take =
                static_cast<size_t>(std::min<uint64_t>(m_remaining, size - i));
            // Command and data set each have their own tracker, as each spreads over fragments of
            // its own.
            if (m_state == State::PdvData && !m_nesting[m_kind].feed(data + i, take)) {
                violation("incoming message nested deeper than ", kMaxNestingDepth,
                          " levels of sequences", "");
                break;
            }
            i += take;
            m_remaining -= take;
            // When skipping, m_pduRemaining is not touched: skipRestOfPdu has already moved it
            // into m_remaining.
            if (m_state == State::PdvData) m_pduRemaining -= take;
            if (m_remaining == 0) dataComplete();
            break;
        }
        }
    }
    return m_good;
}

void PduScanner::headerComplete() {
    m_headerBytes = 0;
    if (m_state == State::PduHeader) {
        const uint32_t length = be32(m_header + 2);
        if (m_header[0] == 0x04) {
            if (length > m_maxPdu) {
                violation("P-DATA-TF PDU of ", length, " bytes exceeds the maximum of ", m_maxPdu);
                return;
            }
            m_pduRemaining = length;
            continuePdu();
        } else {
            // 0x07 is an A-ABORT; its body is skipped like that of any other PDU without data.
            if (m_header[0] == 0x07) m_observer.peerAborted();
            m_remaining = length;
            m_state = length == 0 ? State::PduHeader : State::Skip;
        }
        return;
    }
    // PDV item header: length (context ID and control header included).
    const uint32_t length = be32(m_header);
    // Cannot wrap: continuePdu expects a PDV header only with at least six bytes left.
    m_pduRemaining -= 6;
    // The first test keeps length - 2 from wrapping. In a PDU of 100 bytes, 94 remain after the
    // first header, so a length of up to 96 fits.
    if (length < 2 || length - 2 > m_pduRemaining) {
        // DCMTK reports the broken PDU itself; just stop following.
        skipRestOfPdu();
        return;
    }
    m_remaining = length - 2;
    const int kind = m_header[5] & 0x01;  // 1: command, 0: data set
    m_lastFragment = (m_header[5] & 0x02) != 0;
    m_kind = kind;
    // A command set is always implicit little endian; a data set is in
    // the transfer syntax the peer accepted.
    if (m_messageBytes[kind] == 0)
        m_nesting[kind].reset(kind == 1 ? Encoding::ImplicitLittle : m_observer.dataSetEncoding());
    // Adds up over fragments and PDUs until the last fragment; the announced size is checked
    // before its bytes arrive.
    m_messageBytes[kind] += m_remaining;
    if (m_messageBytes[kind] > m_maxMessage) {
        violation("incoming message of ", m_messageBytes[kind],
                  " bytes exceeds the maximum of ", m_maxMessage);
        return;
    }
    m_state = State::PdvData;
    // A PDV without data can still carry the last-fragment flag, which dataComplete must act on.
    if (m_remaining == 0) dataComplete();
}

void PduScanner::dataComplete() {
    if (m_state == State::PdvData) {
        // Zero also makes the next PDV of this kind reset its nesting tracker.
        if (m_lastFragment) m_messageBytes[m_kind] = 0;
        continuePdu();
    } else {
        m_state = State::PduHeader;
    }
}

void PduScanner::continuePdu() {
    if (m_pduRemaining >= 6)
        m_state = State::PdvHeader;
    else
        skipRestOfPdu();
}

void PduScanner::skipRestOfPdu() {
    // With nothing left, the next byte starts a new PDU header.
    m_remaining = m_pduRemaining;
    m_pduRemaining = 0;
    m_state = m_remaining == 0 ? State::PduHeader : State::Skip;
}

// Builds texts such as "P-DATA-TF PDU of 20000 bytes exceeds the maximum of 16384", hands them to
// the observer and ends scanning through m_good.
template <typename A, typename B>
void PduScanner::violation(const char* what, A size, const char* limitText, B limit) {
    OFOStringStream text;
    text << "Peer broke the protocol: " << what << size << limitText << limit << OFStringStream_ends;
    OFSTRINGSTREAM_GETOFSTRING(text, message)
    DCMNET_ERROR(message);
    m_observer.brokeProtocol(message.c_str());
    m_good = false;
}

}  // namespace wlscu
