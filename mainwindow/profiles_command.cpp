// SPDX-License-Identifier: Apache-2.0
// The peer profiles in the window: the choice below the peer pages and its
// buttons. What a profile holds and which one is active is kept in
// profiles.h; here the fields are read and filled.
#include "AppDelegate.h"
#include "profiles.h"

#include <wx/msgdlg.h>
#include <wx/textdlg.h>

void AppDelegate::showProfiles() {
    const std::vector<profiles::Profile> listed = profiles::all();
    const wxString active = profiles::active();
    m_choiceProfile->Clear();
    for (const profiles::Profile& profile : listed) m_choiceProfile->Append(profile.name);
    m_choiceProfile->SetStringSelection(active);
    const int chosen = m_choiceProfile->GetSelection();
    // Last used, the site's preset and the site's profiles stay.
    const bool own = chosen != wxNOT_FOUND && !listed[static_cast<size_t>(chosen)].readOnly;
    m_buttonProfileRename->Enable(own);
    m_buttonProfileDelete->Enable(own);
}

bool AppDelegate::profileNameAccepted(const wxString& refusal, const wxString& caption) {
    if (refusal.empty()) return true;
    showStatus(refusal);
    wxMessageBox(refusal, caption, wxOK | wxICON_ERROR, this);
    return false;
}

void AppDelegate::OnProfileChoice(wxCommandEvent&) {
    const std::optional<profiles::PeerValues> peers =
        profiles::choose(m_choiceProfile->GetStringSelection());
    if (peers) {
        m_textWlAet->ChangeValue(peers->worklistAeTitle);
        m_textWlHost->ChangeValue(peers->worklistHost);
        m_textWlPort->ChangeValue(peers->worklistPort);
        m_textMppsAet->ChangeValue(peers->mppsAeTitle);
        m_textMppsHost->ChangeValue(peers->mppsHost);
        m_textMppsPort->ChangeValue(peers->mppsPort);
        m_textScuAet->ChangeValue(peers->callingAeTitle);
    }
    showProfiles();
}

void AppDelegate::OnProfileSave(wxCommandEvent&) {
    // Its dialog hands out events: a command or a Quit must not run
    // inside it, as for every other command.
    const CommandGuard::Scope guarded = m_commandGuard.enter();
    if (!guarded) return;
    wxTextEntryDialog dialog(this, _("Name of the profile for the peer fields as they are now:"),
                             _("Save Profile"));
    if (dialog.ShowModal() != wxID_OK) return;
    const wxString name = dialog.GetValue();
    if (!profileNameAccepted(profiles::refusal(name), _("Save Profile"))) return;
    const profiles::PeerValues peers{
        m_textWlAet->GetValue(),   m_textWlHost->GetValue(),   m_textWlPort->GetValue(),
        m_textMppsAet->GetValue(), m_textMppsHost->GetValue(), m_textMppsPort->GetValue(),
        m_textScuAet->GetValue()};
    // A file that cannot be written has been reported by the store; the
    // profile stays in memory until the next save.
    profiles::saveAs(name, peers);
    showProfiles();
}

void AppDelegate::OnProfileRename(wxCommandEvent&) {
    const CommandGuard::Scope guarded = m_commandGuard.enter();
    if (!guarded) return;
    const wxString name = m_choiceProfile->GetStringSelection();
    wxTextEntryDialog dialog(this, wxString::Format(_("New name of the profile \"%s\":"), name),
                             _("Rename Profile"), name);
    if (dialog.ShowModal() != wxID_OK) return;
    const wxString newName = dialog.GetValue();
    if (!profileNameAccepted(profiles::renameRefusal(name, newName), _("Rename Profile"))) return;
    // As for Save As, a file that cannot be written has been reported.
    profiles::rename(name, newName);
    showProfiles();
}

void AppDelegate::OnProfileDelete(wxCommandEvent&) {
    const CommandGuard::Scope guarded = m_commandGuard.enter();
    if (!guarded) return;
    const wxString name = m_choiceProfile->GetStringSelection();
    if (wxMessageBox(wxString::Format(_("Remove the profile \"%s\"?"), name), _("Delete Profile"),
                     wxYES_NO | wxNO_DEFAULT | wxICON_QUESTION, this) != wxYES)
        return;
    profiles::remove(name);
    showProfiles();
}
