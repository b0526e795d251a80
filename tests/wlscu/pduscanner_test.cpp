// The guarded transport's scanner on byte streams of the peer: each stream
// fed whole and one byte at a time (the socket may cut it anywhere), with
// the limits of the real connection.
#include "capture.h"
#include "exchange.h"
#include "pduscanner.h"
#include "wlscu.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Bytes = std::string;

Bytes be32(uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
            static_cast<char>(v)};
}

Bytes pduHeader(unsigned type, uint32_t length) {
    return Bytes{static_cast<char>(type), '\0'} + be32(length);
}

// A P-DATA-TF PDU of one PDV of `data` bytes; control 0x03 is the last
// fragment of a command, 0x00 a data set fragment that more follow.
Bytes pdata(size_t data, unsigned control) {
    return pduHeader(0x04, static_cast<uint32_t>(6 + data)) + be32(static_cast<uint32_t>(2 + data)) +
           Bytes{'\x01', static_cast<char>(control)} + Bytes(data, 'x');
}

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
    wlscu::WaitControl wholeWaits;
    wlscu::PduScanner whole(wlscu::kMaxPDU, wholeWaits);
    EXPECT_EQ(whole.feed(reinterpret_cast<const unsigned char*>(stream.bytes.data()),
                         stream.bytes.size()),
              stream.accepted);
    wlscu::WaitControl bytewiseWaits;
    wlscu::PduScanner bytewise(wlscu::kMaxPDU, bytewiseWaits);
    bool good = true;
    for (const char c : stream.bytes) {
        const unsigned char byte = static_cast<unsigned char>(c);
        good = bytewise.feed(&byte, 1);
    }
    EXPECT_EQ(good, stream.accepted);
    const std::string line = std::string(stream.error);
    EXPECT_EQ(wholeWaits.violation(), line.empty() ? line : "Peer broke the protocol: " + line);
    EXPECT_EQ(bytewiseWaits.violation(), wholeWaits.violation());
    EXPECT_EQ(capture.err(), line.empty() ? line : "E: Peer broke the protocol: " + line + "\n" +
                                                       "E: Peer broke the protocol: " + line + "\n");
}

const uint32_t kOver = wlscu::kMaxPDU + 1;

INSTANTIATE_TEST_SUITE_P(
    Streams, PduScannerTest,
    ::testing::Values(
        Stream{"FullSizedPdu", pdata(wlscu::kMaxPDU - 6, 0x03), true, ""},
        Stream{"OversizedPdu", pduHeader(0x04, kOver), false,
               "P-DATA-TF PDU of 16385 bytes exceeds the maximum of 16384"},
        Stream{"OtherPduOfAnyLength", pduHeader(0x02, 0xFFFFFFF0) + Bytes(64, '\0'), true, ""},
        // Fragments of one data set add up across PDUs.
        Stream{"MessageOverTheBound",
               [] {
                   Bytes s;
                   for (size_t sent = 0; sent <= wlscu::kMaxIncomingMessageBytes; sent += 16000)
                       s += pdata(16000, 0x00);
                   return s;
               }(),
               false, "incoming message of 272000 bytes exceeds the maximum of 262144"},
        // The last fragment ends the message; the next one counts from zero.
        Stream{"MessagesEachUnderTheBound",
               [] {
                   Bytes s;
                   for (size_t sent = 0; sent <= wlscu::kMaxIncomingMessageBytes; sent += 16000)
                       s += pdata(16000, 0x02);
                   return s;
               }(),
               true, ""},
        // A P-DATA-TF PDU too short for a PDV header: the scanner once took
        // the next PDU's first bytes for the rest of that header and lost
        // its place, so that an oversized PDU after it went unseen.
        Stream{"OversizedPduAfterOneTooShortForAPdv",
               pduHeader(0x04, 1) + Bytes(1, '\0') + pduHeader(0x04, kOver), false,
               "P-DATA-TF PDU of 16385 bytes exceeds the maximum of 16384"},
        Stream{"OversizedPduAfterABrokenPdv",
               pduHeader(0x04, 8) + be32(0xFFFF) + Bytes(4, '\0') + pduHeader(0x04, kOver), false,
               "P-DATA-TF PDU of 16385 bytes exceeds the maximum of 16384"}),
    [](const ::testing::TestParamInfo<Stream>& info) { return std::string(info.param.name); });

}  // namespace
