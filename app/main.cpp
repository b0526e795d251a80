// SPDX-License-Identifier: Apache-2.0
// Process entry of zenti-wl-scu.
#include "MyApp.h"
#include "commandline.h"
#include "logging.h"

#include <wx/debug.h>
#include <wx/log.h>

#include <csignal>
#include <iostream>

wxIMPLEMENT_APP_NO_MAIN(MyApp);

int main(int argc, char** argv) {
    // A peer that closes its connection must never kill the process.
    std::signal(SIGPIPE, SIG_IGN);

    // Answered before the toolkit opens a display, so that they work
    // without one (over ssh, in scripts, in a package's checks).
    const zwl::StartOptions options = zwl::readStartOptions(argc, argv);
    std::string error = options.error;
    switch (options.action) {
        case zwl::StartOptions::Action::Help:
            std::cout << zwl::usageText(argc, argv);
            return 0;
        case zwl::StartOptions::Action::Version:
            std::cout << zwl::versionText();
            return 0;
        case zwl::StartOptions::Action::Fail:
            break;
        case zwl::StartOptions::Action::Run:
            if (zwl::configureLogging(options.log, &error)) error.clear();
            break;
    }
    if (!error.empty()) {
        std::cerr << "zenti-wl-scu: " << error << "\n" << zwl::usageText(argc, argv);
        return 1;
    }

    wxTheAssertHandler = nullptr;
    wxLog::SetLogLevel(wxLOG_Info);
    const int status = wxEntry(argc, argv);
    zwl::stopConsoleLog();
    return status;
}
