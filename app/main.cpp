// Process entry of zenti-wl-scu.
#include "MyApp.h"

#include <wx/debug.h>
#include <wx/log.h>

#include <csignal>

wxIMPLEMENT_APP_NO_MAIN(MyApp);

int main(int argc, char** argv) {
    // A peer that closes its connection must never kill the process.
    std::signal(SIGPIPE, SIG_IGN);
    wxTheAssertHandler = nullptr;
    wxLog::SetLogLevel(wxLOG_Info);
    return wxEntry(argc, argv);
}
