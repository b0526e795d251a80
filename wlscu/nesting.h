// SPDX-License-Identifier: Apache-2.0
// How deep the sequences of an incoming message nest, followed in its bytes
// as they arrive, before DCMTK parses anything: DCMTK reads, prints and
// frees a data set recursively, with a cost per level that grows with the
// depth (a printed line is indented by it), so a deep message costs
// minutes and gigabytes although it is small.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace wlscu {

// A worklist response nests two levels, an MPPS attribute list three.
constexpr int kMaxNestingDepth = 64;

enum class Encoding { ImplicitLittle, ExplicitLittle, ExplicitBig };

// The encoding of a transfer syntax UID (Implicit VR Little Endian for
// anything unknown, which is what a command set always is).
Encoding encodingOf(const char* transferSyntaxUid);

class NestingTracker {
public:
    explicit NestingTracker(Encoding encoding = Encoding::ImplicitLittle) { reset(encoding); }

    // A new message in this encoding.
    void reset(Encoding encoding);
    // False once the message nests deeper than kMaxNestingDepth sequences;
    // stays false until the next reset. A message whose structure cannot be
    // followed (DCMTK will refuse it itself) is no longer followed.
    bool feed(const unsigned char* data, size_t size);

private:
    static constexpr uint64_t kUndefined = UINT64_MAX;
    enum class Kind { Sequence, Item, Encapsulated };
    struct Frame {
        Kind kind;
        uint64_t end;    // position after the value, kUndefined for a delimited one
        Encoding inner;  // encoding of what it holds
    };

    Encoding current() const { return m_frames.empty() ? m_encoding : m_frames.back().inner; }
    uint16_t u16(const unsigned char* p) const;
    uint32_t u32(const unsigned char* p) const;
    size_t headerSize() const;
    void headerComplete();
    void push(Kind kind, uint32_t length, Encoding inner);
    void skip(uint32_t length);
    void closeFinished();

    Encoding m_encoding = Encoding::ImplicitLittle;
    std::vector<Frame> m_frames;
    int m_depth = 0;  // sequences open
    uint64_t m_position = 0;
    uint64_t m_skip = 0;
    unsigned char m_header[12] = {};
    size_t m_have = 0;
    bool m_lost = false;
    bool m_good = true;
};

}  // namespace wlscu
