// SPDX-License-Identifier: Apache-2.0
// Transport security as the settings describe it: the group [TLS] of the
// per-user file, over the system-wide one where a site presets it. Read
// and checked here; the network client gets the result.
#pragma once

#include <wx/string.h>

#include <optional>
#include <string>
#include <vector>

namespace tlssettings {

struct TlsSettings {
    bool worklist = false;            // key Worklist: TLS to the worklist provider
    bool mpps = false;                // key Mpps: TLS to the MPPS provider
    std::string trustedCertificates;  // key TrustedCertificates: a PEM file or a directory
    std::string certificate;          // key Certificate: this station's (PEM), or none
    std::string privateKey;           // key PrivateKey: its key (PEM), or none
    // Per provider, optionally: the host name or IP address its certificate
    // must name (keys WorklistIdentity, MppsIdentity), and the SHA-256
    // fingerprint its certificate must have (WorklistFingerprint,
    // MppsFingerprint). Set in the settings file only.
    std::string worklistIdentity;
    std::string worklistFingerprint;
    std::string mppsIdentity;
    std::string mppsFingerprint;
};

// Which of the keys the system-wide file locks (DefaultsController::IsLocked).
struct TlsLocks {
    bool worklist = false;
    bool mpps = false;
    bool trustedCertificates = false;
    bool certificate = false;
    bool privateKey = false;
};
TlsLocks locks();

// "on" or "off", and as well "1"/"0", "true"/"false", "yes"/"no", in any
// case and with blanks around; nothing for any other text.
std::optional<bool> parseSwitch(const wxString& text);

// Why the private key file at path must not be used ("" when it may): it
// must be a regular file (a link to one counts) that nobody but its owner
// may read or write.
std::string keyFileProblem(const std::string& path);

// Reads the group from the settings store. What cannot be used is said in
// *problems, one sentence each; while there is one, no command may use
// TLS or fall back to a connection without it. A switch that is neither
// on nor off counts as on, so that a mistyped "on" never sends in clear.
TlsSettings read(std::vector<std::string>* problems);

// Stores in memory what the preferences window shows (settings::save()
// writes it). A key is written only where the value differs from what
// read() gives now, so that confirming the window unchanged leaves the
// file as it was, and a value the site presets stays preset until the
// operator changes it.
void write(const TlsSettings& edited);

}  // namespace tlssettings
