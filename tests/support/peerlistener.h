// SPDX-License-Identifier: Apache-2.0
// Accepting DICOM associations on one IPv4 address only: the tests' peers
// listen on the loopback address, never on every interface as DCMTK's own
// acceptor would.
#pragma once

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmnet/assoc.h"

#include <string>

namespace zwltest {

// An association received by a peer; dropped and freed when it goes.
class PeerAssociation {
public:
    PeerAssociation() = default;
    ~PeerAssociation();
    PeerAssociation(const PeerAssociation&) = delete;
    PeerAssociation& operator=(const PeerAssociation&) = delete;

    T_ASC_Association* get() const { return m_assoc; }
    T_ASC_Association** out() { return &m_assoc; }

private:
    T_ASC_Association* m_assoc = nullptr;
};

class PeerListener {
public:
    // Listens on host:port (port 0 picks a free one); throws
    // std::runtime_error when that is not possible.
    PeerListener(const std::string& host, int port);
    ~PeerListener();
    PeerListener(const PeerListener&) = delete;
    PeerListener& operator=(const PeerListener&) = delete;

    int port() const { return m_port; }

    // Waits for the next connection and reads its A-ASSOCIATE-RQ into
    // assoc. A connection that closes without asking (a readiness probe)
    // gives a bad condition.
    OFCondition receive(PeerAssociation& assoc);

private:
    int m_socket = -1;
    int m_port = 0;
    T_ASC_Network* m_net = nullptr;
};

}  // namespace zwltest
