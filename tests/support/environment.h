// SPDX-License-Identifier: Apache-2.0
// Every test case starts from the same process state, whichever cases ran
// before it in the same process: the suites pass run whole as well as one
// case per process.
#pragma once

#include <functional>

namespace zwltest {

// Installs the reset after each test case: DCMTK's log level as it was when
// the suite started, and the network client's handles, hooks and limits.
// extra runs as well (the window harness resets its own state there).
void isolateTestCases(std::function<void()> extra = {});

// While it lives, every wait of the network client's operations is this
// short (the association, each response, the closing handshakes), so that
// a test of a silent or trickling peer does not wait out the real limits.
class ShortWaits {
public:
    explicit ShortWaits(int milliseconds = 500);
    ~ShortWaits();
    ShortWaits(const ShortWaits&) = delete;
    ShortWaits& operator=(const ShortWaits&) = delete;
};

// Nothing of an association outlives the operation that opened it.
void expectIdle();

}  // namespace zwltest
