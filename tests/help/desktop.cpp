// SPDX-License-Identifier: Apache-2.0
#include "desktop.h"

namespace zwltest {

namespace {

// The hooks are plain functions, so what they record lives here; only one
// FakeDesktop exists at a time.
std::vector<MessageBoxCall> g_boxes;
std::vector<LaunchCall> g_applications;
std::vector<LaunchCall> g_browsers;
// What recordApplication reports back to its caller. Browser launches ignore it, and each new
// FakeDesktop sets it to true again.
bool g_launchSucceeds = true;

int recordBox(const wxString& message, const wxString& caption, long style,
              wxWindow* parent) {
    g_boxes.push_back({message.ToStdString(), caption.ToStdString(), style, parent});
    // The caller sees wxOK whichever buttons the style asks for, and nothing blocks waiting for a
    // click.
    return wxOK;
}

bool recordApplication(const wxString& target, int flags) {
    // The call is recorded before the result is decided, so a launch that then fails still counts
    // as one entry in applications().
    g_applications.push_back({target.ToStdString(), flags});
    return g_launchSucceeds;
}

bool recordBrowser(const wxString& target, int flags) {
    g_browsers.push_back({target.ToStdString(), flags});
    return true;
}

}  // namespace

// The initializers save the current hooks before the body replaces them; the destructor needs
// those saved values to put them back.
FakeDesktop::FakeDesktop()
    : m_oldBox(zwlhelp::messageBox),
      m_oldApplication(zwlhelp::launchDefaultApplication),
      m_oldBrowser(zwlhelp::launchDefaultBrowser) {
    // The records outlive the object that caused them, so calls from an earlier FakeDesktop have
    // to be dropped here.
    g_boxes.clear();
    g_applications.clear();
    g_browsers.clear();
    g_launchSucceeds = true;
    zwlhelp::messageBox = recordBox;
    zwlhelp::launchDefaultApplication = recordApplication;
    zwlhelp::launchDefaultBrowser = recordBrowser;
}

FakeDesktop::~FakeDesktop() {
    zwlhelp::messageBox = m_oldBox;
    zwlhelp::launchDefaultApplication = m_oldApplication;
    zwlhelp::launchDefaultBrowser = m_oldBrowser;
}

void FakeDesktop::withoutViewer() { g_launchSucceeds = false; }

// These return references to the shared lists, not copies: constructing another FakeDesktop
// empties what the caller holds.
const std::vector<MessageBoxCall>& FakeDesktop::boxes() const { return g_boxes; }
const std::vector<LaunchCall>& FakeDesktop::applications() const { return g_applications; }
const std::vector<LaunchCall>& FakeDesktop::browsers() const { return g_browsers; }

std::vector<std::string> FakeDesktop::boxTexts() const {
    std::vector<std::string> texts;
    for (const auto& box : g_boxes) texts.push_back(box.message);
    return texts;
}

}  // namespace zwltest
