// SPDX-License-Identifier: Apache-2.0
#include "Preferences.h"

#include "settings.h"

Preferences::Preferences(wxWindow* parent) : PreferencesBase(parent) {
    m_checkSopiudByScu->SetValue(settings::read(settings::sopInstanceUidByScu));
    m_textPhysicianName->SetValue(settings::read(settings::performingPhysicianName));
    m_textOperatorName->SetValue(settings::read(settings::operatorsName));
    m_textProtocolName->SetValue(settings::read(settings::protocolName));
}

void Preferences::OnButtonClick(wxCommandEvent& event) {
    const int id = event.GetId();
    if (id == wxID_CLOSE || id == wxID_OK) {
        settings::write(settings::sopInstanceUidByScu, m_checkSopiudByScu->GetValue());
        settings::write(settings::performingPhysicianName, m_textPhysicianName->GetValue());
        settings::write(settings::operatorsName, m_textOperatorName->GetValue());
        settings::write(settings::protocolName, m_textProtocolName->GetValue());
        settings::save();
    }
    Close(false);
}
