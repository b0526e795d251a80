// SPDX-License-Identifier: Apache-2.0
#include "outcome.h"

#include "dimsestatus.h"

#include "dcmtk/dcmnet/dimse.h"

#include <wx/frame.h>

namespace {

// A module number of the window's own, beside the network client's.
constexpr unsigned short kWindowModule = 0x0410;

}  // namespace

wxString conditionText(const OFCondition& condition) {
    return wxString(condition.text(), wxConvISO8859_1);
}

OFCondition windowFailure(const char* text) {
    return makeOFCondition(kWindowModule, 1, OF_error, text);
}

wxString noteFailedRelease(const OFCondition& condition) {
    if (!wlscu::isReleaseFailureAfterSuccess(condition)) return wxString();
    DimseCondition::dump(condition);
    return wxT(" (") + conditionText(condition) + wxT(")");
}

void reportFailure(wxFrame& window, std::ostream& stream, const char* consoleLine,
                   const OFCondition& condition, const wxString& what) {
    stream << consoleLine;
    DimseCondition::dump(condition);
    window.SetStatusText(what + wxT(": ") + conditionText(condition), 0);
}
