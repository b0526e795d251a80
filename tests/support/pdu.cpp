// SPDX-License-Identifier: Apache-2.0
#include "pdu.h"

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdatset.h"
#include "dcmtk/dcmdata/dcostrmb.h"

#include <algorithm>

namespace rawpdu {

namespace {

// Builds PDUs and DIMSE messages as byte strings, from the inside out. Number helpers feed the
// header and item functions, and each wrapper measures the finished body it is given, so the
// lengths match the content. Command::encode() makes a command set, which pdata() cuts into
// fragments and pdv() wraps; the response functions chain these steps. Two byte orders meet here:
// upper-layer lengths are big-endian, while elements of commands and datasets are little-endian.
void le16(Bytes& b, uint32_t v) {
    b.push_back(static_cast<char>(v & 0xff));
    b.push_back(static_cast<char>(v >> 8 & 0xff));
}
void le32(Bytes& b, uint32_t v) {
    le16(b, v & 0xffff);
    le16(b, v >> 16);
}
// Tag and 32-bit length of an Implicit VR Little Endian element.
Bytes element(uint16_t group, uint16_t number, uint32_t length) {
    Bytes b;
    le16(b, group);
    le16(b, number);
    le32(b, length);
    return b;
}

}  // namespace

void appendBe16(Bytes& b, uint32_t v) {
    b.push_back(static_cast<char>(v >> 8 & 0xff));
    b.push_back(static_cast<char>(v & 0xff));
}

void appendBe32(Bytes& b, uint32_t v) {
    appendBe16(b, v >> 16);
    appendBe16(b, v & 0xffff);
}

Bytes toHex(const Bytes& bytes) {
    static const char digits[] = "0123456789abcdef";
    Bytes out;
    // Unsigned, so that a byte from 0x80 up does not become a negative index into digits.
    for (unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 0xf]);
    }
    return out;
}

Bytes header(unsigned type, uint32_t length) {
    Bytes b;
    b.push_back(static_cast<char>(type));
    b.push_back(0);
    appendBe32(b, length);
    return b;
}

Bytes pdu(unsigned type, const Bytes& body) {
    return header(type, static_cast<uint32_t>(body.size())) + body;
}

// The length field has 16 bits, so content must stay below 65536 bytes for the two to agree.
Bytes item(unsigned type, const Bytes& content) {
    Bytes b;
    b.push_back(static_cast<char>(type));
    b.push_back(0);
    appendBe16(b, static_cast<uint32_t>(content.size()));
    return b + content;
}

Bytes associateAc(const Bytes& titles, const std::vector<ContextAnswer>& contexts,
                  const Bytes& extraUserItems) {
    Bytes body;
    appendBe16(body, 1);  // protocol version
    appendBe16(body, 0);
    // With the four bytes before them, the 32 title bytes and 32 reserved bytes fill the 68-byte
    // fixed part; titles of another size would shift every item after them.
    body += titles + Bytes(32, '\0');
    body += item(0x10, "1.2.840.10008.3.1.1.1");
    for (const ContextAnswer& context : contexts) {
        // A brace list of characters keeps the zero bytes, at which a C string literal would end.
        const Bytes head{static_cast<char>(context.id), '\0', static_cast<char>(context.result),
                         '\0'};
        body += item(0x21, head + item(0x40, context.transferSyntax));
    }
    Bytes maxLength;
    appendBe32(maxLength, 16384);
    body += item(0x50, item(0x51, maxLength) + extraUserItems);
    return pdu(0x02, body);
}

Bytes pdv(const Bytes& fragment, unsigned control, unsigned contextId) {
    Bytes value;
    // The PDV length also counts the context ID and control bytes: a 10-byte fragment gives 12
    // here and 16 in the PDU header.
    appendBe32(value, static_cast<uint32_t>(fragment.size() + 2));
    value.push_back(static_cast<char>(contextId));
    value.push_back(static_cast<char>(control));
    return pdu(0x04, value + fragment);
}

Bytes associateRj(unsigned result, unsigned source, unsigned reason) {
    Bytes b = header(0x03, 4);
    b.push_back(0);
    b.push_back(static_cast<char>(result));
    b.push_back(static_cast<char>(source));
    b.push_back(static_cast<char>(reason));
    return b;
}

Bytes abortPdu() { return header(0x07, 4) + Bytes(4, '\0'); }

Bytes releaseRp() { return header(0x06, 4) + Bytes(4, '\0'); }

Bytes pdata(const Bytes& message, bool command, uint32_t maxPdu) {
    // maxPdu bounds the PDU's length field, not counting the PDU's own six header bytes: 16384
    // leaves 16378 per fragment. It must be greater than 6, or the loop could not advance
    // properly.
    const size_t perFragment = maxPdu - 6;  // PDV length, context, header
    Bytes out;
    size_t at = 0;
    // The body runs at least once, so an empty message still yields one PDU, marked as last.
    do {
        const size_t length = std::min(perFragment, message.size() - at);
        const bool last = at + length == message.size();
        // The final fragment of a command gets control 3, that of a dataset 2; earlier ones get 1
        // and 0.
        out += pdv(message.substr(at, length), (command ? 1 : 0) | (last ? 2 : 0));
        at += length;
    } while (at < message.size());
    return out;
}

Command& Command::us(uint16_t number, uint16_t value) {
    Bytes v;
    le16(v, value);
    m_elements[number] = v;
    return *this;
}

Command& Command::ui(uint16_t number, const std::string& uid) {
    Bytes v = uid;
    // Values need an even length, and UIDs are padded with a zero byte: the 17 characters of
    // "1.2.840.10008.1.1" become 18.
    if (v.size() % 2 != 0) v.push_back('\0');
    m_elements[number] = v;
    return *this;
}

Bytes Command::encode() const {
    // The map iterates in ascending element number, the order a command set requires, however the
    // setters were called.
    Bytes rest;
    for (const auto& [number, value] : m_elements)
        rest += element(0x0000, number, static_cast<uint32_t>(value.size())) + value;
    Bytes out = element(0x0000, 0x0000, 4);
    // The group length counts the bytes after its own element, so the rest is encoded first.
    le32(out, static_cast<uint32_t>(rest.size()));
    return out + rest;
}

Bytes echoRsp(uint16_t messageId, uint16_t status) {
    return pdata(Command(0x8030)
                     .ui(0x0002, "1.2.840.10008.1.1")
                     .us(0x0120, messageId)
                     .us(0x0800, 0x0101)
                     .us(0x0900, status)
                     .encode(),
                 true);
}

// Sends the command only; with a dataSetType other than 0x0101 the caller has to append the
// dataset's own PDUs.
Bytes findRsp(uint16_t messageId, uint16_t status, uint16_t dataSetType) {
    return pdata(Command(0x8020)
                     .ui(0x0002, "1.2.840.10008.5.1.4.31")
                     .us(0x0120, messageId)
                     .us(0x0800, dataSetType)
                     .us(0x0900, status)
                     .encode(),
                 true);
}

Bytes dataset(DcmDataset& ds) {
    const E_TransferSyntax xfer = EXS_LittleEndianImplicit;
    const Uint32 length = ds.calcElementLength(xfer, EET_ExplicitLength);
    Bytes out(length, '\0');
    DcmOutputBufferStream stream(&out[0], length);
    ds.transferInit();
    ds.write(stream, xfer, EET_ExplicitLength, nullptr);
    ds.transferEnd();
    offile_off_t filled = 0;
    void* buffer = nullptr;
    stream.flushBuffer(buffer, filled);
    // The buffer was sized from the calculated length; the result keeps just the bytes the stream
    // reports as written.
    out.resize(static_cast<size_t>(filled));
    return out;
}

Bytes nestedDataset(int depth) {
    Bytes out = element(0x0010, 0x0010, 8) + "Deep^Pat";
    // Defined lengths, the densest nesting there is: a sequence header and
    // an item header, 16 bytes a level.
    for (int level = 0; level < depth; ++level) {
        // Each length covers all deeper levels. For depth 2, the outer sequence has 24 and its
        // item 16; the inner sequence has 8 and its item 0.
        const uint32_t sequenceLength = 8 + 16 * static_cast<uint32_t>(depth - 1 - level);
        out += element(0x0040, 0x0100, sequenceLength) +
               element(0xfffe, 0xe000, sequenceLength - 8);
    }
    return out;
}

}  // namespace rawpdu
