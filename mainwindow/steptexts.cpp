// SPDX-License-Identifier: Apache-2.0
#include "steptexts.h"

#include "AppDelegate.h"
#include "charset.h"
#include "grids.h"

#include <wx/intl.h>

namespace mpps {

// Turns a worklist record or a journal step into decoded texts, then builds the operator's
// sentences from them. Both stepTexts overloads yield the same struct, so selectedStepText and
// refusalText need not know which source it came from. stateLabel supplies the wording of a state,
// both on its own and inside a refusal.
StepTexts stepTexts(const WLSCU::rpResults& record) {
    DisplayDecoder decode(record.SpecificCharacterSet);
    // The values are matched to the fields of StepTexts by position. All are wxString, so two
    // swapped lines would still compile and show the wrong text under a name.
    return StepTexts{worklistgrid::familyGivenName(decode(record.PatientName, kPersonNameDelimiters)),
                     decode(record.PatientID),
                     decode(record.RequestedProcedureID),
                     decode(record.RequestedProcedureDescription),
                     decode(record.sps.ScheduledProcedureStepID),
                     decode(record.sps.ScheduledProcedureStepDescription),
                     decode(record.AccessionNumber)};
}

StepTexts stepTexts(const StepKey& key, const StepInstance& instance) {
    // The key's identifiers are decoded with the character set held by the instance, so the two
    // arguments must belong to the same step.
    DisplayDecoder decode(instance.specificCharacterSet.c_str());
    return StepTexts{
        worklistgrid::familyGivenName(decode(instance.patientName.c_str(), kPersonNameDelimiters)),
        decode(key.patientId.c_str()),
        decode(key.requestedProcedureId.c_str()),
        decode(instance.requestedProcedureDescription.c_str()),
        decode(key.spsId.c_str()),
        decode(instance.spsDescription.c_str()),
        decode(key.accessionNumber.c_str())};
}

wxString stateLabel(StepState state) {
    switch (state) {
    // Leaves the switch for the return of entry 0 below, which also catches a value that matches
    // no case.
    case StepState::NotStarted: break;
    case StepState::InProgress: return table3State[1];
    case StepState::Completed: return table3State[2];
    case StepState::Discontinued: return table3State[3];
    case StepState::StartUncertain: return _("start uncertain");
    case StepState::CompleteUncertain: return _("complete uncertain");
    case StepState::AbortUncertain: return _("abort uncertain");
    case StepState::FinalAtProvider: return _("final at the provider");
    case StepState::EndedLocally: return _("ended locally");
    }
    return table3State[0];
}

wxString stateLabel(StepState state, bool unwritten) {
    return unwritten ? stateLabel(state) + _(" (not yet written)") : stateLabel(state);
}

wxString selectedStepText(const StepTexts& t) {
    // The arguments fill the placeholders in this order, which a translation has to keep. The
    // accession number is not part of the line.
    return wxString::Format(_("Selected: %s, ID %s; requested procedure %s (%s); step %s (%s)"),
                            t.patientName, t.patientId, t.requestedProcedureId,
                            t.requestedProcedureDescription, t.spsId, t.spsDescription);
}

wxString refusalText(StepCommand command, const StepInstance& instance,
                     const StepTexts& t) {
    // Answered before the command is looked at, so the text is the same for every command.
    if (instance.state == StepState::NotStarted)
        return wxString::Format(_("Step %s of %s has not been started"), t.spsId,
                                t.patientName);
    // An empty result means that nothing speaks against the command.
    if (allowed(command, instance.state)) return wxString();
    // A start whose answer was lost may have no UID yet.
    const wxString uid =
        instance.sopInstanceUid.empty()
            ? wxString()
            : wxString::Format(_(" (MPPS %s)"), wxString::FromUTF8(instance.sopInstanceUid.c_str()));
    // Reached only by a command that allowed() turns down in this state. With no UID the second
    // placeholder vanishes, and the colon follows the state label directly.
    if (instance.state == StepState::StartUncertain)
        return wxString::Format(_("Step %s of %s is %s%s: Start settles it first"), t.spsId,
                                t.patientName, stateLabel(instance.state), uid);
    return wxString::Format(_("Step %s of %s is already %s%s"), t.spsId, t.patientName,
                            stateLabel(instance.state), uid);
}

}  // namespace mpps
