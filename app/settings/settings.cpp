// SPDX-License-Identifier: Apache-2.0
#include "settings.h"

#include "DefaultsController.h"

namespace settings {

const Flag sopInstanceUidByScu{"SopiudByScu", false};
const Text performingPhysicianName{"PerformingPhysicianName", "Phys.Name"};
const Text operatorsName{"OperatorsName", "Op.Name"};
const Text protocolName{"ProtocolName", "PROTOCOL UNDEFINED"};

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

bool save() { return DefaultsController::Instance()->Flush(false); }

}  // namespace settings
