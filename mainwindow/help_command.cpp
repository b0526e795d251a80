// SPDX-License-Identifier: Apache-2.0
// The Help menu's commands of the main window. The work is in the help
// library; what fails is said in the status bar too.
#include "AppDelegate.h"
#include "Help.h"

#include <wx/intl.h>

void AppDelegate::OnAbout(wxCommandEvent&) {
    // The scope is held until the method returns, so it covers the whole display of the text. A
    // scope that tests false makes the command do nothing, without a message.
    const CommandGuard::Scope guarded = m_commandGuard.enter();
    if (!guarded) return;
    zwlhelp::showInformation(zwlhelp::aboutText());
}

void AppDelegate::OnHelp(wxCommandEvent&) {
    const CommandGuard::Scope guarded = m_commandGuard.enter();
    if (!guarded) return;
    // A manual that opens leaves the status bar as it was. The two failures both name the path, so
    // the operator can look for the file or open it by hand.
    switch (zwlhelp::openManual()) {
    case zwlhelp::ManualOutcome::Opened:
        break;
    case zwlhelp::ManualOutcome::Missing:
        showStatus(wxString::Format(_("Help: the manual is not installed (%s)"),
                                    zwlhelp::manualPath()));
        break;
    case zwlhelp::ManualOutcome::NoViewer:
        showStatus(wxString::Format(_("Help: no application could open the manual %s"),
                                    zwlhelp::manualPath()));
        break;
    }
}

void AppDelegate::OnVisitHomepage(wxCommandEvent&) {
    const CommandGuard::Scope guarded = m_commandGuard.enter();
    if (!guarded) return;
    zwlhelp::launchDefaultBrowser(wxString::FromUTF8(zwlhelp::homepageUrl), 0);
}

// No guard is held here because OnCheckForUpdates enters it itself. Any other identifier that
// arrives is ignored.
void AppDelegate::OnMenuSelection(wxCommandEvent& event) {
    // The range reserves two more identifiers that have no command yet.
    if (event.GetId() == ID_CHECK_UPDATES) OnCheckForUpdates(event);
}

void AppDelegate::OnCheckForUpdates(wxCommandEvent&) {
    const CommandGuard::Scope guarded = m_commandGuard.enter();
    if (!guarded) return;
    // Newer and Current leave the status bar alone. The other outcomes each get their own text,
    // which keeps a document that could not be read apart from one that was read but lists no
    // build for this program.
    switch (zwlhelp::checkForUpdates(zwlhelp::updateUrl)) {
    case zwlhelp::UpdateOutcome::Newer:
    case zwlhelp::UpdateOutcome::Current:
        break;
    case zwlhelp::UpdateOutcome::NotListed:
        showStatus(_("Check for updates: the version document names no build of this program"));
        break;
    case zwlhelp::UpdateOutcome::NoDocument:
        showStatus(wxString::Format(
            _("Check for updates: could not reach or read the version document %s"),
            zwlhelp::updateUrl));
        break;
    case zwlhelp::UpdateOutcome::BadUrl:
        showStatus(wxString::Format(_("Check for updates: the update address %s is not valid"),
                                    zwlhelp::updateUrl));
        break;
    }
}
