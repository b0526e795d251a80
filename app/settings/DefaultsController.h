// The settings store: the operator's MPPS defaults in a per-user file.
#pragma once

#include <wx/fileconf.h>

class DefaultsController : public wxFileConfig {
public:
    static DefaultsController* Instance();
    // Flushes and forgets the instance; the next Instance() reads the file
    // again. For test harnesses that run many cases in one process.
    static void ResetInstance();

    bool getBool(const wxString& key, bool defaultValue);
    int getInt(const wxString& key, int defaultValue);
    wxString getString(const wxString& key, const char* defaultValue);

    void setBool(bool value, const wxString& key);
    void setInt(int value, const wxString& key);
    void setString(const wxString& value, const wxString& key);

    ~DefaultsController() override;

private:
    DefaultsController();
    static DefaultsController* m_pInstance;
};
