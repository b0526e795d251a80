// SPDX-License-Identifier: Apache-2.0
#include "DefaultsController.h"

#include "atomicfile.h"
#include "settingstext.h"

#include <wx/filename.h>
#include <wx/stdpaths.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/mstream.h>
#include <wx/tokenzr.h>
#include <wx/wfstream.h>

#include <iostream>

namespace {

// Keeps the program's settings in a per-user file laid over a system-wide one, and lets the
// system-wide file lock keys against the user. Reads of a locked key are answered from m_site, a
// separate copy of the system-wide file, and writes to it are dropped; other keys take the
// toolkit's usual path. A successful change sets m_unsaved, and Flush then replaces the user's
// file as a whole. SetSystemWideFile has to run before the first Instance(), because the
// constructor reads that path.
const wxChar* const kLocalFile = wxT(".zenti-wl-scu/zenti-wl.conf");
constexpr long kStyle = wxCONFIG_USE_LOCAL_FILE | wxCONFIG_USE_GLOBAL_FILE;

}  // namespace

DefaultsController* DefaultsController::m_pInstance = nullptr;
wxString DefaultsController::m_systemWideFile;

DefaultsController::DefaultsController()
    : wxFileConfig(wxT("zenti-wl-scu"), wxT("org.zenti.zenti-wl-scu"), kLocalFile,
                   m_systemWideFile, kStyle, settingstext::Conversion()) {
    readLocks();
}

namespace {

// A settings file read alone (nullptr when there is none). Its broken lines
// were reported when the store read it; once is enough.
std::unique_ptr<wxFileConfig> readAlone(const wxString& path) {
    if (!wxFileName::FileExists(path)) return nullptr;
    wxLogNull quiet;
    wxFileInputStream in(path);
    if (!in.IsOk()) return nullptr;
    return std::make_unique<wxFileConfig>(in, settingstext::Conversion());
}

wxString userFile() {
    // Where the toolkit puts a relative local file name (without the
    // sub-directory style).
    wxFileName file(kLocalFile);
    // This has to name the same file the base class reads, or Flush would save where the next
    // start does not look.
    file.MakeAbsolute(wxStandardPaths::Get().GetUserConfigDir());
    return file.GetFullPath();
}

}  // namespace

void DefaultsController::readLocks() {
    m_site = readAlone(SystemWideFile());
    // Without a system-wide file m_locked stays empty, so IsLocked is false and the readers never
    // reach the null m_site.
    if (m_site == nullptr) return;
    m_site->SetPath(wxT("/Locked"));
    wxString group;
    long cookie = 0;
    for (bool more = m_site->GetFirstEntry(group, cookie); more;
         more = m_site->GetNextEntry(group, cookie)) {
        // "TLS=Worklist, TrustedCertificates" gives "TLS/Worklist" and "TLS/TrustedCertificates";
        // the strtok mode drops the empty token between comma and space.
        wxStringTokenizer keys(m_site->Read(group, wxString()), wxT(", \t"),
                               wxTOKEN_STRTOK);
        while (keys.HasMoreTokens()) m_locked.push_back(group + wxT("/") + keys.GetNextToken());
    }
    m_site->SetPath(wxT("/"));
    // The user's file is read alone because this store merges both files and cannot tell whose
    // value an entry is.
    const std::unique_ptr<wxFileConfig> user = readAlone(userFile());
    if (user == nullptr) return;
    for (const wxString& key : m_locked)
        if (user->HasEntry(wxT("/") + key))
            std::cerr << "[" << key.BeforeFirst('/').utf8_str() << "] "
                      << key.AfterFirst('/').utf8_str()
                      << " is locked by the site: the value in the user's settings is ignored\n";
}

wxString DefaultsController::absoluteKey(const wxString& key) const {
    // With the path at /TLS, "Worklist" becomes "/TLS/Worklist" and then "TLS/Worklist", the form
    // m_locked holds.
    wxString path = key.StartsWith(wxT("/")) ? key : GetPath() + wxT("/") + key;
    while (path.StartsWith(wxT("/"))) path.Remove(0, 1);
    return path;
}

bool DefaultsController::IsLocked(const wxString& key) const {
    const wxString wanted = absoluteKey(key);
    // Letter case is ignored as in the toolkit's own key lookup, so "tls/worklist" cannot get
    // round a lock on "TLS/Worklist".
    for (const wxString& locked : m_locked)
        if (locked.CmpNoCase(wanted) == 0) return true;
    return false;
}

bool DefaultsController::HasEntry(const wxString& key) const {
    // A key that is locked but not set by the site counts as missing, even when the user's file
    // has it.
    if (IsLocked(key)) return m_site->HasEntry(wxT("/") + absoluteKey(key));
    return wxFileConfig::HasEntry(key);
}

bool DefaultsController::DoReadString(const wxString& key, wxString* value) const {
    // False when the site sets no value, so the caller's default applies and not the user's value.
    if (IsLocked(key)) return m_site->Read(wxT("/") + absoluteKey(key), value);
    return wxFileConfig::DoReadString(key, value);
}

// The toolkit reads bool and int values through this method too, so the lock covers getBool and
// getInt.
bool DefaultsController::DoReadLong(const wxString& key, long* value) const {
    if (IsLocked(key)) return m_site->Read(wxT("/") + absoluteKey(key), value);
    return wxFileConfig::DoReadLong(key, value);
}

void DefaultsController::SetSystemWideFile(const wxString& path) { m_systemWideFile = path; }

// Saves here because the base destructor can no longer reach this class's Flush.
DefaultsController::~DefaultsController() { Flush(false); }

DefaultsController* DefaultsController::Instance() {
    if (m_pInstance == nullptr) m_pInstance = new DefaultsController();
    return m_pInstance;
}

// Pointers obtained from Instance() earlier are dangling after this.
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

// The toolkit stores a bool as 1 or 0 through DoWriteLong, where the lock and the unsaved mark are
// handled.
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
    // The stream position is the length of the text; the buffer behind it can be larger.
    const std::string bytes(static_cast<const char*>(buffer->GetBufferStart()),
                            buffer->GetIntPosition());

    const wxString path = userFile();
    const std::string error = atomicfile::replacePrivate(std::string(path.fn_str()), bytes);
    // m_unsaved stays true on failure, so the next Flush builds the text again.
    if (!error.empty()) {
        wxLogError(_("Cannot save the settings in %s: %s"), path, wxString::FromUTF8(error));
        return false;
    }
    m_unsaved = false;
    return true;
}

// A failed change leaves the mark as it was, so earlier unsaved changes still count.
bool DefaultsController::changed(bool done) {
    if (done) m_unsaved = true;
    return done;
}

// A locked key keeps the site's value: what is written to it is dropped.
bool DefaultsController::DoWriteString(const wxString& key, const wxString& value) {
    // Reports success without setting m_unsaved, so a dropped write causes no save.
    if (IsLocked(key)) return true;
    return changed(wxFileConfig::DoWriteString(key, value));
}

bool DefaultsController::DoWriteLong(const wxString& key, long value) {
    if (IsLocked(key)) return true;
    return changed(wxFileConfig::DoWriteLong(key, value));
}

// Has no lock test: a locked key is read from m_site, which this does not touch.
bool DefaultsController::DeleteEntry(const wxString& key, bool deleteGroupIfEmpty) {
    return changed(wxFileConfig::DeleteEntry(key, deleteGroupIfEmpty));
}

bool DefaultsController::DeleteGroup(const wxString& key) {
    return changed(wxFileConfig::DeleteGroup(key));
}

bool DefaultsController::RenameEntry(const wxString& oldName, const wxString& newName) {
    return changed(wxFileConfig::RenameEntry(oldName, newName));
}

// The toolkit looks up both names in the current group, which is why profiles::rename sets the
// path first.
bool DefaultsController::RenameGroup(const wxString& oldName, const wxString& newName) {
    return changed(wxFileConfig::RenameGroup(oldName, newName));
}
