// SPDX-License-Identifier: Apache-2.0
// Every test case starts from the same process state, whichever cases ran
// before it in the same process: the suites pass run whole as well as one
// case per process.
#pragma once

#include "wlscu.h"

#include <functional>

namespace zwltest {

// Installs the reset after each test case: DCMTK's log level as it was when
// the suite started, and the network client's handles and hooks.
// extra runs as well (the window harness resets its own state there).
void isolateTestCases(std::function<void()> extra = {});

// Limits under which every wait of an operation is this short (the
// association, each response, the closing handshakes), so that a test of a
// silent or trickling peer does not wait out the real ones. A test hands
// them to the operation, or to the window, it drives.
wlscu::Limits shortLimits(int milliseconds = 500);

// Nothing of an association outlives the operation that opened it.
void expectIdle();

}  // namespace zwltest
