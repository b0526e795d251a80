// SPDX-License-Identifier: Apache-2.0
#include "profiles.h"

#include "DefaultsController.h"
#include "settings.h"
#include "settingstext.h"

#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/wfstream.h>

#include <algorithm>
#include <memory>

namespace profiles {

const wxString kLastUsed = wxT("Last used");
const wxString kSitePreset = wxT("Site preset");

namespace {

const wxString kPeersGroup = wxT("Peers");
const wxString kProfilesGroup = wxT("Profiles");
// In the [Peers] group, beside the values it names.
const wxString kActiveKey = wxT("Peers/Profile");
constexpr size_t kLongestName = 64;

struct Field {
    const settings::Text& setting;
    wxString PeerValues::*value;
};

// The [Peers] keys name the same values in a profile's group.
const Field kFields[] = {
    {settings::worklistAeTitle, &PeerValues::worklistAeTitle},
    {settings::worklistHost, &PeerValues::worklistHost},
    {settings::worklistPort, &PeerValues::worklistPort},
    {settings::mppsAeTitle, &PeerValues::mppsAeTitle},
    {settings::mppsHost, &PeerValues::mppsHost},
    {settings::mppsPort, &PeerValues::mppsPort},
    {settings::callingAeTitle, &PeerValues::callingAeTitle},
};

wxString keyIn(const wxString& group, const Field& field) {
    return group + wxT('/') + wxString(field.setting.key).AfterLast(wxT('/'));
}

wxString profileGroup(const wxString& name) { return kProfilesGroup + wxT('/') + name; }

DefaultsController& store() { return *DefaultsController::Instance(); }

// Asking first: reading a missing key would make its group in memory, and
// the next save would write it out.
PeerValues readValues(const wxConfigBase& config, const wxString& group) {
    PeerValues peers;
    for (const Field& field : kFields) {
        const wxString key = keyIn(group, field);
        const wxString fallback(field.setting.fallback, wxConvLibc);
        peers.*field.value =
            config.HasEntry(key) ? settingstext::readText(config, key, fallback) : fallback;
    }
    return peers;
}

void writeValues(const wxString& group, const PeerValues& peers) {
    for (const Field& field : kFields) store().setString(peers.*field.value, keyIn(group, field));
}

bool holdsAny(const wxConfigBase& config, const wxString& group) {
    return std::any_of(std::begin(kFields), std::end(kFields),
                       [&](const Field& field) { return config.HasEntry(keyIn(group, field)); });
}

std::vector<wxString> profileNames(wxConfigBase& config) {
    std::vector<wxString> names;
    if (!config.HasGroup(kProfilesGroup)) return names;
    const wxString path = config.GetPath();
    config.SetPath(wxT('/') + kProfilesGroup);
    wxString name;
    long cookie = 0;
    for (bool more = config.GetFirstGroup(name, cookie); more;
         more = config.GetNextGroup(name, cookie))
        // A name that is not UTF-8 could not be chosen again by its text.
        if (!settingstext::holdsInvalidBytes(name)) names.push_back(name);
    config.SetPath(path);
    return names;
}

// The system-wide file alone; the store reads it merged with the user's.
std::unique_ptr<wxFileConfig> siteFile() {
    const wxString path = DefaultsController::SystemWideFile();
    if (!wxFileName::FileExists(path)) return nullptr;
    // The store reported the file's broken lines when it read them; once
    // is enough.
    wxLogNull quiet;
    wxFileInputStream in(path);
    if (!in.IsOk()) return nullptr;
    return std::make_unique<wxFileConfig>(in, settingstext::Conversion());
}

bool isReserved(const wxString& name) {
    return name.CmpNoCase(kLastUsed) == 0 || name.CmpNoCase(kSitePreset) == 0;
}

const Profile* find(const std::vector<Profile>& list, const wxString& name) {
    const auto it = std::find_if(list.begin(), list.end(),
                                 [&](const Profile& p) { return p.name == name; });
    return it == list.end() ? nullptr : &*it;
}
// The pointer points into the list: a temporary one would leave it dangling.
const Profile* find(std::vector<Profile>&&, const wxString&) = delete;

// The profile whose group a name would land in: the settings file tells
// group names apart only beyond their letter case.
const Profile* sameGroup(const std::vector<Profile>& list, const wxString& name) {
    const auto it = std::find_if(list.begin(), list.end(),
                                 [&](const Profile& p) { return p.name.CmpNoCase(name) == 0; });
    return it == list.end() ? nullptr : &*it;
}
const Profile* sameGroup(std::vector<Profile>&&, const wxString&) = delete;

wxString storedActive() {
    return store().HasEntry(kActiveKey) ? settingstext::readText(store(), kActiveKey, wxString())
                                        : wxString();
}

wxString trimmed(const wxString& name) { return wxString(name).Trim(true).Trim(false); }

// What no profile may be called, whichever profiles exist.
wxString nameRefusal(const wxString& name) {
    if (name.empty()) return _("A profile needs a name");
    if (name.length() > kLongestName)
        return wxString::Format(_("A profile name has at most %d characters"),
                                static_cast<int>(kLongestName));
    // The settings file's group names: '/' separates them, ".." climbs, and
    // the others would need escapes that a person editing the file trips on.
    bool plain = name != wxT(".") && name != wxT("..") && !settingstext::holdsInvalidBytes(name);
    for (const wxUniChar c : name)
        if (c < 0x20 || c == 0x7F || wxString(wxT("/\\[]=")).Find(c) != wxNOT_FOUND) plain = false;
    if (!plain) return _("A profile name cannot hold / \\ [ ] = or control characters");
    return wxString();
}

}  // namespace

bool PeerValues::operator==(const PeerValues& other) const {
    return std::all_of(std::begin(kFields), std::end(kFields), [&](const Field& field) {
        return this->*field.value == other.*field.value;
    });
}

PeerValues lastUsed() { return readValues(store(), kPeersGroup); }

std::vector<Profile> all() {
    std::vector<Profile> list{{kLastUsed, lastUsed(), true}};
    std::vector<Profile> named;
    std::vector<wxString> siteNames;
    if (const std::unique_ptr<wxFileConfig> site = siteFile()) {
        if (holdsAny(*site, kPeersGroup))
            list.push_back({kSitePreset, readValues(*site, kPeersGroup), true});
        siteNames = profileNames(*site);
        for (const wxString& name : siteNames)
            if (!isReserved(name)) named.push_back({name, readValues(*site, profileGroup(name)), true});
    }
    // The store shows the site's groups too; those are the site's values.
    for (const wxString& name : profileNames(store()))
        if (!isReserved(name) &&
            std::find(siteNames.begin(), siteNames.end(), name) == siteNames.end())
            named.push_back({name, readValues(store(), profileGroup(name)), false});
    std::sort(named.begin(), named.end(), [](const Profile& a, const Profile& b) {
        const int order = a.name.CmpNoCase(b.name);
        return order != 0 ? order < 0 : a.name < b.name;
    });
    list.insert(list.end(), named.begin(), named.end());
    return list;
}

wxString active() {
    const wxString name = storedActive();
    const std::vector<Profile> list = all();
    const Profile* profile = name.empty() ? nullptr : find(list, name);
    return profile != nullptr && profile->peers == lastUsed() ? name : kLastUsed;
}

wxString refusal(const wxString& untrimmed) {
    const wxString name = trimmed(untrimmed);
    const wxString rule = nameRefusal(name);
    if (!rule.empty()) return rule;
    const std::vector<Profile> list = all();
    const Profile* existing = sameGroup(list, name);
    if (isReserved(name) || (existing != nullptr && existing->readOnly))
        return wxString::Format(_("The profile \"%s\" cannot be changed here"), name);
    return wxString();
}

bool saveAs(const wxString& untrimmed, const PeerValues& peers) {
    if (!refusal(untrimmed).empty()) return false;
    // One of the user's own under another letter case keeps its name.
    const std::vector<Profile> list = all();
    const Profile* existing = sameGroup(list, trimmed(untrimmed));
    const wxString name = existing != nullptr ? existing->name : trimmed(untrimmed);
    writeValues(profileGroup(name), peers);
    writeValues(kPeersGroup, peers);
    store().setString(name, kActiveKey);
    return settings::save();
}

wxString renameRefusal(const wxString& from, const wxString& untrimmedTo) {
    const std::vector<Profile> list = all();
    const Profile* profile = find(list, from);
    if (profile == nullptr || profile->readOnly)
        return wxString::Format(_("The profile \"%s\" cannot be changed here"), from);
    const wxString to = trimmed(untrimmedTo);
    const wxString rule = nameRefusal(to);
    if (!rule.empty()) return rule;
    // Replacing another profile by renaming this one would lose one of the
    // two without a word; the operator removes it first, if that is meant.
    const Profile* other = sameGroup(list, to);
    const bool taken = isReserved(to) || (other != nullptr && other != profile);
    if (taken) return wxString::Format(_("A profile \"%s\" exists already"), to);
    return wxString();
}

bool rename(const wxString& from, const wxString& untrimmedTo) {
    if (!renameRefusal(from, untrimmedTo).empty()) return false;
    const wxString to = trimmed(untrimmedTo);
    if (to == from) return true;
    const wxString path = store().GetPath();
    store().SetPath(wxT('/') + kProfilesGroup);
    // The group keeps its place and every key in it. The file's group
    // names ignore letter case, so a change of case alone goes through a
    // name that no profile can have.
    const wxString between = wxT('\t') + to;
    const bool renamed = to.CmpNoCase(from) == 0
                             ? store().RenameGroup(from, between) && store().RenameGroup(between, to)
                             : store().RenameGroup(from, to);
    store().SetPath(path);
    if (!renamed) return false;
    if (storedActive() == from) store().setString(to, kActiveKey);
    return settings::save();
}

bool remove(const wxString& name) {
    const std::vector<Profile> list = all();
    const Profile* profile = find(list, name);
    if (profile == nullptr || profile->readOnly) return false;
    store().DeleteGroup(profileGroup(name));
    // The toolkit would keep writing the emptied parent's header.
    if (profileNames(store()).empty() && store().HasGroup(kProfilesGroup))
        store().DeleteGroup(kProfilesGroup);
    if (storedActive() == name) store().DeleteEntry(kActiveKey);
    return settings::save();
}

std::optional<PeerValues> choose(const wxString& name) {
    const std::vector<Profile> list = all();
    const Profile* profile = find(list, name);
    if (profile == nullptr) return std::nullopt;
    if (name == kLastUsed) {
        if (store().HasEntry(kActiveKey)) store().DeleteEntry(kActiveKey);
    } else {
        writeValues(kPeersGroup, profile->peers);
        store().setString(name, kActiveKey);
    }
    settings::save();
    return profile->peers;
}

}  // namespace profiles
