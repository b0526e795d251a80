// SPDX-License-Identifier: Apache-2.0
// Layout of the preferences window: controls and sizers only. The
// behaviour lives in Preferences, which derives from it.
#pragma once

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/frame.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <array>

class PreferencesBase : public wxFrame {
protected:
    wxTextCtrl* m_textPhysicianName;
    wxStaticText* m_labelPhysicianName;
    wxTextCtrl* m_textOperatorName;
    wxStaticText* m_labelOperatorName;
    wxTextCtrl* m_textProtocolName;
    wxStaticText* m_labelProtocolName;
    wxButton* m_buttonCancel;
    wxButton* m_buttonClose;
    wxButton* m_buttonOk;
    wxCheckBox* m_checkSopiudByScu;
    wxCheckBox* m_checkTlsWorklist;
    wxCheckBox* m_checkTlsMpps;
    wxTextCtrl* m_textTrustedCertificates;
    wxTextCtrl* m_textCertificate;
    wxTextCtrl* m_textPrivateKey;
    // Beside the TLS fields: choose the file (or directory) in a dialog.
    wxButton* m_buttonTrustedFile;
    wxButton* m_buttonTrustedDirectory;
    wxButton* m_buttonCertificate;
    wxButton* m_buttonPrivateKey;
    // Above the buttons: why OK refused, or a note on the values shown.
    wxStaticText* m_textNotice;

    // Handler of all three buttons; the default lets the event pass on.
    virtual void OnButtonClick(wxCommandEvent& event) { event.Skip(); }
    // Handler of the buttons beside the TLS fields.
    virtual void OnBrowse(wxCommandEvent& event) { event.Skip(); }
    std::array<wxButton*, 4> browseButtons() const;

public:
    PreferencesBase(wxWindow* parent, wxWindowID id = wxID_ANY,
                    const wxString& title = wxEmptyString,
                    const wxPoint& pos = wxDefaultPosition,
                    const wxSize& size = wxSize(521, 311),
                    long style = wxDEFAULT_FRAME_STYLE | wxTAB_TRAVERSAL);
    ~PreferencesBase() override;
};
