// Plain TCP as DCMTK does it, with the limits that keep a broken or hostile
// peer from taking the client down: DCMTK reads an incoming message whole
// and parses it recursively, so a message of unbounded size can nest
// sequences deeply enough to exhaust any stack, and its closing handshakes
// wait for the peer as long as the network time-out allows.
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

// Longest wait for the peer once the client closes an association: the
// answer to an A-RELEASE-RQ, or the peer's close after an A-ABORT.
constexpr int kClosingWaitSeconds = 10;

// Makes every connection of this network a guarded one: it refuses a
// P-DATA-TF PDU longer than maxReceivePdu (what the client offered) and a
// message longer than kMaxIncomingMessageBytes, as a protocol violation
// that fails the read.
OFCondition useGuardedTransport(T_ASC_Network* network, long maxReceivePdu);

// From now on the current connection waits for the peer at most
// kClosingWaitSeconds at a time. Called before releasing or aborting.
void limitClosingWait();

}  // namespace wlscu
