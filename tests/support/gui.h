// SPDX-License-Identifier: Apache-2.0
// Helpers of the window tests: the suites run inside a real wx application
// under Xvfb, with HOME pointing to a fresh temporary directory.
#pragma once

#include <chrono>
#include <functional>
#include <string>

class AppDelegate;

namespace zwltest {

// The temporary HOME of this test process.
const std::string& testHome();

// The system-wide settings file the store reads in this test case (in the
// case's own directory; a test may write it before the store is first used).
std::string systemSettingsFile();

// Lets the toolkit handle what is pending (paint, idle, posted events),
// until nothing is left or kMaxPumpPasses passes ran.
constexpr int kMaxPumpPasses = 200;
void pumpEvents();
// Pumps until condition holds (true) or `bound` passed without it (false):
// what the display, a dialog or another process does comes in its own
// time, later on a busy machine.
bool pumpEventsUntil(const std::function<bool()>& condition,
                     std::chrono::milliseconds bound = std::chrono::seconds(20));

// Creates and shows the real main window; destroy it with closeWindow.
AppDelegate* openMainWindow();
void closeWindow(AppDelegate* window);

}  // namespace zwltest
