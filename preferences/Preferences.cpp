#include "Preferences.h"

#include "DefaultsController.h"

Preferences::Preferences(wxWindow* parent) : PreferencesBase(parent) {
    DefaultsController* store = DefaultsController::Instance();
    m_checkSopiudByScu->SetValue(store->getBool("SopiudByScu", false));
    m_textPhysicianName->SetValue(
        store->getString("PerformingPhysicianName", "Phys.Name"));
    m_textOperatorName->SetValue(store->getString("OperatorsName", "Op.Name"));
    m_textProtocolName->SetValue(
        store->getString("ProtocolName", "PROTOCOL UNDEFINED"));
}

void Preferences::OnButtonClick(wxCommandEvent& event) {
    const int id = event.GetId();
    if (id == wxID_CLOSE || id == wxID_OK) {
        DefaultsController* store = DefaultsController::Instance();
        store->setBool(m_checkSopiudByScu->GetValue(), "SopiudByScu");
        store->setString(m_textPhysicianName->GetValue(), "PerformingPhysicianName");
        store->setString(m_textOperatorName->GetValue(), "OperatorsName");
        store->setString(m_textProtocolName->GetValue(), "ProtocolName");
        store->Flush(false);
    }
    Close(false);
}
