// SPDX-License-Identifier: Apache-2.0
#include "DefaultsController.h"

#include "atomicfile.h"
#include "settingstext.h"

#include <wx/filename.h>
#include <wx/stdpaths.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/mstream.h>

namespace {

const wxChar* const kLocalFile = wxT(".zenti-wl-scu/zenti-wl.conf");
constexpr long kStyle = wxCONFIG_USE_LOCAL_FILE | wxCONFIG_USE_GLOBAL_FILE;

}  // namespace

DefaultsController* DefaultsController::m_pInstance = nullptr;
wxString DefaultsController::m_systemWideFile;

DefaultsController::DefaultsController()
    : wxFileConfig(wxT("zenti-wl-scu"), wxT("org.zenti.zenti-wl-scu"), kLocalFile,
                   m_systemWideFile, kStyle, settingstext::Conversion()) {}

void DefaultsController::SetSystemWideFile(const wxString& path) { m_systemWideFile = path; }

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
    return settingstext::readText(*this, key, wxString(defaultValue, wxConvLibc));
}

wxString DefaultsController::SystemWideFile() {
    return m_systemWideFile.empty() ? wxFileConfig::GetGlobalFileName(wxT("zenti-wl-scu"))
                                    : m_systemWideFile;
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

bool DefaultsController::Flush(bool) {
    if (!m_unsaved) return true;
    // The toolkit's own flush removes the old file before it renames the
    // new one into place, without forcing either to the disk, and replaces
    // a symbolic link by a file; so the text is taken from it and written
    // here. Taking it also clears the toolkit's flag, so that its
    // destructor does not write the file its own way afterwards.
    wxMemoryOutputStream text;
    if (!Save(text, settingstext::Conversion())) return false;
    const wxStreamBuffer* buffer = text.GetOutputStreamBuffer();
    const std::string bytes(static_cast<const char*>(buffer->GetBufferStart()),
                            buffer->GetIntPosition());

    // Where the toolkit puts a relative local file name (without the
    // sub-directory style).
    wxFileName file(kLocalFile);
    file.MakeAbsolute(wxStandardPaths::Get().GetUserConfigDir());
    const wxString path = file.GetFullPath();
    const std::string error = atomicfile::replacePrivate(std::string(path.fn_str()), bytes);
    if (!error.empty()) {
        wxLogError(_("Cannot save the settings in %s: %s"), path, wxString::FromUTF8(error));
        return false;
    }
    m_unsaved = false;
    return true;
}

bool DefaultsController::changed(bool done) {
    if (done) m_unsaved = true;
    return done;
}

bool DefaultsController::DoWriteString(const wxString& key, const wxString& value) {
    return changed(wxFileConfig::DoWriteString(key, value));
}

bool DefaultsController::DoWriteLong(const wxString& key, long value) {
    return changed(wxFileConfig::DoWriteLong(key, value));
}

bool DefaultsController::DeleteEntry(const wxString& key, bool deleteGroupIfEmpty) {
    return changed(wxFileConfig::DeleteEntry(key, deleteGroupIfEmpty));
}

bool DefaultsController::DeleteGroup(const wxString& key) {
    return changed(wxFileConfig::DeleteGroup(key));
}

bool DefaultsController::RenameEntry(const wxString& oldName, const wxString& newName) {
    return changed(wxFileConfig::RenameEntry(oldName, newName));
}

bool DefaultsController::RenameGroup(const wxString& oldName, const wxString& newName) {
    return changed(wxFileConfig::RenameGroup(oldName, newName));
}
