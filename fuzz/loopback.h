// SPDX-License-Identifier: Apache-2.0
// What the targets that drive the network client have in common: a
// provider on 127.0.0.1 that answers with bytes the fuzzer made. The
// upper-layer framing those bytes need around them is the tests' (pdu.h).
#pragma once

#include "pdu.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace zwlfuzz {

using rawpdu::Bytes;

// Listens on a free port of 127.0.0.1. Every connection it accepts gets
// the bytes of the last answerWith() at once, whatever the client sends;
// then the provider closes its sending side and reads until the client
// closes. The client thus never waits for anything: what it reads is there
// or the stream has ended.
class LoopbackPeer {
public:
    LoopbackPeer();
    ~LoopbackPeer();
    LoopbackPeer(const LoopbackPeer&) = delete;
    LoopbackPeer& operator=(const LoopbackPeer&) = delete;

    int port() const { return m_port; }
    void answerWith(Bytes bytes);

private:
    void serve();

    int m_listener = -1;
    int m_port = 0;
    std::mutex m_mutex;
    Bytes m_answer;
    bool m_stopping = false;
    std::thread m_thread;
};

// The one provider of a fuzzing process, made on first use (in the
// target's initialisation, so that no input pays for it).
LoopbackPeer& sharedPeer();

// The transfer syntaxes the client proposes, in its order.
extern const char* const kTransferSyntaxes[3];

// An A-ASSOCIATE-AC that accepts presentation context 1 with the given
// transfer syntax.
Bytes associateAc(const char* transferSyntax);

// Sends the program's console output (and DCMTK's log) nowhere: the
// targets check what the code does, not what it prints, and printing every
// input costs more than the input. ZWL_FUZZ_VERBOSE in the environment
// keeps it all (to see what one input does).
void silenceConsole();

}  // namespace zwlfuzz
