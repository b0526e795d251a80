#include "DefaultsController.h"

#include <wx/convauto.h>

DefaultsController* DefaultsController::m_pInstance = nullptr;

DefaultsController::DefaultsController()
    : wxFileConfig(wxT("zenti-wl-scu"), wxT("org.zenti.zenti-wl-scu"),
                   wxT(".zenti-wl-scu/zenti-wl.conf"), wxEmptyString,
                   wxCONFIG_USE_LOCAL_FILE | wxCONFIG_USE_GLOBAL_FILE,
                   wxConvAuto()) {}

DefaultsController::~DefaultsController() { Flush(false); }

DefaultsController* DefaultsController::Instance() {
    if (m_pInstance == nullptr) m_pInstance = new DefaultsController();
    return m_pInstance;
}

void DefaultsController::ResetInstance() {
    delete m_pInstance;
    m_pInstance = nullptr;
}

bool DefaultsController::getBool(const wxString& key, bool defaultValue) {
    return ReadBool(key, defaultValue);
}

int DefaultsController::getInt(const wxString& key, int defaultValue) {
    int value = defaultValue;
    Read(key, &value, defaultValue);
    return value;
}

wxString DefaultsController::getString(const wxString& key,
                                       const char* defaultValue) {
    return Read(key, wxString(defaultValue, wxConvLibc));
}

void DefaultsController::setBool(bool value, const wxString& key) {
    Write(key, value);
}

void DefaultsController::setInt(int value, const wxString& key) {
    Write(key, value);
}

void DefaultsController::setString(const wxString& value, const wxString& key) {
    Write(key, value);
}
