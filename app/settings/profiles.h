// SPDX-License-Identifier: Apache-2.0
// Named peer profiles: the worklist and MPPS peers and the calling AE
// title kept under a name, so that a site with a test and a production
// provider, or one per department, switches between them in one step.
//
// The peers that start-up shows stay those of the [Peers] group (the last
// ones that answered, or the last profile chosen): choosing a profile
// writes its values there, and a file without profiles works as before.
// Profiles are kept in groups [Profiles/<name>] of the user's settings
// file; the system-wide file may preset some, and its [Peers] values are
// listed as a profile of their own. Those of the system-wide file cannot be
// changed, renamed or removed from here.
#pragma once

#include <wx/string.h>

#include <optional>
#include <vector>

namespace profiles {

struct PeerValues {
    wxString worklistAeTitle;
    wxString worklistHost;
    wxString worklistPort;
    wxString mppsAeTitle;
    wxString mppsHost;
    wxString mppsPort;
    wxString callingAeTitle;

    bool operator==(const PeerValues& other) const;
    bool operator!=(const PeerValues& other) const { return !(*this == other); }
};

struct Profile {
    wxString name;
    PeerValues peers;
    bool readOnly = false;
};

// The [Peers] values, as start-up shows them; always listed first.
extern const wxString kLastUsed;
// The [Peers] values of the system-wide file alone; listed when that file
// holds any.
extern const wxString kSitePreset;

PeerValues lastUsed();

// kLastUsed, kSitePreset (if any), then the named ones sorted by name.
std::vector<Profile> all();

// The profile last chosen or saved, while the [Peers] values still are
// its values; otherwise kLastUsed (a command since reached other peers).
wxString active();

// Why name cannot be given to the current peers, or an empty text when it
// can. Leading and trailing blanks are not part of a name. A name of the
// user's own profiles may be given again, in any letter case: that profile
// then takes the new values and keeps its name.
wxString refusal(const wxString& name);

// Keeps the values under the (trimmed) name and makes it the active
// profile. False when refusal() objects, or the file could not be written
// (the reason has been logged).
bool saveAs(const wxString& name, const PeerValues& peers);

// Why the user's profile `from` cannot take the name `to`, or an empty
// text when it can. The name follows the rules of refusal(); it may not be
// that of another listed profile, in any letter case (the settings file
// does not tell such names apart), nor can a profile of the site's, "Last
// used" or "Site preset" be renamed. A change of letter case alone is a
// rename.
wxString renameRefusal(const wxString& from, const wxString& to);

// Gives the user's profile `from` the (trimmed) name `to`; its values and
// any keys the file holds beside them stay as they were, and if it was the
// active profile it stays so under its new name. False when renameRefusal()
// objects, or the file could not be written (the reason has been logged).
bool rename(const wxString& from, const wxString& to);

// Removes one of the user's profiles; kLastUsed becomes the active one if
// it was. False when there is no such profile of the user's.
bool remove(const wxString& name);

// The values of the named profile, now the [Peers] values and the active
// profile; nothing when there is no such profile.
std::optional<PeerValues> choose(const wxString& name);

}  // namespace profiles
