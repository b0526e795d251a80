#include "steptexts.h"

#include "AppDelegate.h"
#include "charset.h"
#include "grids.h"

#include <wx/intl.h>

namespace mpps {

StepTexts stepTexts(const WLSCU::rpResults& record) {
    DisplayDecoder decode(record.SpecificCharacterSet);
    return StepTexts{worklistgrid::familyGivenName(decode(record.PatientName, kPersonNameDelimiters)),
                     decode(record.PatientID),
                     decode(record.RequestedProcedureID),
                     decode(record.RequestedProcedureDescription),
                     decode(record.sps.ScheduledProcedureStepID),
                     decode(record.sps.ScheduledProcedureStepDescription)};
}

wxString stateLabel(StepState state) {
    switch (state) {
    case StepState::NotStarted: break;
    case StepState::InProgress: return table3State[1];
    case StepState::Completed: return table3State[2];
    case StepState::Discontinued: return table3State[3];
    }
    return table3State[0];
}

wxString selectedStepText(const StepTexts& t) {
    return wxString::Format(_("Selected: %s, ID %s; requested procedure %s (%s); step %s (%s)"),
                            t.patientName, t.patientId, t.requestedProcedureId,
                            t.requestedProcedureDescription, t.spsId, t.spsDescription);
}

wxString refusalText(StepCommand command, const StepInstance& instance,
                     const StepTexts& t) {
    if (instance.state == StepState::NotStarted)
        return wxString::Format(_("Step %s of %s has not been started"), t.spsId,
                                t.patientName);
    const wxString uid = wxString::FromUTF8(instance.sopInstanceUid.c_str());
    if (command != StepCommand::Start && instance.state == StepState::InProgress)
        return wxString();  // allowed
    return wxString::Format(_("Step %s of %s is already %s (MPPS %s)"), t.spsId,
                            t.patientName, stateLabel(instance.state), uid);
}

}  // namespace mpps
