// SPDX-License-Identifier: Apache-2.0
#include "nesting.h"

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dctag.h"

#include <cstring>

namespace wlscu {

namespace {

// Explicit VRs whose length takes four bytes after two reserved ones.
bool longForm(const unsigned char* vr) {
    static const char* const kLong[] = {"OB", "OD", "OF", "OL", "OV", "OW", "SQ",
                                        "SV", "UC", "UN", "UR", "UT", "UV"};
    for (const char* v : kLong)
        if (vr[0] == v[0] && vr[1] == v[1]) return true;
    return false;
}

}  // namespace

Encoding encodingOf(const char* transferSyntaxUid) {
    if (transferSyntaxUid == nullptr) return Encoding::ImplicitLittle;
    if (std::strcmp(transferSyntaxUid, "1.2.840.10008.1.2.2") == 0) return Encoding::ExplicitBig;
    if (std::strcmp(transferSyntaxUid, "1.2.840.10008.1.2") == 0) return Encoding::ImplicitLittle;
    // Every other transfer syntax DCMTK reads is explicit little endian.
    return Encoding::ExplicitLittle;
}

// m_header keeps its old bytes: with m_have at 0 they are overwritten before anything reads them.
void NestingTracker::reset(Encoding encoding) {
    m_encoding = encoding;
    m_frames.clear();
    m_depth = 0;
    m_position = 0;
    m_skip = 0;
    m_have = 0;
    m_lost = false;
    m_good = true;
}

// Byte order follows current(), the innermost open frame, so numbers of a header must be read
// before push or pop_back changes the stack.
uint16_t NestingTracker::u16(const unsigned char* p) const {
    if (current() == Encoding::ExplicitBig) return static_cast<uint16_t>(p[0] << 8 | p[1]);
    return static_cast<uint16_t>(p[1] << 8 | p[0]);
}

uint32_t NestingTracker::u32(const unsigned char* p) const {
    if (current() == Encoding::ExplicitBig)
        return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
    return uint32_t{p[3]} << 24 | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
}

// Before six bytes are in, the VR is unknown and 8 is the least a header takes. Items and
// delimiters (group 0xfffe) carry no VR in any encoding. In explicit encoding "OB" gives 12 and
// "US" gives 8.
size_t NestingTracker::headerSize() const {
    if (m_have < 6) return 8;
    if (u16(m_header) == 0xfffe || current() == Encoding::ImplicitLittle) return 8;
    return longForm(m_header + 4) ? 12 : 8;
}

// All progress lives in members, so a header or value may be split between calls at any byte. Once
// m_lost is set, the rest is ignored and the result stays true.
bool NestingTracker::feed(const unsigned char* data, size_t size) {
    for (size_t i = 0; i < size && m_good && !m_lost;) {
        if (m_skip > 0) {
            const uint64_t take = m_skip < size - i ? m_skip : size - i;
            i += static_cast<size_t>(take);
            m_position += take;
            m_skip -= take;
            if (m_skip == 0) closeFinished();
            continue;
        }
        m_header[m_have++] = data[i++];
        ++m_position;
        // Tested at 8 bytes, when the VR is in; a long form fails there and passes at 12.
        if (m_have >= 8 && m_have == headerSize()) headerComplete();
    }
    return m_good;
}

void NestingTracker::headerComplete() {
    const uint16_t group = u16(m_header);
    const uint16_t element = u16(m_header + 2);
    // Only the count is cleared; the header bytes are still read below.
    m_have = 0;
    // The top level behaves like an item, since elements may follow there; hence the separate
    // checks for an empty stack before back() is used.
    const Kind parent = m_frames.empty() ? Kind::Item : m_frames.back().kind;

    if (group == 0xfffe) {
        const uint32_t length = u32(m_header + 4);
        if (element == 0xe000 && parent == Kind::Sequence) {
            push(Kind::Item, length, current());
        } else if (element == 0xe000 && parent == Kind::Encapsulated && length != 0xffffffff) {
            // A fragment of encapsulated data is opaque: it is skipped without a frame of its own.
            skip(length);
        } else if (element == 0xe00d && !m_frames.empty() && parent == Kind::Item &&
                   m_frames.back().end == kUndefined) {
            m_frames.pop_back();
            // The delimiter itself may be the last bytes of an enclosing container of defined
            // length.
            closeFinished();
        } else if (element == 0xe0dd && !m_frames.empty() && parent != Kind::Item &&
                   m_frames.back().end == kUndefined) {
            // Encapsulated frames never raised m_depth, so only a sequence lowers it.
            if (parent == Kind::Sequence) --m_depth;
            m_frames.pop_back();
            closeFinished();
        } else {
            m_lost = true;
        }
        return;
    }
    if (parent == Kind::Sequence || parent == Kind::Encapsulated) {
        m_lost = true;  // an element where only items belong
        return;
    }

    const Encoding encoding = current();
    if (encoding == Encoding::ImplicitLittle) {
        const uint32_t length = u32(m_header + 4);
        // As DCMTK reads it: a sequence by the dictionary, or by its
        // undefined length.
        if (length == 0xffffffff || DcmTag(group, element).getEVR() == EVR_SQ)
            push(Kind::Sequence, length, Encoding::ImplicitLittle);
        else
            skip(length);
        return;
    }
    const unsigned char* vr = m_header + 4;
    const bool isLong = longForm(vr);
    // A short form keeps two length bytes right after the VR; a long form has two reserved bytes
    // there and four length bytes from offset 8.
    const uint32_t length = isLong ? u32(m_header + 8) : u16(m_header + 6);
    if (vr[0] == 'S' && vr[1] == 'Q')
        push(Kind::Sequence, length, encoding);
    else if (vr[0] == 'U' && vr[1] == 'N' && length == 0xffffffff)
        push(Kind::Sequence, length, Encoding::ImplicitLittle);
    else if (length == 0xffffffff && isLong)
        push(Kind::Encapsulated, length, encoding);
    else
        skip(length);
}

// m_position is already past the header: at position 20, a length of 30 gives an end of 50. A
// length of 0 ends where it starts, so closeFinished pops the frame at once.
void NestingTracker::push(Kind kind, uint32_t length, Encoding inner) {
    const uint64_t end = length == 0xffffffff ? kUndefined : m_position + length;
    m_frames.push_back(Frame{kind, end, inner});
    // Only sequences count, not their items: the 65th one open at the same time fails the message.
    if (kind == Kind::Sequence && ++m_depth > kMaxNestingDepth) {
        m_good = false;
        return;
    }
    closeFinished();
}

void NestingTracker::skip(uint32_t length) {
    m_skip = length;
    // feed closes containers only after skipping bytes, so an empty value has to do it here.
    if (m_skip == 0) closeFinished();
}

void NestingTracker::closeFinished() {
    // Loops because several containers can end on the same byte: an item and its sequence both
    // ending at 50 are popped together. A frame of undefined length stops the loop, as only its
    // delimiter closes it.
    while (!m_frames.empty() && m_frames.back().end != kUndefined &&
           m_position >= m_frames.back().end) {
        if (m_position > m_frames.back().end) {
            m_lost = true;  // a value ran past its container
            return;
        }
        if (m_frames.back().kind == Kind::Sequence) --m_depth;
        m_frames.pop_back();
    }
}

}  // namespace wlscu
