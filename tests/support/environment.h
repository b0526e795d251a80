// Every test case starts from the same process state, whichever cases ran
// before it in the same process: the suites pass run whole as well as one
// case per process.
#pragma once

#include <functional>

namespace zwltest {

// Installs the reset after each test case: DCMTK's log level as it was when
// the suite started, and the network client's hooks and handles. extra
// runs as well (the window harness resets its own state there).
void isolateTestCases(std::function<void()> extra = {});

// Nothing of an association outlives the operation that opened it.
void expectIdle();

}  // namespace zwltest
