// Helpers of the window tests: the suites run inside a real wx application
// under Xvfb, with HOME pointing to a fresh temporary directory.
#pragma once

#include <string>

class AppDelegate;

namespace zwltest {

// The temporary HOME of this test process.
const std::string& testHome();

// Lets the toolkit handle what is pending (paint, idle, posted events).
void pumpEvents();

// Creates and shows the real main window; destroy it with closeWindow.
AppDelegate* openMainWindow();
void closeWindow(AppDelegate* window);

}  // namespace zwltest
