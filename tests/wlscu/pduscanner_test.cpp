// SPDX-License-Identifier: Apache-2.0
// The guarded transport's scanner on byte streams of the peer: each stream
// fed whole and one byte at a time (the socket may cut it anywhere), with
// the limits of the real connection.
#include "capture.h"
#include "pdu.h"
#include "pduscanner.h"
#include "wlscu.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using rawpdu::Bytes;
using rawpdu::header;

Bytes be32(uint32_t v) {
    Bytes b;
    rawpdu::appendBe32(b, v);
    return b;
}

// A P-DATA-TF PDU of one PDV of `data` bytes; control 0x03 is the last
// fragment of a command, 0x00 a data set fragment that more follow.
Bytes pdata(size_t data, unsigned control) { return rawpdu::pdv(Bytes(data, 'x'), control); }

// Fragments of 16,000 bytes until the bound on one message is passed.
Bytes fragmentsPastTheBound(unsigned control) {
    Bytes s;
    for (size_t sent = 0; sent <= wlscu::kMaxIncomingMessageBytes; sent += 16000)
        s += pdata(16000, control);
    return s;
}

// Stands for the connection: data sets in implicit little endian, and the
// broken limit kept.
class Observer : public wlscu::PduObserver {
public:
    wlscu::Encoding dataSetEncoding() const override { return wlscu::Encoding::ImplicitLittle; }
    void brokeProtocol(const std::string& what) override { violation = what; }
    std::string violation;
};

struct Stream {
    const char* name;
    Bytes bytes;
    bool accepted;
    const char* error;  // the line the refusal logs ("" when accepted)
};

class PduScannerTest : public ::testing::TestWithParam<Stream> {};

TEST_P(PduScannerTest, VerdictDoesNotDependOnHowTheReadsCutTheStream) {
    const Stream& stream = GetParam();
    zwltest::StreamCapture capture;
    Observer wholeWaits;
    wlscu::PduScanner whole(wlscu::kMaxPDU, wholeWaits);
    EXPECT_EQ(whole.feed(reinterpret_cast<const unsigned char*>(stream.bytes.data()),
                         stream.bytes.size()),
              stream.accepted);
    Observer bytewiseWaits;
    wlscu::PduScanner bytewise(wlscu::kMaxPDU, bytewiseWaits);
    bool good = true;
    for (const char c : stream.bytes) {
        const unsigned char byte = static_cast<unsigned char>(c);
        good = bytewise.feed(&byte, 1);
    }
    EXPECT_EQ(good, stream.accepted);
    const std::string line = std::string(stream.error);
    EXPECT_EQ(wholeWaits.violation, line.empty() ? line : "Peer broke the protocol: " + line);
    EXPECT_EQ(bytewiseWaits.violation, wholeWaits.violation);
    EXPECT_EQ(capture.err(), line.empty() ? line : "E: Peer broke the protocol: " + line + "\n" +
                                                       "E: Peer broke the protocol: " + line + "\n");
}

const uint32_t kOver = wlscu::kMaxPDU + 1;

INSTANTIATE_TEST_SUITE_P(
    Streams, PduScannerTest,
    ::testing::Values(
        Stream{"FullSizedPdu", pdata(wlscu::kMaxPDU - 6, 0x03), true, ""},
        Stream{"OversizedPdu", header(0x04, kOver), false,
               "P-DATA-TF PDU of 16385 bytes exceeds the maximum of 16384"},
        Stream{"OtherPduOfAnyLength", header(0x02, 0xFFFFFFF0) + Bytes(64, '\0'), true, ""},
        // Fragments of one data set add up across PDUs.
        Stream{"MessageOverTheBound",
               fragmentsPastTheBound(0x00),
               false, "incoming message of 272000 bytes exceeds the maximum of 262144"},
        // The last fragment ends the message; the next one counts from zero.
        Stream{"MessagesEachUnderTheBound",
               fragmentsPastTheBound(0x02),
               true, ""},
        // A P-DATA-TF PDU too short for a PDV header: the scanner once took
        // the next PDU's first bytes for the rest of that header and lost
        // its place, so that an oversized PDU after it went unseen.
        Stream{"OversizedPduAfterOneTooShortForAPdv",
               header(0x04, 1) + Bytes(1, '\0') + header(0x04, kOver), false,
               "P-DATA-TF PDU of 16385 bytes exceeds the maximum of 16384"},
        Stream{"OversizedPduAfterABrokenPdv",
               header(0x04, 8) + be32(0xFFFF) + Bytes(4, '\0') + header(0x04, kOver), false,
               "P-DATA-TF PDU of 16385 bytes exceeds the maximum of 16384"}),
    [](const ::testing::TestParamInfo<Stream>& info) { return std::string(info.param.name); });

}  // namespace
