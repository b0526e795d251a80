// Byte-level building blocks of upper-layer PDUs and DIMSE messages for the
// raw peer's scripts: what a well-behaved toolkit would send, so that each
// test can break exactly one thing of it.
#pragma once

#include <cstdint>
#include <map>
#include <string>

class DcmDataset;

namespace rawpdu {

using Bytes = std::string;

Bytes toHex(const Bytes& bytes);

Bytes associateRj(unsigned result, unsigned source, unsigned reason);
Bytes abortPdu();
Bytes releaseRp();
// A PDU header of any type announcing `length` bytes.
Bytes header(unsigned type, uint32_t length);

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
