// SPDX-License-Identifier: Apache-2.0
// Byte-level building blocks of upper-layer PDUs and DIMSE messages, for
// the peers and tests that speak raw bytes to the client (the raw peer's
// scripts, the PDU scanner's streams, the fuzz targets' provider): what a
// well-behaved toolkit would send, so that each can break exactly one thing
// of it.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class DcmDataset;

namespace rawpdu {

using Bytes = std::string;

Bytes toHex(const Bytes& bytes);

// Big-endian numbers, as the upper layer writes its lengths.
void appendBe16(Bytes& b, uint32_t v);
void appendBe32(Bytes& b, uint32_t v);

// A PDU header of any type announcing `length` bytes.
Bytes header(unsigned type, uint32_t length);
// A PDU of the given type around body.
Bytes pdu(unsigned type, const Bytes& body);
// An item or sub-item of an association PDU: type, reserved, 16-bit length.
Bytes item(unsigned type, const Bytes& content);

// The answer to one proposed presentation context: its ID, the result
// (0 acceptance, 3 abstract syntax not supported, ...) and the transfer
// syntax.
struct ContextAnswer {
    unsigned id;
    unsigned result;
    std::string transferSyntax = "1.2.840.10008.1.2";
};
// An A-ASSOCIATE-AC. titles: the called and calling AE titles as the
// request carried them (32 bytes); the user information holds a maximum
// length of 16384 and then extraUserItems.
Bytes associateAc(const Bytes& titles, const std::vector<ContextAnswer>& contexts,
                  const Bytes& extraUserItems = Bytes());

Bytes associateRj(unsigned result, unsigned source, unsigned reason);
Bytes abortPdu();
Bytes releaseRp();

// A P-DATA-TF PDU of one PDV on `contextId` with the given message control
// header (bit 0: command, bit 1: last fragment).
Bytes pdv(const Bytes& fragment, unsigned control, unsigned contextId = 1);
// P-DATA-TF PDUs carrying a message (command or dataset) on context 1, cut
// into fragments so that no PDU exceeds maxPdu bytes.
Bytes pdata(const Bytes& message, bool command, uint32_t maxPdu = 16384);

// A command set in Implicit VR Little Endian, group length included.
class Command {
public:
    explicit Command(uint16_t commandField) { us(0x0100, commandField); }
    Command& us(uint16_t element, uint16_t value);
    Command& ui(uint16_t element, const std::string& uid);
    Bytes encode() const;

private:
    std::map<uint16_t, Bytes> m_elements;  // element number -> value
};

// Responses as a provider sends them. dataSetType 0x0101 announces none.
Bytes echoRsp(uint16_t messageId, uint16_t status);
Bytes findRsp(uint16_t messageId, uint16_t status, uint16_t dataSetType);

// A dataset in Implicit VR Little Endian.
Bytes dataset(DcmDataset& ds);
// A dataset whose Scheduled Procedure Step Sequence holds itself `depth`
// levels deep (16 bytes a level), after a Patient's Name.
Bytes nestedDataset(int depth);

}  // namespace rawpdu
