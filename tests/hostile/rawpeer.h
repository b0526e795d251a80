// SPDX-License-Identifier: Apache-2.0
// The raw peer of the tests (zwl-rawpeer) on a port of 127.0.0.1 it chose,
// playing a script that the test writes, over TLS when tls is enabled.
#pragma once

#include "peerlistener.h"
#include "process.h"
#include "tempdir.h"

#include <memory>
#include <string>

namespace zwltest {

class RawPeer {
public:
    explicit RawPeer(const std::string& script, const PeerTls& tls = PeerTls());
    RawPeer(const RawPeer&) = delete;
    RawPeer& operator=(const RawPeer&) = delete;

    int port() const { return m_port; }
    bool listening() const { return m_listening; }
    // Everything the peer reported so far.
    std::string output() const;
    // Stops the peer, so that its report is complete.
    void stop() { m_process.reset(); }

private:
    TempDir m_dir;
    int m_port = 0;
    std::unique_ptr<Process> m_process;
    bool m_listening = false;
};

}  // namespace zwltest
