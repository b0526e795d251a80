// SPDX-License-Identifier: Apache-2.0
// The program's command line: what it understands and what must be
// answered before the toolkit opens a display.
#pragma once

#include "logging.h"

#include <string>

class wxCmdLineParser;

namespace zwl {

// The options the program takes, for the toolkit's parser and its usage
// text: the toolkit's own (--help, --verbose) and the program's.
void describeCommandLine(wxCmdLineParser& parser);

struct StartOptions {
    enum class Action { Run, Help, Version, Fail };
    Action action = Action::Run;
    LogOptions log;
    std::string error;  // for Fail
};

// Reads the options that need no display: --help and --version (which win
// over everything else), and the values of --log-level and --log-config.
// An option that neither the program nor GTK (--display and the like)
// knows is an error here, before a display is needed; the toolkit reads
// the rest.
StartOptions readStartOptions(int argc, char** argv);

// The usage text, as the toolkit prints it for a bad option.
std::string usageText(int argc, char** argv);

// "zenti-wl-scu 1.0.58 (build 20220629)"
std::string versionText();

}  // namespace zwl
