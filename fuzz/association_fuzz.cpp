// SPDX-License-Identifier: Apache-2.0
// The answer to the client's A-ASSOCIATE-RQ, byte for byte as the fuzzer
// wrote it, from a provider on 127.0.0.1: an A-ASSOCIATE-AC of any shape,
// a rejection, an abort or anything else. The client negotiates for a
// C-ECHO and, when it gets an association, sends its request; a C-ECHO
// response and an A-RELEASE-RP follow the answer (the N-service target
// fuzzes what comes after an association).
#include "loopback.h"
#include "wlscu.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zwlfuzz::silenceConsole();
    zwlfuzz::sharedPeer();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The answer is the first PDU of the input (or what there is of it).
    zwlfuzz::Bytes answer(reinterpret_cast<const char*>(data), size);
    if (size >= 6) {
        const uint64_t length = uint64_t{data[2]} << 24 | uint64_t{data[3]} << 16 |
                                uint64_t{data[4]} << 8 | data[5];
        if (6 + length < size) answer.resize(6 + length);
    }
    static const zwlfuzz::Bytes kEchoThenRelease = rawpdu::echoRsp(1, 0) + rawpdu::releaseRp();
    zwlfuzz::sharedPeer().answerWith(answer + kEchoThenRelease);
    WLSCU::verify("ZWLFUZZ", "FUZZ", "127.0.0.1", zwlfuzz::sharedPeer().port());
    return 0;
}
