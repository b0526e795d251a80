// SPDX-License-Identifier: Apache-2.0
// The one place that decides what happens to an MPPS step: whether a
// command may go out (and what it sends), what the provider's answer makes
// of the step, what the journal records before and after, and what the
// operator is told. The window asks it and shows its answers; it makes no
// UID and writes no journal line itself. docs/decisions.md holds the
// transition table this code follows.
#pragma once

#include "mppsinstances.h"
#include "mppsjournal.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace mpps {

// The step a command is for: a worklist entry (with the entries listed
// beside it, which may name the same step), or a step of the journal only.
struct StepSubject {
    StepKey key;
    const WLSCU::rpResults* record = nullptr;
    const OFVector<WLSCU::rpResults>* worklist = nullptr;
};

// Why a command is not sent. The window words each one.
enum class Refusal {
    None,
    NoStudyUid,         // Start of an entry without a Study Instance UID
    AmbiguousPatient,   // another entry names the same step under another patient name
    AmbiguousStepData,  // another entry names the same step with other step data
    AmbiguousOldKey,    // recorded under an older key that another entry shares
    State,              // the step's state does not admit the command
    NotConfirmed,       // the operator did not take the risk of a second instance
    ChangedMeanwhile,   // another program instance changed the step since it was shown
    JournalUnwritable,  // a Start whose line cannot be written is not sent
    NotInJournal,       // a step of the journal that is gone from it
};

// A command on a step, from the journal line written before it went out to
// the one written with its answer.
struct StepRequest {
    StepCommand command = StepCommand::Start;
    StepKey key;          // as the journal records the step
    StepInstance before;  // the entry before the command
    StepInstance sent;    // the entry journaled (or held unwritten) as it went out
    // Re-sent to settle an uncertain request: the same UID, the same series.
    bool settling = false;
};

struct Begin {
    enum class Kind { Refused, NeedsConfirmation, Send };
    Kind kind = Kind::Refused;
    Refusal refusal = Refusal::None;
    // The step as it now stands, for every row that shows it.
    StepKey key;
    StepInstance shown;
    StepRequest request;  // Send
    // Why the journal could not be written (Send of an ending, or
    // JournalUnwritable); empty when it was.
    std::string journalProblem;
};

struct Finish {
    Answer answer = Answer::NotSent;
    StepInstance after;
    // The answer line is on the disk; otherwise problem says why, and the
    // step shows "not yet written" until a later write succeeds.
    bool written = false;
    std::string problem;
    // Another program instance changed the step while the request was
    // out: the answer is reported, and the journal keeps the other's line.
    bool conflict = false;
    // A Start the provider accepted without a usable SOP Instance UID.
    bool noUid = false;
};

struct EndedLocally {
    enum class Kind { Refused, NeedsConfirmation, Done };
    Kind kind = Kind::Refused;
    Refusal refusal = Refusal::None;
    StepInstance shown;
    std::string journalProblem;
};

class StepWorkflow {
public:
    struct Hooks {
        std::function<std::int64_t()> clock;          // seconds since the epoch
        std::function<std::string()> newSopInstanceUid;
        std::function<std::string()> newSeriesInstanceUid;
        JournalWriter* writer = nullptr;              // the system's when null
    };

    // Loads the journal (and the older table) of the directory.
    StepWorkflow(std::string directory, Hooks hooks);
    explicit StepWorkflow(std::string directory);

    // What loading found wrong (damaged lines, unreadable files), and
    // where damaged lines were set aside.
    const LoadedSteps& loaded() const { return m_loaded; }

    // The steps as this instance knows them: the journal as every instance
    // left it, with the lines this one could not write yet on top.
    const InstanceTable& steps() const { return m_steps; }
    StepInstance stepOf(const StepKey& recordKey, StepKey* key = nullptr) const;
    // The step's latest entry is not on the disk yet.
    bool unwritten(const StepKey& key) const { return m_unwritten.count(key) != 0; }
    bool anyUnwritten() const { return !m_unwritten.empty(); }

    // Reads what every instance appended; the unwritten lines are tried
    // again first. Never replaces this instance's newer state by an older
    // line of the file (but another instance's later line wins).
    const InstanceTable& reload();
    // Tries the unwritten lines again; true when none is left.
    bool retryUnwritten();

    // Whether the command may go out for the step and, when it may, the
    // request, journaled as uncertain. confirmedFor: null, or the entry a
    // NeedsConfirmation showed and the operator accepted the risk for (it
    // holds only while the step is still in it). uidByProgram: the program
    // makes the SOP Instance UID of a new Start.
    Begin begin(StepCommand command, const StepSubject& subject,
                const StepInstance* confirmedFor, bool uidByProgram);

    // The step after the provider's answer, journaled.
    Finish finish(const StepRequest& request, const RequestOutcome& outcome);

    // Records an open step as ended here, nothing sent; confirmedFor as for
    // begin.
    EndedLocally endLocally(const StepKey& key, const StepInstance* confirmedFor);

private:
    std::int64_t now() const;
    // Appends the line under the journal's lock when decide agrees with
    // the journal's latest state of the step. A line that cannot be
    // written stays in memory, newer than the file's, and is written later.
    // keepUnwritten: a line that cannot be written still stands (its
    // request goes out or was answered); otherwise it is dropped.
    JournalWrite write(const StepKey& key, bool keepUnwritten,
                       const std::function<bool(const StepInstance& latest,
                                                StepInstance& line)>& decide);
    void adopt(const InstanceTable& journal);

    std::string m_directory;
    Hooks m_hooks;
    LoadedSteps m_loaded;
    InstanceTable m_steps;
    // Lines not on the disk yet, with the journal's line they replace (what
    // the file held when they were made): while the file still holds that,
    // they are newer.
    struct Unwritten {
        StepInstance line;
        bool basisKnown = false;
        StepInstance basis;
    };
    std::map<StepKey, Unwritten> m_unwritten;
};

}  // namespace mpps
