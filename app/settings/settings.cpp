#include "settings.h"

#include "DefaultsController.h"

namespace settings {

const Flag sopInstanceUidByScu{"SopiudByScu", false};
const Text performingPhysicianName{"PerformingPhysicianName", "Phys.Name"};
const Text operatorsName{"OperatorsName", "Op.Name"};
const Text protocolName{"ProtocolName", "PROTOCOL UNDEFINED"};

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
