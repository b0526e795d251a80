// SPDX-License-Identifier: Apache-2.0
// What the operator reads about a scheduled procedure step: its texts as
// the grids show them, the state label of the MPPS grid, and the status
// bar lines of a selection and of a refused command. No window here.
#pragma once

#include "mppsinstances.h"
#include "wlscu.h"

#include <wx/string.h>

namespace mpps {

// The record's texts that name a step, decoded as the grids decode them.
struct StepTexts {
    wxString patientName;
    wxString patientId;
    wxString requestedProcedureId;
    wxString requestedProcedureDescription;
    wxString spsId;
    wxString spsDescription;
    wxString accessionNumber;
};
StepTexts stepTexts(const WLSCU::rpResults& record);
// The same for a step of the journal, which keeps what the operator saw.
StepTexts stepTexts(const StepKey& key, const StepInstance& instance);

// The label of the "State" column (the empty text for a step not started).
wxString stateLabel(StepState state);
// The same, saying that the state is not in the journal's file yet.
wxString stateLabel(StepState state, bool unwritten);

// "Selected: Müller, Jürgen, ID PID-1; requested procedure RP1 (Head scan); step 1
// (CT head)": whom a command on the selected MPPS row reports.
wxString selectedStepText(const StepTexts& texts);

// Why the command may not be sent for a step in this state, for example
// "Step 1 of Müller, Jürgen is already in progress (MPPS 1.2.3)".
wxString refusalText(StepCommand command, const StepInstance& instance,
                     const StepTexts& texts);

}  // namespace mpps
