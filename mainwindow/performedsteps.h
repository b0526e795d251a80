// SPDX-License-Identifier: Apache-2.0
// What the "Performed Steps" window shows and allows: every step of the
// MPPS journal that went out to a provider, in the order an operator has
// to deal with them, and which of Complete, Abort and "Mark ended locally"
// each state admits. No window here.
#pragma once

#include "mppsinstances.h"

#include <wx/string.h>

#include <cstdint>
#include <vector>

namespace performedsteps {

struct Step {
    mpps::StepKey key;
    mpps::StepInstance instance;
    // Its latest entry could not be written to the journal yet.
    bool unwritten = false;
};

// The journal's steps that were ever sent: uncertain ones first (they need
// the operator's attention before anything else), then those in progress,
// then the ended ones; within each, the latest change first.
std::vector<Step> listedSteps(const mpps::InstanceTable& table);

enum class Action { Complete, Abort, EndLocally };

// Complete and Abort follow the same rules as the main window's buttons.
// Ending locally is for a step that may still be open somewhere: in
// progress or uncertain; an ended step has nothing left to give up.
bool actionAllowed(Action action, mpps::StepState state);

// The column labels and a step's cells, in the same order.
std::vector<wxString> columnLabels();
std::vector<wxString> rowTexts(const Step& step);

// A journal time as the window shows it (local time, to the minute);
// empty for 0.
wxString timeText(std::int64_t seconds);

}  // namespace performedsteps
