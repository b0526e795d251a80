// SPDX-License-Identifier: Apache-2.0
#include "PreferencesBase.h"

#include "accessiblename.h"

#include <wx/intl.h>
#include <wx/sizer.h>

#include <algorithm>
#include <initializer_list>

namespace {

// The TLS fields leave room for the buttons beside them within the
// window's width.
constexpr int kFileFieldWidth = 200;

wxStaticText* makeLabel(wxWindow* parent, const wxString& text) {
    auto* label = new wxStaticText(parent, wxID_ANY, text);
    label->Wrap(-1);
    return label;
}

}  // namespace

PreferencesBase::PreferencesBase(wxWindow* parent, wxWindowID id,
                                 const wxString& title, const wxPoint& pos,
                                 const wxSize& size, long style)
    : wxFrame(parent, id, title, pos, size, style) {
    auto* column = new wxBoxSizer(wxVERTICAL);

    m_checkSopiudByScu = new wxCheckBox(
        this, wxID_ANY, _("Create SOP Instance UID in SCU for N-CREATE"));
    m_checkSopiudByScu->SetToolTip(_("(0002,0003) MediaStorageSOPInstanceUID"));
    column->Add(m_checkSopiudByScu, 0, wxALL, 5);

    auto* fields = new wxFlexGridSizer(0, 2, 0, 0);
    fields->SetFlexibleDirection(wxBOTH);
    fields->SetNonFlexibleGrowMode(wxFLEX_GROWMODE_SPECIFIED);
    fields->SetMinSize(wxSize(300, -1));

    // Each label is made before its field, though shown after it, and tied
    // to it: a screen reader names a field by the label tied to it, and
    // guesses from the order of the controls where none is.
    const wxString physicianTip = _("(0008,1050) PerformingPhysicianName");
    m_labelPhysicianName = makeLabel(this, _("Physician Name"));
    m_labelPhysicianName->SetToolTip(physicianTip);
    m_textPhysicianName = new wxTextCtrl(this, wxID_ANY, wxEmptyString);
    m_textPhysicianName->SetMinSize(wxSize(300, -1));
    m_textPhysicianName->SetToolTip(physicianTip);
    fields->Add(m_textPhysicianName, 0, wxALL, 5);
    fields->Add(m_labelPhysicianName, 0, wxALL, 5);

    m_labelOperatorName = makeLabel(this, _("Operator Name"));
    m_textOperatorName = new wxTextCtrl(this, wxID_ANY, wxEmptyString);
    m_textOperatorName->SetToolTip(_("(0008,1070) OperatorsName"));
    fields->Add(m_textOperatorName, 0, wxALL | wxEXPAND, 5);
    fields->Add(m_labelOperatorName, 0, wxALL, 5);

    m_labelProtocolName = makeLabel(this, _("Protocol"));
    m_textProtocolName = new wxTextCtrl(this, wxID_ANY, wxEmptyString);
    m_textProtocolName->SetToolTip(_("(0018,1030) ProtocolName"));
    fields->Add(m_textProtocolName, 0, wxALL | wxEXPAND, 5);
    fields->Add(m_labelProtocolName, 0, wxALL, 5);
    tieLabel(*m_labelPhysicianName, *m_textPhysicianName);
    tieLabel(*m_labelOperatorName, *m_textOperatorName);
    tieLabel(*m_labelProtocolName, *m_textProtocolName);

    column->Add(fields, 0, wxEXPAND, 5);

    auto* tlsBox = new wxStaticBoxSizer(wxVERTICAL, this, _("TLS"));
    wxWindow* tls = tlsBox->GetStaticBox();
    m_checkTlsWorklist = new wxCheckBox(tls, wxID_ANY, _("TLS to the worklist provider"));
    tlsBox->Add(m_checkTlsWorklist, 0, wxALL, 5);
    m_checkTlsMpps = new wxCheckBox(tls, wxID_ANY, _("TLS to the MPPS provider"));
    tlsBox->Add(m_checkTlsMpps, 0, wxALL, 5);
    // Each field, the buttons that choose its file in a dialog, its label;
    // made label, field, buttons: the label names the field, and Tab
    // reaches the buttons after the field they fill in.
    auto* files = new wxFlexGridSizer(0, 3, 0, 0);
    files->AddGrowableCol(0);
    struct Browse {
        wxButton** button;
        wxString text;
        wxString tip;
    };
    const auto addFile = [&](wxTextCtrl*& field, std::initializer_list<Browse> browse,
                             const wxString& label, const wxString& tip) {
        wxStaticText* const name = makeLabel(tls, label);
        field = new wxTextCtrl(tls, wxID_ANY, wxEmptyString);
        field->SetMinSize(wxSize(kFileFieldWidth, -1));
        field->SetToolTip(tip);
        tieLabel(*name, *field);
        files->Add(field, 0, wxALL | wxEXPAND, 5);
        auto* row = new wxBoxSizer(wxHORIZONTAL);
        for (const Browse& b : browse) {
            *b.button = new wxButton(tls, wxID_ANY, b.text, wxDefaultPosition, wxDefaultSize,
                                     wxBU_EXACTFIT);
            (*b.button)->SetToolTip(b.tip);
            row->Add(*b.button, 0, wxTOP | wxBOTTOM | wxRIGHT, 5);
        }
        files->Add(row, 0, wxALIGN_CENTER_VERTICAL);
        files->Add(name, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    };
    // Trusted certificates are one PEM file or a directory of them: a
    // button for each kind of choice.
    addFile(m_textTrustedCertificates,
            {{&m_buttonTrustedFile, _("File..."), _("Choose a PEM file of trusted certificates")},
             {&m_buttonTrustedDirectory, _("Folder..."),
              _("Choose a directory of PEM files of trusted certificates")}},
            _("Trusted Certificates"),
            _("PEM file or directory of the certificates that providers' certificates are verified against"));
    addFile(m_textCertificate,
            {{&m_buttonCertificate, _("File..."),
              _("Choose the PEM file of this station's certificate")}},
            _("Certificate"),
            _("PEM file of this station's certificate, for providers that ask for one"));
    addFile(m_textPrivateKey,
            {{&m_buttonPrivateKey, _("File..."),
              _("Choose the PEM file of this station's private key")}},
            _("Private Key"),
            _("PEM file of this station's private key; only its owner may read it"));
    tlsBox->Add(files, 0, wxEXPAND, 0);
    column->Add(tlsBox, 1, wxALL | wxEXPAND, 5);

    // Why OK did not save, or what the operator should know about the
    // values shown (placeholder names); empty and hidden otherwise.
    m_textNotice = new wxStaticText(this, wxID_ANY, wxEmptyString);
    column->Add(m_textNotice, 0, wxALL | wxEXPAND, 5);
    m_textNotice->Hide();

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    m_buttonCancel = new wxButton(this, wxID_CANCEL, _("Cancel"));
    buttons->Add(m_buttonCancel, 0, wxALL, 5);
    m_buttonClose = new wxButton(this, wxID_CLOSE, _("Close"));
    buttons->Add(m_buttonClose, 0, wxALL, 5);
    m_buttonOk = new wxButton(this, wxID_OK, _("OK"));
    buttons->Add(m_buttonOk, 0, wxALL, 5);
    column->Add(buttons, 0, wxEXPAND, 5);
    // The buttons beside the fields are as high as the others: narrow,
    // not small.
    for (wxButton* button : browseButtons())
        button->SetMinSize(wxSize(-1, m_buttonOk->GetBestSize().GetHeight()));

    SetSizer(column);
    // The TLS section needs more height than the four defaults had; the
    // width stays, and no control is cut off.
    // Sized by its client area: the frame that a window manager draws
    // around it may be thicker than the toolkit guessed, and must not take
    // the difference from the controls.
    const wxSize fitted = GetSizer()->ComputeFittingClientSize(this);
    const wxSize client = GetClientSize();
    SetClientSize(wxSize(std::max(client.GetWidth(), fitted.GetWidth()),
                         std::max(client.GetHeight(), fitted.GetHeight())));
    Layout();
    Centre(wxBOTH);

    for (wxButton* button : {m_buttonCancel, m_buttonClose, m_buttonOk})
        button->Bind(wxEVT_BUTTON, &PreferencesBase::OnButtonClick, this);
    for (wxButton* button : browseButtons())
        button->Bind(wxEVT_BUTTON, &PreferencesBase::OnBrowse, this);
}

PreferencesBase::~PreferencesBase() {
    for (wxButton* button : {m_buttonCancel, m_buttonClose, m_buttonOk})
        button->Unbind(wxEVT_BUTTON, &PreferencesBase::OnButtonClick, this);
    for (wxButton* button : browseButtons())
        button->Unbind(wxEVT_BUTTON, &PreferencesBase::OnBrowse, this);
}

std::array<wxButton*, 4> PreferencesBase::browseButtons() const {
    return {m_buttonTrustedFile, m_buttonTrustedDirectory, m_buttonCertificate,
            m_buttonPrivateKey};
}
