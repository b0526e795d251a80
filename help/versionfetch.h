// SPDX-License-Identifier: Apache-2.0
// Fetching the version document over HTTP within fixed bounds: a total
// deadline for everything from the name lookup to the last byte, and
// limits on the size of the reply's header and body.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

namespace zwlhelp {

struct FetchLimits {
    std::chrono::milliseconds deadline;
    size_t maxHeader;
    size_t maxBody;
};

// GETs path from host:port and waits for it, and for nothing else: no
// event of the window is handled meanwhile, so no other command and no
// close can run inside the check. A host name is looked up and fetched on
// a thread of its own, which a lookup that outlasts the deadline leaves
// behind; an address is fetched on the calling thread. True with the body
// of a 200 reply; false for anything else (no connection, another status,
// a header or body over its limit, the deadline passed).
bool fetchDocument(const std::string& host, const std::string& port, const std::string& path,
                   const FetchLimits& limits, std::string* body);

}  // namespace zwlhelp
