// SPDX-License-Identifier: Apache-2.0
// The scanner of the guarded transport sees the peer's bytes in whatever
// pieces the socket reads deliver. Its verdict must not depend on the cut,
// and must be the one a plain walk over the whole stream gives: a P-DATA-TF
// PDU over the offered maximum, a message over the incoming bound, or one
// nested too deeply (judged by the same tracker, fed each PDV whole), is
// refused; nothing else is.
//
// Input: two bytes that scale the two size limits down (so that short
// inputs reach them), one that picks the data set encoding, then a list of
// pieces, each one read of the connection: a count byte and that many
// bytes.
#include "exchange.h"
#include "nesting.h"
#include "pduscanner.h"

#include "dcmtk/oflog/oflog.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

uint32_t be32(const unsigned char* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// The verdict on the whole stream, PDU by PDU. A PDV whose header the
// stream does not hold yet is not counted; a broken PDV ends the walk of
// its PDU (the toolkit refuses that PDU on its own).
bool withinLimits(const std::vector<unsigned char>& s, uint32_t maxPdu, uint64_t maxMessage,
                  wlscu::Encoding encoding) {
    uint64_t message[2] = {0, 0};
    wlscu::NestingTracker nesting[2];
    size_t pos = 0;
    while (s.size() - pos >= 6) {
        const bool pdata = s[pos] == 0x04;
        const uint64_t length = be32(&s[pos + 2]);
        pos += 6;
        const uint64_t end = pos + length;
        if (pdata) {
            if (length > maxPdu) return false;
            uint64_t p = pos;
            while (end - p >= 6 && p + 6 <= s.size()) {
                const uint64_t pdv = be32(&s[p]);
                if (pdv < 2 || pdv > end - p - 4) break;
                const int kind = s[p + 5] & 0x01;
                if (message[kind] == 0)
                    nesting[kind].reset(kind == 1 ? wlscu::Encoding::ImplicitLittle : encoding);
                message[kind] += pdv - 2;
                if (message[kind] > maxMessage) return false;
                const uint64_t there = std::min<uint64_t>(pdv - 2, s.size() - (p + 6));
                if (!nesting[kind].feed(&s[p + 6], there)) return false;
                if (s[p + 5] & 0x02) message[kind] = 0;
                p += 4 + pdv;
            }
        }
        if (end >= s.size()) break;
        pos = static_cast<size_t>(end);
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    OFLog::configure(OFLogger::OFF_LOG_LEVEL);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const uint32_t maxPdu = 16 * uint32_t{data[0]};
    const uint64_t maxMessage = 16 * uint64_t{data[1]};
    const wlscu::Encoding kEncodings[] = {wlscu::Encoding::ImplicitLittle,
                                          wlscu::Encoding::ExplicitLittle,
                                          wlscu::Encoding::ExplicitBig};
    const wlscu::Encoding encoding = kEncodings[data[2] % 3];
    std::vector<unsigned char> stream;
    std::vector<size_t> cuts;  // end of each piece in stream
    for (size_t i = 3; i < size;) {
        const size_t count = data[i++];
        const size_t n = std::min(count, size - i);
        stream.insert(stream.end(), data + i, data + i + n);
        i += n;
        cuts.push_back(stream.size());
    }

    wlscu::WaitControl piecesWaits;
    piecesWaits.setDataSetEncoding(encoding);
    wlscu::PduScanner pieces(maxPdu, piecesWaits, maxMessage);
    bool good = true;
    size_t from = 0;
    for (const size_t to : cuts) {
        good = pieces.feed(stream.data() + from, to - from) && good;
        from = to;
    }
    wlscu::WaitControl wholeWaits;
    wholeWaits.setDataSetEncoding(encoding);
    wlscu::PduScanner whole(maxPdu, wholeWaits, maxMessage);
    const bool wholeGood = whole.feed(stream.data(), stream.size());

    if (good != wholeGood || good != withinLimits(stream, maxPdu, maxMessage, encoding) ||
        piecesWaits.violation() != wholeWaits.violation() || good != piecesWaits.violation().empty())
        std::abort();
    return 0;
}
