#include "outcome.h"

wxString conditionText(const OFCondition& condition) {
    return wxString(condition.text(), wxConvISO8859_1);
}
