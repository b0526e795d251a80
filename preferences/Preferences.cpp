// SPDX-License-Identifier: Apache-2.0
#include "Preferences.h"

#include "settings.h"
#include "tlssettings.h"

#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/sizer.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Shows the stored settings in the preferences window and writes them back when it is confirmed.
// The constructor loads the values, disables what the site locks and binds Esc. On confirmation
// refusal checks the TLS fields first; if it objects, showNotice displays the reason and the
// window stays open with nothing written. The browse buttons change only the text fields, so a
// chosen path is stored by the same confirmation and is dropped on Cancel.
std::string utf8(const wxString& text) {
    const wxScopedCharBuffer bytes = text.utf8_str();
    return std::string(bytes.data(), bytes.length());
}

// wxWidgets reads this as pairs of description and pattern split by bars, with semicolons between
// the patterns of one pair.
const char* const kCertificateFiles =
    "PEM files (*.pem;*.crt;*.cer)|*.pem;*.crt;*.cer|All files (*)|*";
const char* const kKeyFiles = "PEM files (*.pem;*.key)|*.pem;*.key|All files (*)|*";

// Opens a file dialog at the file a field names (or in its directory).
void chooseFile(wxWindow* parent, wxTextCtrl* field, const wxString& title,
                const char* wildcard) {
    // The field's text is split into directory and file name to preset the dialog. Cancelling
    // leaves the field as it was.
    const wxFileName current(field->GetValue());
    wxFileDialog dialog(parent, title, current.GetPath(), current.GetFullName(),
                        wxString::FromUTF8(wildcard), wxFD_OPEN | wxFD_FILE_MUST_EXIST);
    if (dialog.ShowModal() == wxID_OK) field->SetValue(dialog.GetPath());
}

// Opens a directory dialog at the directory a field names, or at the one
// that holds the file it names.
void chooseDirectory(wxWindow* parent, wxTextCtrl* field, const wxString& title) {
    const wxString current = field->GetValue();
    // An existing directory is used as it stands; otherwise the last part is cut off, so
    // /etc/ssl/ca.pem starts the dialog in /etc/ssl.
    const wxString start = wxFileName::DirExists(current) ? current : wxFileName(current).GetPath();
    wxDirDialog dialog(parent, title, start, wxDD_DEFAULT_STYLE | wxDD_DIR_MUST_EXIST);
    if (dialog.ShowModal() == wxID_OK) field->SetValue(dialog.GetPath());
}

}  // namespace

Preferences::Preferences(wxWindow* parent) : PreferencesBase(parent) {
    m_checkSopiudByScu->SetValue(settings::read(settings::sopInstanceUidByScu));
    m_textPhysicianName->SetValue(settings::read(settings::performingPhysicianName));
    m_textOperatorName->SetValue(settings::read(settings::operatorsName));
    m_textProtocolName->SetValue(settings::read(settings::protocolName));

    // What cannot be used is reported when a command would use it; the
    // window shows the values as they stand, presets of the site included.
    std::vector<std::string> problems;
    const tlssettings::TlsSettings tls = tlssettings::read(&problems);
    m_checkTlsWorklist->SetValue(tls.worklist);
    m_checkTlsMpps->SetValue(tls.mpps);
    m_textTrustedCertificates->SetValue(wxString::FromUTF8(tls.trustedCertificates));
    m_textCertificate->SetValue(wxString::FromUTF8(tls.certificate));
    m_textPrivateKey->SetValue(wxString::FromUTF8(tls.privateKey));

    // What the site locks is shown, and cannot be changed here.
    m_checkSopiudByScu->Enable(!settings::isLocked(settings::sopInstanceUidByScu));
    m_textPhysicianName->Enable(!settings::isLocked(settings::performingPhysicianName));
    m_textOperatorName->Enable(!settings::isLocked(settings::operatorsName));
    m_textProtocolName->Enable(!settings::isLocked(settings::protocolName));
    const tlssettings::TlsLocks locked = tlssettings::locks();
    m_checkTlsWorklist->Enable(!locked.worklist);
    m_checkTlsMpps->Enable(!locked.mpps);
    m_textTrustedCertificates->Enable(!locked.trustedCertificates);
    // The browse buttons are locked along with their field, because SetValue also works on a
    // disabled text field and a button could still change it.
    m_buttonTrustedFile->Enable(!locked.trustedCertificates);
    m_buttonTrustedDirectory->Enable(!locked.trustedCertificates);
    m_textCertificate->Enable(!locked.certificate);
    m_buttonCertificate->Enable(!locked.certificate);
    m_textPrivateKey->Enable(!locked.privateKey);
    m_buttonPrivateKey->Enable(!locked.privateKey);

    // Called for an empty notice too, since that hides the line and fits the window to its fields.
    showNotice(settings::placeholderNotice());
    // Esc is Cancel: it closes without saving.
    Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& event) {
        // The hook sees keys before the focused control does. Esc with a modifier is passed on
        // like any other key.
        if (event.GetKeyCode() == WXK_ESCAPE && event.GetModifiers() == wxMOD_NONE) {
            Close(false);
            return;
        }
        // Without Skip no other key would reach the fields, and typing would stop working.
        event.Skip();
    });
}

void Preferences::showNotice(const wxString& text) {
    m_textNotice->SetLabel(text);
    // Wrap puts line breaks into the current label, so it follows SetLabel. A client width of 500
    // wraps at 490, one of 200 at the minimum of 300.
    m_textNotice->Wrap(std::max(300, GetClientSize().GetWidth() - 10));
    // Shown or hidden before measuring, because the sizer leaves hidden controls out of its size.
    m_textNotice->Show(!text.empty());
    // The line takes room of its own: the window grows rather than cut
    // the fields above it.
    const wxSize fitted = GetSizer()->ComputeFittingClientSize(this);
    const wxSize client = GetClientSize();
    // Each dimension only grows: a client area of 400 by 300 with a fitting size of 380 by 340
    // becomes 400 by 340. A size the user has enlarged is kept.
    if (fitted.GetHeight() > client.GetHeight() || fitted.GetWidth() > client.GetWidth())
        SetClientSize(wxSize(std::max(client.GetWidth(), fitted.GetWidth()),
                             std::max(client.GetHeight(), fitted.GetHeight())));
    // Needed even when the size stays the same, as showing or hiding the line does not move the
    // other controls by itself.
    Layout();
}

wxString Preferences::refusal() const {
    // Either TLS switch is enough to require trusted certificates. A field of blanks counts as
    // empty, but whether the path exists is not checked here. An empty result means the values may
    // be saved.
    const bool tls = m_checkTlsWorklist->GetValue() || m_checkTlsMpps->GetValue();
    if (tls && m_textTrustedCertificates->GetValue().Strip(wxString::both).empty())
        return _("Not saved: TLS is switched on but no trusted certificates are given, so no "
                 "provider's certificate could be verified. Choose the Trusted Certificates, "
                 "or switch TLS off.");
    return wxString();
}

void Preferences::OnButtonClick(wxCommandEvent& event) {
    const int id = event.GetId();
    // Close saves just as OK does; any other button skips this block and closes without writing.
    if (id == wxID_CLOSE || id == wxID_OK) {
        const wxString refused = refusal();
        if (!refused.empty()) {
            showNotice(refused);
            // Puts the cursor in the field that has to be filled, as this is the only reason
            // refusal gives.
            m_textTrustedCertificates->SetFocus();
            return;
        }
        settings::write(settings::sopInstanceUidByScu, m_checkSopiudByScu->GetValue());
        settings::write(settings::performingPhysicianName, m_textPhysicianName->GetValue());
        settings::write(settings::operatorsName, m_textOperatorName->GetValue());
        settings::write(settings::protocolName, m_textProtocolName->GetValue());
        tlssettings::TlsSettings tls;
        tls.worklist = m_checkTlsWorklist->GetValue();
        tls.mpps = m_checkTlsMpps->GetValue();
        // TlsSettings holds its paths as UTF-8. This reverses the FromUTF8 calls in the
        // constructor, so a path with accented letters comes back unchanged.
        tls.trustedCertificates = utf8(m_textTrustedCertificates->GetValue());
        tls.certificate = utf8(m_textCertificate->GetValue());
        tls.privateKey = utf8(m_textPrivateKey->GetValue());
        tlssettings::write(tls);
        // Comes after all the writes, the TLS ones included, so that one save covers them
        // together.
        settings::save();
    }
    Close(false);
}

void Preferences::OnBrowse(wxCommandEvent& event) {
    // The browse buttons share this handler and are told apart by their address. Trusted
    // certificates may be a file or a directory, so two buttons fill that one field.
    const wxObject* const button = event.GetEventObject();
    if (button == m_buttonTrustedFile)
        chooseFile(this, m_textTrustedCertificates, _("Trusted Certificates"), kCertificateFiles);
    else if (button == m_buttonTrustedDirectory)
        chooseDirectory(this, m_textTrustedCertificates, _("Trusted Certificates"));
    else if (button == m_buttonCertificate)
        chooseFile(this, m_textCertificate, _("Certificate"), kCertificateFiles);
    else if (button == m_buttonPrivateKey)
        chooseFile(this, m_textPrivateKey, _("Private Key"), kKeyFiles);
}
