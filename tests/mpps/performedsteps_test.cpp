// SPDX-License-Identifier: Apache-2.0
// The list of the "Performed Steps" window without a window: which steps
// it lists and in what order, what each state allows, and a row's texts.
#include "performedsteps.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

using mpps::StepInstance;
using mpps::StepKey;
using mpps::StepState;
using performedsteps::Action;

namespace {

// The one letter goes into the study UID, the patient ID and the accession number, so "A" gives
// "1.2.3.A", "A" and "ACC-A". Keys of different letters never collide in a table, and a step can
// be recognised by its patient ID alone.
StepKey keyOf(const std::string& patientId) {
    return {"1.2.3." + patientId, "RP1", "1", patientId, "", "ACC-" + patientId};
}

// The UID and the start time both follow from the change time. With changed = 1797000000, a full
// minute, the start lies five seconds earlier and so falls in the minute before: RowTextsOfAStep
// expects 14:39 and 14:40.
StepInstance at(StepState state, std::int64_t changed) {
    StepInstance instance;
    instance.sopInstanceUid = "1.9." + std::to_string(changed);
    instance.state = state;
    instance.changed = changed;
    instance.started = changed - 5;
    return instance;
}

}  // namespace

// Uncertain steps first, then those in progress, then the ended ones, each
// group with its latest change first; steps never sent are not listed.
TEST(PerformedSteps, ListsOpenStepsFirstLatestChangeFirst) {
    const mpps::InstanceTable table = {
        {keyOf("A"), at(StepState::Completed, 900)},
        {keyOf("B"), at(StepState::InProgress, 100)},
        {keyOf("C"), at(StepState::NotStarted, 950)},
        {keyOf("D"), at(StepState::CompleteUncertain, 50)},
        {keyOf("E"), at(StepState::InProgress, 300)},
        {keyOf("F"), at(StepState::EndedLocally, 990)},
        {keyOf("G"), at(StepState::StartUncertain, 60)},
        {keyOf("H"), at(StepState::FinalAtProvider, 10)},
        {keyOf("I"), at(StepState::Discontinued, 900)},
    };
    std::vector<std::string> order;
    for (const performedsteps::Step& step : performedsteps::listedSteps(table))
        order.push_back(step.key.patientId);
    EXPECT_EQ(order, (std::vector<std::string>{"G", "D", "E", "B", "F", "A", "I", "H"}));
}

TEST(PerformedSteps, WhatEachStateAllows) {
    struct Case {
        StepState state;
        bool complete, abort, endLocally;
    };
    // Complete and Abort go together in each row. StartUncertain is the one open state that
    // refuses both and can still be ended locally; the four ended states refuse all three actions.
    const Case cases[] = {
        {StepState::StartUncertain, false, false, true},
        {StepState::InProgress, true, true, true},
        {StepState::CompleteUncertain, true, true, true},
        {StepState::AbortUncertain, true, true, true},
        {StepState::Completed, false, false, false},
        {StepState::Discontinued, false, false, false},
        {StepState::FinalAtProvider, false, false, false},
        {StepState::EndedLocally, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(mpps::stateWord(c.state));
        EXPECT_EQ(performedsteps::actionAllowed(Action::Complete, c.state), c.complete);
        EXPECT_EQ(performedsteps::actionAllowed(Action::Abort, c.state), c.abort);
        EXPECT_EQ(performedsteps::actionAllowed(Action::EndLocally, c.state), c.endLocally);
    }
}

// The texts are decoded with the character set the worklist declared, and
// the times are local.
TEST(PerformedSteps, RowTextsOfAStep) {
    // The value is copied before setenv, which may invalidate the pointer getenv returned. After
    // that the pointer serves only to tell an unset TZ from a set one.
    const char* const oldZone = std::getenv("TZ");
    const std::string kept = oldZone != nullptr ? oldZone : "";
    // The expected times are written in UTC; without this they would depend on the zone of the
    // machine.
    setenv("TZ", "UTC", 1);
    tzset();
    struct Case {
        const char* name;
        StepInstance instance;
        std::vector<wxString> cells;
    };
    StepInstance latin1 = at(StepState::InProgress, 1797000000);
    latin1.patientName = "M\xfcller^J\xfcrgen";
    latin1.specificCharacterSet = "ISO_IR 100";
    // The literal is split because a hex escape takes every hex digit that follows: unsplit, the
    // "de" of "del" would become part of it.
    latin1.requestedProcedureDescription = "Sch\xe4" "del";
    latin1.spsDescription = "CT";
    StepInstance bare = at(StepState::StartUncertain, 1797000000);
    bare.sopInstanceUid.clear();
    // A start time of 0 stands for no answer yet and must give an empty cell, not a date in 1970.
    bare.started = 0;
    bare.patientName = "Doe^John";
    const Case cases[] = {
        {"Latin-1 texts", latin1,
         {wxString::FromUTF8("M\xc3\xbcller, J\xc3\xbcrgen"), "A", "ACC-A",
          wxString::FromUTF8("RP1 (Sch\xc3\xa4" "del)"), "1 (CT)", "1.9.1797000000",
          "in progress", "2026-12-11 14:39", "2026-12-11 14:40"}},
        {"no descriptions, no UID, never answered", bare,
         {"Doe, John", "A", "ACC-A", "RP1", "1", "", "start uncertain", "",
          "2026-12-11 14:40"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(performedsteps::rowTexts({keyOf("A"), c.instance}), c.cells);
    }
    EXPECT_EQ(performedsteps::columnLabels().size(), cases[0].cells.size());
    // A TZ that was unset is removed again rather than set to an empty string. The checks above
    // are non-fatal, so this point is reached even when one of them fails.
    if (oldZone != nullptr)
        setenv("TZ", kept.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}
