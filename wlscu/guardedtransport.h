// SPDX-License-Identifier: Apache-2.0
// Plain TCP as DCMTK does it, with the limits that keep a broken or hostile
// peer from taking the client down: DCMTK reads an incoming message whole
// and parses it recursively, so a message of unbounded size can nest
// sequences deeply enough to exhaust any stack; and its own time-outs are
// idle limits that a peer trickling one byte at a time never reaches.
#pragma once

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmnet/assoc.h"

#include <cstddef>
#include <string>

namespace wlscu {

// Largest incoming command or data set (all fragments of one message). A
// worklist response or an MPPS attribute list is a few kilobytes. The bound
// limits how deep a message can nest (16 bytes a level at the least, so
// 16,383 levels), which sizes the stack of runWithLargeStack
// (largestack.h), and how long DCMTK takes to print one (its indentation
// makes that grow with the square of the depth).
constexpr size_t kMaxIncomingMessageBytes = 256 * 1024;

class WaitControl;
struct AssociationParameters;

// The TCP connection of one association, opened by the client itself: the
// toolkit's own connect waits whole seconds and hears no cancel, so a peer
// that never answers the SYN would hold the exchange past the operator's
// Esc. The toolkit still makes a connection of its own when the
// association is requested; it is pointed at this object's listener on the
// loopback interface (localAddress), and the guarded transport puts the
// client's connection in its place (adopt) before a byte is sent.
class ClientConnection {
public:
    ClientConnection() = default;
    ~ClientConnection();
    ClientConnection(const ClientConnection&) = delete;
    ClientConnection& operator=(const ClientConnection&) = delete;

    // Connects to the called presentation address ("host:port") under
    // `waits` (its deadline, the operator's cancel), the lookup of the host
    // name included (hostlookup.h). A connection refused
    // or an unknown host gives the condition the toolkit gives it; a
    // deadline or a cancel gives a failure that `waits` tells apart.
    OFCondition open(const std::string& calledAddress, WaitControl& waits);
    // Where the toolkit is to connect: "127.0.0.1:port" of the listener.
    const std::string& localAddress() const { return m_localAddress; }
    // Puts the opened connection in place of the toolkit's socket; the
    // listener goes. Nothing happens when no connection is open.
    void adopt(DcmNativeSocketType socket);

private:
    void closeAll();

    int m_connected = -1;
    int m_listener = -1;
    std::string m_localAddress;
};

// Makes every connection of this network a guarded one: it refuses a
// P-DATA-TF PDU longer than the maximum the parameters offer and a message
// longer than kMaxIncomingMessageBytes, as a protocol violation that fails
// the read; and it waits for the peer only under `waits` (its deadline,
// the operator's cancel), reading and writing alike. Its connection is the
// one `connection` opened; `waits` and `connection` must outlive the
// network. When the parameters' security is on, the connection speaks TLS
// over the same guarded socket, so that the handshake and every record are
// bounded alike; a failed handshake leaves its reason in `waits`
// (securityFailure). A security set-up that cannot be used (an unreadable
// certificate, a key that does not match it) fails here, before any
// connection, with a condition that says why.
OFCondition useGuardedTransport(T_ASC_Network* network, const AssociationParameters& parameters,
                                WaitControl& waits, ClientConnection& connection);

// Frees what the TLS library keeps for the calling thread (its error queue,
// its random generator); for a thread that made secure connections and is
// about to end.
void releaseThreadSecurityState();

}  // namespace wlscu
