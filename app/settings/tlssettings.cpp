// SPDX-License-Identifier: Apache-2.0
#include "tlssettings.h"

#include "DefaultsController.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace tlssettings {

namespace {

// Reads the TLS keys from the settings store into one structure, checks them, and stores edits
// back. Values pass through a lookup that leaves absent keys untouched, then through trimming or
// switch parsing; what is wrong is appended to the caller's list instead of stopping the read.
// Writing starts with a fresh read and compares field by field, so only changed keys reach the
// store. Changes stay in memory until the settings are saved.
const char* const kWorklist = "TLS/Worklist";
const char* const kMpps = "TLS/Mpps";
const char* const kTrusted = "TLS/TrustedCertificates";
const char* const kCertificate = "TLS/Certificate";
const char* const kPrivateKey = "TLS/PrivateKey";
const char* const kWorklistIdentity = "TLS/WorklistIdentity";
const char* const kWorklistFingerprint = "TLS/WorklistFingerprint";
const char* const kMppsIdentity = "TLS/MppsIdentity";
const char* const kMppsFingerprint = "TLS/MppsFingerprint";

// The stored value, or "" when neither file holds one. Reading an absent
// key would make its group, which the next save would write out empty.
wxString stored(const char* key) {
    DefaultsController* store = DefaultsController::Instance();
    return store->HasEntry(key) ? store->getString(key, "") : wxString();
}

std::string text(const char* key) {
    // Blanks around a path or fingerprint are dropped here, so the checks and the comparison in
    // write() see the trimmed text.
    wxString value = stored(key);
    value.Trim(true).Trim(false);
    const wxScopedCharBuffer utf8 = value.utf8_str();
    return std::string(utf8.data(), utf8.length());
}

bool readSwitch(const char* key, std::vector<std::string>* problems) {
    const wxString value = stored(key);
    // A missing or empty value is plainly off and no problem. One made only of blanks is not
    // empty: it matches no word in parseSwitch() and is reported.
    if (value.empty()) return false;
    const std::optional<bool> on = parseSwitch(value);
    if (on) return *on;
    // key + 4 skips the "TLS/" of the key, so "TLS/Mpps" is reported as "[TLS] Mpps=...". Each key
    // passed in must start with that prefix.
    problems->push_back(std::string("[TLS] ") + (key + 4) + "=" +
                        std::string(value.utf8_str()) + " is neither on nor off");
    return true;
}

void writeSwitch(const char* key, bool now, bool edited) {
    if (now != edited) DefaultsController::Instance()->setString(edited ? "on" : "off", key);
}

void writeText(const char* key, const std::string& now, const std::string& edited) {
    if (now != edited) DefaultsController::Instance()->setString(wxString::FromUTF8(edited), key);
}

}  // namespace

std::optional<bool> parseSwitch(const wxString& text) {
    // Trim() changes the string it is called on, so it works on a copy.
    const wxString word = wxString(text).Trim(true).Trim(false).Lower();
    for (const char* on : {"on", "1", "true", "yes"})
        if (word == on) return true;
    for (const char* off : {"off", "0", "false", "no"})
        if (word == off) return false;
    return std::nullopt;
}

std::string keyFileProblem(const std::string& path) {
    struct stat status {};
    // stat() follows links, so the type and mode tested below are those of the file a link leads
    // to.
    if (::stat(path.c_str(), &status) != 0)
        return "the private key file " + path + " cannot be used: " + std::strerror(errno);
    if (!S_ISREG(status.st_mode)) return "the private key file " + path + " is not a file";
    // The mask covers all rights of group and others: 0600 leaves 0 and passes, while 0640 leaves
    // 040 and is refused, with "mode 0640" in the message.
    if ((status.st_mode & 077) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(status.st_mode & 07777));
        return "the private key file " + path + " can be read or changed by others (mode " +
               mode + "); only its owner may have access to it";
    }
    return std::string();
}

// Covers the same five keys that write() can store; the identities and fingerprints are not among
// them.
TlsLocks locks() {
    const DefaultsController* store = DefaultsController::Instance();
    TlsLocks locked;
    locked.worklist = store->IsLocked(kWorklist);
    locked.mpps = store->IsLocked(kMpps);
    locked.trustedCertificates = store->IsLocked(kTrusted);
    locked.certificate = store->IsLocked(kCertificate);
    locked.privateKey = store->IsLocked(kPrivateKey);
    return locked;
}

// Problems are added to the list without clearing it, and the pointer must not be null. All fields
// are filled in even when problems are found, so the caller has to look at the list before using
// them.
TlsSettings read(std::vector<std::string>* problems) {
    TlsSettings tls;
    tls.worklist = readSwitch(kWorklist, problems);
    tls.mpps = readSwitch(kMpps, problems);
    tls.trustedCertificates = text(kTrusted);
    tls.certificate = text(kCertificate);
    tls.privateKey = text(kPrivateKey);
    tls.worklistIdentity = text(kWorklistIdentity);
    tls.worklistFingerprint = text(kWorklistFingerprint);
    tls.mppsIdentity = text(kMppsIdentity);
    tls.mppsFingerprint = text(kMppsFingerprint);

    // Needed as soon as either connection uses TLS. The checks below run even with both switches
    // off, so a bad path shows up before TLS is turned on.
    if ((tls.worklist || tls.mpps) && tls.trustedCertificates.empty())
        problems->push_back(
            "[TLS] TrustedCertificates is not set: no provider's certificate can be verified");
    struct stat status {};
    // Only tests that the path can be reached, since it may be a file or a directory; the contents
    // are not looked at.
    if (!tls.trustedCertificates.empty() && ::stat(tls.trustedCertificates.c_str(), &status) != 0)
        problems->push_back("the trusted certificates " + tls.trustedCertificates +
                            " cannot be used: " + std::strerror(errno));
    if (!tls.certificate.empty() && ::stat(tls.certificate.c_str(), &status) != 0)
        problems->push_back("the certificate " + tls.certificate +
                            " cannot be used: " + std::strerror(errno));
    // True when exactly one of the two is empty; both set or both empty is accepted.
    if (tls.certificate.empty() != tls.privateKey.empty())
        problems->push_back(
            "[TLS] Certificate and PrivateKey go together: one of them is not set");
    if (!tls.privateKey.empty()) {
        const std::string problem = keyFileProblem(tls.privateKey);
        if (!problem.empty()) problems->push_back(problem);
    }
    return tls;
}

void write(const TlsSettings& edited) {
    // Only the current values are wanted for the comparison, so the problems found on the way are
    // dropped. The identities and fingerprints in edited are not stored.
    std::vector<std::string> ignored;
    const TlsSettings now = read(&ignored);
    writeSwitch(kWorklist, now.worklist, edited.worklist);
    writeSwitch(kMpps, now.mpps, edited.mpps);
    writeText(kTrusted, now.trustedCertificates, edited.trustedCertificates);
    writeText(kCertificate, now.certificate, edited.certificate);
    writeText(kPrivateKey, now.privateKey, edited.privateKey);
}

}  // namespace tlssettings
