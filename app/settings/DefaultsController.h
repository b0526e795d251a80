// SPDX-License-Identifier: Apache-2.0
// The settings store: the operator's MPPS defaults in a per-user file.
#pragma once

#include <wx/fileconf.h>

#include <memory>
#include <vector>

class DefaultsController : public wxFileConfig {
public:
    static DefaultsController* Instance();
    // Flushes and forgets the instance; the next Instance() reads the file
    // again. For test harnesses that run many cases in one process.
    static void ResetInstance();
    // The system-wide file that later instances read (empty: the toolkit's
    // /etc/zenti-wl-scu.conf). Test harnesses point it into their own
    // directory, so that no test writes /etc.
    static void SetSystemWideFile(const wxString& path);
    // The system-wide file as later instances read it.
    static wxString SystemWideFile();

    // Whether the system-wide file locks the key ("TLS/Worklist"): its
    // value is the site's (or, when the site sets none, the default) and
    // neither the user's file nor a write changes it. The site lists the
    // keys it locks in its group [Locked], one entry per group naming its
    // keys: "TLS=Worklist, TrustedCertificates".
    bool IsLocked(const wxString& key) const;

    bool HasEntry(const wxString& key) const override;

    bool getBool(const wxString& key, bool defaultValue);
    int getInt(const wxString& key, int defaultValue);
    wxString getString(const wxString& key, const char* defaultValue);

    void setBool(bool value, const wxString& key);
    void setInt(int value, const wxString& key);
    void setString(const wxString& value, const wxString& key);

    // Writes the per-user file when something changed since the last
    // flush, replacing it as a whole (see atomicfile.h): a crash leaves the
    // old file or the new one. A path that cannot take the file is reported
    // through the toolkit's log and left as it was; the values stay in
    // memory and the next flush tries again.
    bool Flush(bool currentOnly = false) override;

    bool DeleteEntry(const wxString& key, bool deleteGroupIfEmpty = true) override;
    bool DeleteGroup(const wxString& key) override;
    bool RenameEntry(const wxString& oldName, const wxString& newName) override;
    bool RenameGroup(const wxString& oldName, const wxString& newName) override;

    ~DefaultsController() override;

protected:
    bool DoReadString(const wxString& key, wxString* value) const override;
    bool DoReadLong(const wxString& key, long* value) const override;
    bool DoWriteString(const wxString& key, const wxString& value) override;
    bool DoWriteLong(const wxString& key, long value) override;

private:
    DefaultsController();
    // Reads the site's locks and tells, on the error stream (and so in the
    // log), each locked key for which the user's file holds a value.
    void readLocks();
    // The key as "Group/Key", whatever the current path.
    wxString absoluteKey(const wxString& key) const;
    // Marks the in-memory values as not yet saved.
    bool changed(bool done);

    static DefaultsController* m_pInstance;
    static wxString m_systemWideFile;
    // The toolkit's own flag of unsaved changes is its private business;
    // this store writes the file itself and keeps its own.
    bool m_unsaved = false;
    // The system-wide file alone, and the keys it locks.
    std::unique_ptr<wxFileConfig> m_site;
    std::vector<wxString> m_locked;
};
