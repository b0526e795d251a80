// SPDX-License-Identifier: Apache-2.0
// The peer's host name looked up under the association's deadline and the
// operator's cancel: the resolver's own waits (seconds per name server and
// try) hear neither, so a stalled name service would hold the exchange past
// the operator's Esc.
#pragma once

#include "dcmtk/config/osconfig.h"
#include "dcmtk/ofstd/ofsockad.h"

#include <string>

namespace wlscu {

class WaitControl;

enum class LookupResult {
    Found,        // address holds the host's first address
    Unknown,      // the resolver knows no address for the name
    Interrupted,  // the deadline passed or the operator cancelled first
};

// Looks host up as the toolkit does (its first address of any family) on a
// helper thread, waiting for the answer under `waits`. An interrupted
// lookup is abandoned: its thread ends when the resolver gives up, and
// takes nothing of the caller's with it.
LookupResult lookUpHost(const std::string& host, OFSockAddr& address, WaitControl& waits);

}  // namespace wlscu
