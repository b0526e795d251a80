// SPDX-License-Identifier: Apache-2.0
// The update check against a server on 127.0.0.1 that answers with bytes
// the fuzzer wrote: status line, headers and body of any shape. Whatever
// comes back, the check ends, and it shows a message box exactly when it
// says it found this product's build number.
#include "Help.h"
#include "loopback.h"

#include <wx/init.h>
#include <wx/log.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

wxString* g_url = nullptr;
int g_boxes = 0;

int countBox(const wxString&, const wxString&, long, wxWindow*) {
    ++g_boxes;
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static wxInitializer toolkit;
    static wxLogNull quiet;
    zwlfuzz::silenceConsole();
    zwlfuzz::sharedPeer();
    static wxString url = wxString::Format(wxT("http://127.0.0.1:%d/version.xml"), zwlfuzz::sharedPeer().port());
    g_url = &url;
    zwlhelp::messageBox = countBox;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zwlfuzz::sharedPeer().answerWith(zwlfuzz::Bytes(reinterpret_cast<const char*>(data), size));
    g_boxes = 0;
    const zwlhelp::UpdateOutcome outcome = zwlhelp::checkForUpdates(*g_url);
    const bool found =
        outcome == zwlhelp::UpdateOutcome::Newer || outcome == zwlhelp::UpdateOutcome::Current;
    if (g_boxes != (found ? 1 : 0)) std::abort();
    return 0;
}
