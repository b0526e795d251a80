// SPDX-License-Identifier: Apache-2.0
// The preferences window: edits the four MPPS defaults and the transport
// security of the settings store. Modeless and parentless, so it can stay open (and keep the
// program running) after the main window has gone.
#pragma once

#include "PreferencesBase.h"

class Preferences : public PreferencesBase {
public:
    explicit Preferences(wxWindow* parent);

    // Public so that the window can be driven without a mouse.
    void OnButtonClick(wxCommandEvent& event) override;
    // A file (or directory) dialog that starts where the field points; what
    // the operator chooses replaces the field's text.
    void OnBrowse(wxCommandEvent& event) override;

    // Controls, for the code that drives the window from outside.
    wxCheckBox* checkSopiudByScu() const { return m_checkSopiudByScu; }
    wxTextCtrl* textPhysicianName() const { return m_textPhysicianName; }
    wxTextCtrl* textOperatorName() const { return m_textOperatorName; }
    wxTextCtrl* textProtocolName() const { return m_textProtocolName; }
    wxCheckBox* checkTlsWorklist() const { return m_checkTlsWorklist; }
    wxCheckBox* checkTlsMpps() const { return m_checkTlsMpps; }
    wxTextCtrl* textTrustedCertificates() const { return m_textTrustedCertificates; }
    wxTextCtrl* textCertificate() const { return m_textCertificate; }
    wxTextCtrl* textPrivateKey() const { return m_textPrivateKey; }
    wxButton* buttonTrustedFile() const { return m_buttonTrustedFile; }
    wxButton* buttonTrustedDirectory() const { return m_buttonTrustedDirectory; }
    wxButton* buttonCertificate() const { return m_buttonCertificate; }
    wxButton* buttonPrivateKey() const { return m_buttonPrivateKey; }
    wxStaticText* labelPhysicianName() const { return m_labelPhysicianName; }
    wxStaticText* labelOperatorName() const { return m_labelOperatorName; }
    wxStaticText* labelProtocolName() const { return m_labelProtocolName; }
    wxButton* buttonCancel() const { return m_buttonCancel; }
    wxButton* buttonClose() const { return m_buttonClose; }
    wxButton* buttonOk() const { return m_buttonOk; }
    wxStaticText* textNotice() const { return m_textNotice; }

    // Why OK and Close cannot save what the window shows; empty when they
    // can.
    wxString refusal() const;

private:
    // Shows the text above the buttons (hides the line when it is empty).
    void showNotice(const wxString& text);
};
