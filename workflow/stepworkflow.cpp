// SPDX-License-Identifier: Apache-2.0
#include "stepworkflow.h"

#include "dimsestatus.h"
#include "mppsdata.h"

#include <ctime>
#include <utility>

namespace mpps {

namespace {

// Two entries are the same line of the journal.
bool sameEntry(const StepInstance& a, const StepInstance& b) {
    static const StepKey kNone;
    return formatJournalLine(kNone, a) == formatJournalLine(kNone, b);
}

const StepInstance* find(const InstanceTable& table, const StepKey& key) {
    const auto found = table.find(key);
    return found == table.end() ? nullptr : &found->second;
}

}  // namespace

StepWorkflow::StepWorkflow(std::string directory) : StepWorkflow(std::move(directory), Hooks{}) {}

StepWorkflow::StepWorkflow(std::string directory, Hooks hooks)
    : m_directory(std::move(directory)), m_hooks(std::move(hooks)) {
    if (!m_hooks.newSopInstanceUid) m_hooks.newSopInstanceUid = newSopInstanceUid;
    if (!m_hooks.newSeriesInstanceUid) m_hooks.newSeriesInstanceUid = newSeriesInstanceUid;
    m_loaded = loadSteps(m_directory, now());
    m_steps = m_loaded.table;
}

std::int64_t StepWorkflow::now() const {
    return m_hooks.clock ? m_hooks.clock() : static_cast<std::int64_t>(std::time(nullptr));
}

StepInstance StepWorkflow::stepOf(const StepKey& recordKey, StepKey* key) const {
    return instanceOf(m_steps, recordKey, key);
}

// The journal as read, with this instance's unwritten lines on top while
// the file still holds the lines they replace. When the file holds
// anything else, another instance wrote the step after them: its line is
// the newer one.
void StepWorkflow::adopt(const InstanceTable& journal) {
    m_steps = journal;
    for (auto it = m_unwritten.begin(); it != m_unwritten.end();) {
        const StepInstance* file = find(journal, it->first);
        const bool stillNewer = it->second.basisKnown
                                    ? file != nullptr && sameEntry(*file, it->second.basis)
                                    : file == nullptr;
        if (stillNewer) {
            m_steps[it->first] = it->second.line;
            ++it;
        } else {
            it = m_unwritten.erase(it);
        }
    }
}

bool StepWorkflow::retryUnwritten() {
    while (!m_unwritten.empty()) {
        const StepKey key = m_unwritten.begin()->first;
        const Unwritten pending = m_unwritten.begin()->second;
        const JournalWrite written = writeJournal(
            m_directory, m_loaded.oldTable,
            [&](const InstanceTable& steps, StepKey& lineKey, StepInstance& line) {
                const StepInstance* file = find(steps, key);
                const bool stillNewer = pending.basisKnown
                                            ? file != nullptr && sameEntry(*file, pending.basis)
                                            : file == nullptr;
                if (!stillNewer) return false;
                lineKey = key;
                line = pending.line;
                return true;
            },
            m_hooks.writer);
        // Unreadable or unwritable: the line stays, newer than the file.
        if (!written.read || (written.decided && !written.written)) return false;
        // Written, or another instance wrote the step after it.
        m_unwritten.erase(key);
        adopt(written.steps);
    }
    return true;
}

const InstanceTable& StepWorkflow::reload() {
    // What stays unwritten still stands over the file's older lines.
    retryUnwritten();
    const JournalWrite read = writeJournal(
        m_directory, m_loaded.oldTable,
        [](const InstanceTable&, StepKey&, StepInstance&) { return false; }, m_hooks.writer);
    // A journal that cannot be read teaches nothing: what is known stays.
    if (read.read) adopt(read.steps);
    return m_steps;
}

JournalWrite StepWorkflow::write(
    const StepKey& key, bool keepUnwritten,
    const std::function<bool(const StepInstance& latest, StepInstance& line)>& decide) {
    retryUnwritten();
    const auto pending = m_unwritten.find(key);
    StepInstance basis;
    bool basisKnown = false;
    JournalWrite written = writeJournal(
        m_directory, m_loaded.oldTable,
        [&](const InstanceTable& steps, StepKey& lineKey, StepInstance& line) {
            const StepInstance* file = find(steps, key);
            basisKnown = file != nullptr;
            if (file != nullptr) basis = *file;
            // This instance's unwritten line is the latest while the file
            // still holds what it replaces.
            StepInstance latest = file != nullptr ? *file : StepInstance{};
            if (pending != m_unwritten.end() &&
                (pending->second.basisKnown
                     ? file != nullptr && sameEntry(*file, pending->second.basis)
                     : file == nullptr))
                latest = pending->second.line;
            lineKey = key;
            return decide(latest, line);
        },
        m_hooks.writer);
    if (!written.read) {
        // Nothing is known of the other instances' lines: none is
        // written, and only a line that must stand is kept.
        written.decided = written.decided && keepUnwritten;
        if (written.decided) {
            m_unwritten[key] = Unwritten{written.steps.at(key), basisKnown, basis};
            m_steps[key] = written.steps.at(key);
        }
        return written;
    }
    if (written.decided && written.written) {
        m_unwritten.erase(key);
    } else if (written.decided) {
        // The file still holds what the line would have replaced; the
        // line itself stands over it only when it must.
        if (keepUnwritten) m_unwritten[key] = Unwritten{written.steps.at(key), basisKnown, basis};
        if (basisKnown)
            written.steps[key] = basis;
        else
            written.steps.erase(key);
    }
    adopt(written.steps);
    return written;
}

Begin StepWorkflow::begin(StepCommand command, const StepSubject& subject,
                          const StepInstance* confirmedFor, bool uidByProgram) {
    Begin result;
    const WLSCU::rpResults* record = subject.record;
    const auto refuse = [&](Refusal why) {
        result.kind = Begin::Kind::Refused;
        result.refusal = why;
        return result;
    };
    reload();
    result.shown = stepOf(subject.key, &result.key);

    // The Study Instance UID is Type 1 in the Scheduled Step Attributes,
    // and without it two patients' steps "1" of procedure "1" are one.
    if (command == StepCommand::Start && record != nullptr && record->StudyInstanceUID.empty())
        return refuse(Refusal::NoStudyUid);
    if (record != nullptr && subject.worklist != nullptr) {
        switch (ambiguityOf(*subject.worklist, *record)) {
        case Ambiguity::None: break;
        case Ambiguity::PatientName: return refuse(Refusal::AmbiguousPatient);
        case Ambiguity::StepData: return refuse(Refusal::AmbiguousStepData);
        }
        // An old key names every step that agrees on study, procedure and
        // step; a step taken from the journal is named by its own key.
        if (result.key.oldKey)
            for (const WLSCU::rpResults& other : *subject.worklist)
                if (keyNames(result.key, stepKeyOf(other)) &&
                    !keyNames(stepKeyOf(other), subject.key))
                    return refuse(Refusal::AmbiguousOldKey);
    }
    if (!allowed(command, result.shown.state)) return refuse(Refusal::State);

    const StepInstance seen = result.shown;
    // Where the provider made the UID and its answer was lost, only the
    // operator can take the risk of a second instance.
    const bool settling = isUncertain(seen.state) &&
                          (command != StepCommand::Start || seen.uidByProgram);
    if (command == StepCommand::Start && seen.state == StepState::StartUncertain &&
        !seen.uidByProgram && (confirmedFor == nullptr || !sameEntry(*confirmedFor, seen))) {
        result.kind = Begin::Kind::NeedsConfirmation;
        return result;
    }

    const std::int64_t at = now();
    StepRequest& request = result.request;
    request.command = command;
    request.key = result.key;
    request.settling = settling;
    const JournalWrite written = write(
        result.key, command != StepCommand::Start,
        [&](const StepInstance& latest, StepInstance& line) {
            // Another instance acted on the step since it was shown.
            if (!sameEntry(latest, seen)) return false;
            request.before = latest;
            line = latest;
            if (record != nullptr) {
                const StepInstance described = describedInstance(*record);
                line.patientName = described.patientName;
                line.requestedProcedureDescription = described.requestedProcedureDescription;
                line.spsDescription = described.spsDescription;
                line.specificCharacterSet = described.specificCharacterSet;
            }
            line.state = uncertainState(command);
            line.changed = at;
            if (command == StepCommand::Start) {
                // A settling Start sends the program's UID again.
                if (!settling) {
                    line.uidByProgram = uidByProgram;
                    line.sopInstanceUid = uidByProgram ? m_hooks.newSopInstanceUid() : "";
                    line.started = at;
                }
                line.seriesInstanceUid.clear();
            } else if (!settling || line.seriesInstanceUid.empty()) {
                // One Performed Series per ending: a retry sends the same.
                line.seriesInstanceUid = m_hooks.newSeriesInstanceUid();
            }
            request.sent = line;
            return true;
        });
    result.shown = stepOf(subject.key, &result.key);
    if (!written.decided)
        return refuse(allowed(command, result.shown.state) ? Refusal::ChangedMeanwhile
                                                           : Refusal::State);
    if (!written.written) {
        result.journalProblem = written.problem;
        // Without its line, a lost answer would leave no trace of the
        // started step; an ending still goes out, held in memory.
        if (command == StepCommand::Start) return refuse(Refusal::JournalUnwritable);
    }
    result.shown = request.sent;
    result.kind = Begin::Kind::Send;
    return result;
}

Finish StepWorkflow::finish(const StepRequest& request, const RequestOutcome& outcome) {
    Finish result;
    RequestOutcome answered = outcome;
    answered.settling = request.settling;
    StepInstance sent = request.sent;
    if (request.command == StepCommand::Start && outcome.answered &&
        wlscu::classifyStatus(wlscu::Service::NCreate, outcome.status) !=
            wlscu::StatusClass::Failure) {
        // The instance is the one the response names: a provider may
        // make its own UID although the program offered one.
        result.noUid = outcome.sopInstanceUid.empty();
        sent.sopInstanceUid = outcome.sopInstanceUid;
    }
    result.answer = classifyAnswer(request.command, answered);
    const StepInstance after =
        answeredInstance(request.command, result.answer, request.before, sent, now());
    const JournalWrite written =
        write(request.key, true, [&](const StepInstance& latest, StepInstance& line) {
            // Only over the line this request wrote before it went out.
            if (!sameEntry(latest, request.sent)) return false;
            line = after;
            return true;
        });
    result.conflict = !written.decided;
    result.written = written.written;
    result.problem = written.problem;
    result.after = result.conflict ? instanceOf(m_steps, request.key) : after;
    return result;
}

EndedLocally StepWorkflow::endLocally(const StepKey& key, const StepInstance* confirmedFor) {
    EndedLocally result;
    reload();
    const StepInstance* seen = find(m_steps, key);
    if (seen == nullptr) {
        result.refusal = Refusal::NotInJournal;
        return result;
    }
    result.shown = *seen;
    if (!isOpen(seen->state)) {
        result.refusal = Refusal::State;
        return result;
    }
    // Nothing tells the provider: if it still holds the step in progress,
    // it keeps it so. Only the operator can know that this is right.
    if (confirmedFor == nullptr) {
        result.kind = EndedLocally::Kind::NeedsConfirmation;
        return result;
    }
    const StepInstance asked = *confirmedFor;
    const std::int64_t at = now();
    const JournalWrite written =
        write(key, false, [&](const StepInstance& latest, StepInstance& line) {
            // Another instance acted on the step while the question was open.
            if (latest.state != asked.state || latest.sopInstanceUid != asked.sopInstanceUid)
                return false;
            line = latest;
            line.state = StepState::EndedLocally;
            line.changed = at;
            return true;
        });
    const StepInstance* now = find(m_steps, key);
    result.shown = now != nullptr ? *now : StepInstance{};
    if (!written.decided) {
        result.refusal = Refusal::ChangedMeanwhile;
        return result;
    }
    if (!written.written) {
        result.refusal = Refusal::JournalUnwritable;
        result.journalProblem = written.problem;
        return result;
    }
    result.kind = EndedLocally::Kind::Done;
    return result;
}

}  // namespace mpps
