// SPDX-License-Identifier: Apache-2.0
// The real program, run as a user runs it: started, its main window awaited
// and then closed as a window manager's close box would close it.
#pragma once

#include <string>
#include <vector>

namespace zwltest {

struct ProgramRun {
    bool windowShown = false;
    int status = -1;      // as waitpid reports it; -1 when it did not end
    std::string output;   // everything it wrote to standard output and error
};

// HOME is set to `home`; extraEnv adds NAME=VALUE entries; args follow the
// program's name on its command line. The program is the build tree's
// unless `program` names another copy (an installed one).
ProgramRun runUntilClosed(const std::string& home,
                          const std::vector<std::string>& extraEnv = {},
                          const std::vector<std::string>& args = {},
                          const std::string& program = ZWL_APP_BIN);

}  // namespace zwltest
