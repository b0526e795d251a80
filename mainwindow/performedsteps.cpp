// SPDX-License-Identifier: Apache-2.0
#include "performedsteps.h"

#include "steptexts.h"

#include <wx/datetime.h>
#include <wx/intl.h>

#include <algorithm>
#include <tuple>

namespace performedsteps {

namespace {

// Turns the journal's instance table into the sorted rows of a step list and decides which actions
// a state admits. listedSteps filters and orders the steps, using urgency as the first sort key,
// and rowTexts then formats each one into cells that match columnLabels by position. Nothing is
// kept between calls.
int urgency(mpps::StepState state) {
    if (mpps::isUncertain(state)) return 0;
    if (state == mpps::StepState::InProgress) return 1;
    return 2;
}

// "RP1 (Head scan)", or the ID alone without a description.
wxString withDescription(const wxString& id, const wxString& description) {
    return description.empty() ? id : wxString::Format(wxT("%s (%s)"), id, description);
}

}  // namespace

std::vector<Step> listedSteps(const mpps::InstanceTable& table) {
    std::vector<Step> steps;
    // The table does not say whether an entry is unwritten, so the flag starts false; the caller
    // sets it before asking for rowTexts.
    for (const auto& [key, instance] : table)
        if (instance.state != mpps::StepState::NotStarted) steps.push_back({key, instance, false});
    // Stable on the table's key order, so equal times keep one order.
    std::stable_sort(steps.begin(), steps.end(), [](const Step& a, const Step& b) {
        // Negating the time puts the newest first: two steps in progress changed at 100 and 200
        // compare as (1, -100) and (1, -200), and the second sorts ahead.
        return std::make_tuple(urgency(a.instance.state), -a.instance.changed) <
               std::make_tuple(urgency(b.instance.state), -b.instance.changed);
    });
    return steps;
}

bool actionAllowed(Action action, mpps::StepState state) {
    switch (action) {
    case Action::Complete: return mpps::allowed(mpps::StepCommand::Complete, state);
    case Action::Abort: return mpps::allowed(mpps::StepCommand::Abort, state);
    // Leaves the switch for the isOpen test below.
    case Action::EndLocally: break;
    }
    return mpps::isOpen(state);
}

std::vector<wxString> columnLabels() {
    // The grid gets one column per label and is filled by index, so a new column needs its cell at
    // the same place in rowTexts.
    return {_("Patient"), _("Patient ID"), _("Accession"), _("Procedure"), _("Step"),
            _("MPPS UID"), _("State"), _("Started"), _("Last change")};
}

std::vector<wxString> rowTexts(const Step& step) {
    const mpps::StepTexts t = mpps::stepTexts(step.key, step.instance);
    return {t.patientName,
            t.patientId,
            t.accessionNumber,
            withDescription(t.requestedProcedureId, t.requestedProcedureDescription),
            withDescription(t.spsId, t.spsDescription),
            wxString::FromUTF8(step.instance.sopInstanceUid.c_str()),
            mpps::stateLabel(step.instance.state, step.unwritten),
            timeText(step.instance.started),
            timeText(step.instance.changed)};
}

wxString timeText(std::int64_t seconds) {
    // Without this, an unset time would show as a date around the start of 1970.
    if (seconds == 0) return wxString();
    return wxDateTime(static_cast<time_t>(seconds)).Format(wxT("%Y-%m-%d %H:%M"));
}

}  // namespace performedsteps
