// SPDX-License-Identifier: Apache-2.0
#include "settings.h"

#include "DefaultsController.h"

#include <wx/arrstr.h>
#include <wx/intl.h>

namespace settings {

// Gives each setting its key and fallback in one place; reads, writes and lock checks go by that
// key to the shared DefaultsController, so no value is kept here. A write changes what the
// controller holds, and save() flushes it afterwards. On top of this, the names the MPPS messages
// carry are compared with a table of placeholders, giving a full notice and a short summary. The
// constants are visible to other files only because settings.h declares them extern before these
// definitions.
const Flag sopInstanceUidByScu{"SopiudByScu", false};
// Empty until a site or the operator sets them: a placeholder would reach
// the scheduler as if it were somebody's name.
const Text performingPhysicianName{"PerformingPhysicianName", ""};
const Text operatorsName{"OperatorsName", ""};
const Text protocolName{"ProtocolName", ""};

const Text worklistAeTitle{"Peers/WorklistAET", "OFFIS"};
const Text worklistHost{"Peers/WorklistHost", "localhost"};
const Text worklistPort{"Peers/WorklistPort", "11114"};
const Text mppsAeTitle{"Peers/MppsAET", "DCM4CHE"};
const Text mppsHost{"Peers/MppsHost", "localhost"};
const Text mppsPort{"Peers/MppsPort", "11116"};
const Text callingAeTitle{"Peers/CallingAET", "DUZAZURORU"};

const Text windowGeometry{"Window/Geometry", ""};

const Text logFileSize{"Log/FileSize", ""};
const Text logKeptFiles{"Log/KeptFiles", ""};

// Unlike reading, this never makes the group of the key, which the next
// save would write out although nothing was stored in it.
bool isStored(const Text& setting) {
    return DefaultsController::Instance()->HasEntry(setting.key);
}

bool isLocked(const Flag& setting) {
    return DefaultsController::Instance()->IsLocked(setting.key);
}

bool isLocked(const Text& setting) {
    return DefaultsController::Instance()->IsLocked(setting.key);
}

bool read(const Flag& setting) {
    return DefaultsController::Instance()->getBool(setting.key, setting.fallback);
}

wxString read(const Text& setting) {
    return DefaultsController::Instance()->getString(setting.key, setting.fallback);
}

void write(const Flag& setting, bool value) {
    DefaultsController::Instance()->setBool(value, setting.key);
}

void write(const Text& setting, const wxString& value) {
    DefaultsController::Instance()->setString(value, setting.key);
}

namespace {

// The setting is held by reference, so a row is read under the same key and fallback as everywhere
// else. The label is stored untranslated and translated when a notice is built.
struct Named {
    const Text& setting;
    const char* label;        // as Preferences labels the field
    const char* placeholder;  // what earlier versions offered and stored
};

// The rows stand in the order of the parameters of placeholderNotice(), which pairs value i with
// row i: swapped rows would give a value the wrong label and the wrong placeholder to match. A new
// row also needs a parameter and a higher loop bound there, while placeholderSummary() picks it up
// by itself.
const Named kNamedTexts[] = {
    {performingPhysicianName, "Physician Name", "Phys.Name"},
    {operatorsName, "Operator Name", "Op.Name"},
    {protocolName, "Protocol", "PROTOCOL UNDEFINED"},
};

wxString joinedList(const wxArrayString& items) {
    wxString text;
    for (size_t i = 0; i < items.size(); ++i) text << (i == 0 ? wxString() : wxString(wxT(", "))) << items[i];
    return text;
}

}  // namespace

wxString placeholderNotice(const wxString& physician, const wxString& operators,
                           const wxString& protocol) {
    const wxString values[] = {physician, operators, protocol};
    wxArrayString unset, placeholders;
    for (size_t i = 0; i < 3; ++i) {
        const Named& named = kNamedTexts[i];
        // A value lands in one list at most, and a real name in neither. With "", "Op.Name" and
        // "CHEST" the notice reports Physician Name as not set, then Operator Name "Op.Name" as a
        // placeholder.
        if (values[i].empty())
            unset.push_back(wxGetTranslation(named.label));
        else if (values[i] == wxString::FromUTF8(named.placeholder))
            placeholders.push_back(wxString::Format(wxT("%s \"%s\""),
                                                    wxGetTranslation(named.label),
                                                    values[i]));
    }
    wxString notice;
    if (!unset.empty())
        notice << _("Not set in Preferences: ") << joinedList(unset)
               << _(" (the MPPS messages carry them empty).");
    if (!placeholders.empty())
        notice << (notice.empty() ? wxString() : wxString(wxT(" "))) << _("Placeholders in Preferences: ")
               << joinedList(placeholders) << _(" (the MPPS messages carry them as they are).");
    return notice;
}

wxString placeholderNotice() {
    return placeholderNotice(read(performingPhysicianName), read(operatorsName),
                             read(protocolName));
}

wxString placeholderSummary() {
    bool unset = false, placeholder = false;
    for (const Named& named : kNamedTexts) {
        const wxString value = read(named.setting);
        // Both flags are gathered over all rows before either is reported, so one empty name
        // outranks a placeholder found in an earlier row.
        unset = unset || value.empty();
        placeholder = placeholder || value == wxString::FromUTF8(named.placeholder);
    }
    if (unset) return _("MPPS names not set: Help > Preferences");
    if (placeholder) return _("MPPS names are placeholders: Help > Preferences");
    return wxString();
}

bool save() { return DefaultsController::Instance()->Flush(false); }

}  // namespace settings
