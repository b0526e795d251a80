// SPDX-License-Identifier: Apache-2.0
// The operator's MPPS defaults as the rest of the program sees them: each
// setting declared once, with its key in the settings file and the value
// every reader gets while the file has none.
#pragma once

#include <wx/string.h>

namespace settings {

struct Flag {
    const char* key;
    bool fallback;
};

struct Text {
    const char* key;
    const char* fallback;
};

// True: this program generates the SOP Instance UID of a new MPPS
// instance; false: the MPPS provider does.
extern const Flag sopInstanceUidByScu;
// The names and protocol written into the performed series of an MPPS.
extern const Text performingPhysicianName;
extern const Text operatorsName;
extern const Text protocolName;

// What the operator should know about the names the MPPS messages carry:
// those not set (sent empty) and those that still hold a placeholder that
// earlier versions stored ("Op.Name", "Phys.Name", "PROTOCOL UNDEFINED"; a
// stored value is kept and sent). Empty when every name is a real one.
wxString placeholderNotice(const wxString& physician, const wxString& operators,
                           const wxString& protocol);
// The same for the values stored now.
wxString placeholderNotice();
// The same in a few words for the status bar, where it stays while it
// holds: "MPPS names not set: Help > Preferences".
wxString placeholderSummary();

// The peers that last answered a command, in a group of their own; the
// fallbacks are the main window's defaults. A system-wide file can preset
// them for a site.
extern const Text worklistAeTitle;
extern const Text worklistHost;
extern const Text worklistPort;
extern const Text mppsAeTitle;
extern const Text mppsHost;
extern const Text mppsPort;
extern const Text callingAeTitle;

// The main window's position and size as the operator left them: "x y
// width height" in pixels; empty while the window was never moved or
// resized.
extern const Text windowGeometry;

// How the log file rolls over: its size in bytes and the number of older
// files kept (empty: the program's defaults).
extern const Text logFileSize;
extern const Text logKeptFiles;

// Whether the per-user or the system-wide file holds a value for it.
bool isStored(const Text& setting);

// Whether the system-wide file locks it: it keeps the site's value.
bool isLocked(const Flag& setting);
bool isLocked(const Text& setting);

bool read(const Flag& setting);
wxString read(const Text& setting);

// Changes the value in memory; save() writes it.
void write(const Flag& setting, bool value);
void write(const Text& setting, const wxString& value);

// Writes what changed since the last save to the per-user file. False when
// the file could not be written; the reason has been logged.
bool save();

}  // namespace settings
