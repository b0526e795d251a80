// SPDX-License-Identifier: Apache-2.0
// The Help menu's commands: about box, manual, homepage and the check for a
// newer build, without the window (the window's handlers call these). What
// they hand to the desktop goes through the replaceable functions below, so
// that the window can be driven without blocking on a dialog or starting a
// viewer.
#pragma once

#include "versionfetch.h"

#include <wx/string.h>

#include <cstddef>
#include <string>

class wxWindow;

namespace zwlhelp {

// Product constants shown in the about box; the build number is also what
// the update check compares with the published one.
extern const char* const productVersion;  // "1.0.58"
constexpr long buildNumber = 20220629;

// The key of this product in the published version list.
extern const char* const productKey;  // "zenti-wl-scu-lin"

// A version document is a few hundred bytes; anything longer than this is
// not one, and is never handed to the XML parser.
constexpr size_t maxVersionDocumentSize = 64 * 1024;
// Elements nested deeper than this are not a version document either.
constexpr int maxVersionDocumentDepth = 32;

// Bounds of the update check's request: 10 s for all of it, 16 KiB of
// reply header, a version document's size of body. Tests shorten the
// deadline.
extern FetchLimits fetchLimits;

// Where the Help menu leads (build settings).
extern const char* const homepageUrl;
// The version document that "Check for updates" fetches. A variable rather
// than a constant so that the whole command can be exercised against a
// server of one's own.
extern wxString updateUrl;

// The desktop, as the commands see it. Each defaults to the toolkit's call
// of the same name.
using MessageBoxFunction = int (*)(const wxString& message,
                                   const wxString& caption, long style,
                                   wxWindow* parent);
using LaunchFunction = bool (*)(const wxString& target, int flags);
extern MessageBoxFunction messageBox;
extern LaunchFunction launchDefaultApplication;
extern LaunchFunction launchDefaultBrowser;

// The about box's message.
wxString aboutText();

// Full path of the installed manual: <resources dir>/manual.pdf.
wxString manualPath();

// Shows one of the program's informative message boxes.
void showInformation(const wxString& text);

// Asks the desktop to open the installed manual. A manual that is not
// there is not handed to the desktop.
enum class ManualOutcome { Opened, Missing, NoViewer };
ManualOutcome openManual();

// Fetches the version document at url (see fetchDocument: on a thread of
// its own, within fetchLimits, handling no window event meanwhile) and
// tells the operator in a message box whether a newer build than this one
// has been published. Failures to
// get a document are written to standard error; the outcome lets the
// caller say so where the operator looks.
enum class UpdateOutcome {
    Newer,       // message box "New version available"
    Current,     // message box "is up-to-date"
    NotListed,   // a document without this product's build number
    NoDocument,  // nothing readable came back
    BadUrl,      // the update address itself is malformed
};
UpdateOutcome checkForUpdates(const wxString& url);

// True when body is short enough and shallow enough to be given to the XML
// parser: at most maxVersionDocumentSize bytes, no element deeper than
// maxVersionDocumentDepth, and no document type declaration (which could
// build structure the text does not show).
bool isAcceptableVersionDocument(const std::string& body);

}  // namespace zwlhelp
