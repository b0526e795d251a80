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

// Makes every connection of this network a guarded one: it refuses a
// P-DATA-TF PDU longer than the maximum the parameters offer and a message
// longer than kMaxIncomingMessageBytes, as a protocol violation that fails
// the read; and it waits for the peer only under `waits` (its deadline,
// the operator's cancel), reading and writing alike, which must outlive
// the network. When the parameters' security is on, the connection speaks
// TLS over the same guarded socket, so that the handshake and every record
// are bounded alike; a failed handshake leaves its reason in `waits`
// (securityFailure). A security set-up that cannot be used (an unreadable
// certificate, a key that does not match it) fails here, before any
// connection, with a condition that says why.
OFCondition useGuardedTransport(T_ASC_Network* network, const AssociationParameters& parameters,
                                WaitControl& waits);

}  // namespace wlscu
