// SPDX-License-Identifier: Apache-2.0
// A name service that stalls, for the test binary that links it: every
// lookup of a name under ".stalled.test" waits until the test releases it
// and then finds 127.0.0.1; every other name goes to the system's
// resolver. It replaces getaddrinfo for the whole process, the toolkit's
// calls included.
#pragma once

namespace zwltest::stalledresolver {

constexpr const char* kDomain = ".stalled.test";

// The lookups waiting now.
int waiting();
// Lets every waiting lookup answer; later ones wait again.
void release();

}  // namespace zwltest::stalledresolver
