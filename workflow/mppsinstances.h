// SPDX-License-Identifier: Apache-2.0
// The MPPS steps the operator acted on, one per scheduled procedure step,
// with the state each is in; and the rules of what may be sent for a step.
// The steps are kept in the MPPS journal (mppsjournal.h); an older program
// kept them in a table file, which is read once, taken into the journal and
// retired (loadTable, loadSteps). No window here, so the rules can be
// checked on their own.
#pragma once

#include "wlscu.h"

#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace mpps {

// A scheduled procedure step is identified by its whole scheduling
// identity: the patient (with the issuer of the ID when the worklist names
// one), the study, the order (accession number), the requested procedure
// and the step. Schedulers number requested procedures and steps per order
// ("1", "1"), leave the study UID out, or keep one order under two patient
// IDs after a merge; any smaller key lets a command reach another order's
// instance. The texts are the record's bytes as received.
struct StepKey {
    std::string studyInstanceUid;
    std::string requestedProcedureId;
    std::string spsId;
    std::string patientId;
    std::string issuerOfPatientId;
    std::string accessionNumber;
    // Recorded by an older program under study, requested procedure and
    // step only: it names every step that agrees on those three.
    bool oldKey = false;

    auto tied() const {
        return std::tie(studyInstanceUid, requestedProcedureId, spsId, patientId,
                        issuerOfPatientId, accessionNumber, oldKey);
    }
    bool operator<(const StepKey& other) const { return tied() < other.tied(); }
    bool operator==(const StepKey& other) const { return tied() == other.tied(); }
};

StepKey stepKeyOf(const WLSCU::rpResults& record);

// Whether a recorded key names the step of a record (whose key is
// recordKey): the same identity, or an old key that agrees on its parts.
// An Issuer of Patient ID that only one of them has does not tell two
// steps apart: schedulers start or stop sending it for the same order.
bool keyNames(const StepKey& recorded, const StepKey& recordKey);

// not started -> in progress -> completed | discontinued. A request whose
// answer was lost after it was sent leaves the step uncertain until it is
// settled; "final at the provider" is a step whose provider refused an
// ending because it already holds a final state; "ended locally" is a step
// the operator gave up on without telling the provider.
enum class StepState {
    NotStarted,
    StartUncertain,
    InProgress,
    CompleteUncertain,
    AbortUncertain,
    Completed,
    Discontinued,
    FinalAtProvider,
    EndedLocally,
};

enum class StepCommand { Start, Complete, Abort };

// Whether the command may be sent for a step in this state. Start settles
// an uncertain start, Complete and Abort an uncertain ending.
bool allowed(StepCommand command, StepState state);

// The state a successful command leaves the step in, and the one it is in
// while the answer is awaited (and after, when the answer was lost).
StepState stateAfter(StepCommand command);
StepState uncertainState(StepCommand command);

bool isUncertain(StepState state);
bool isEnded(StepState state);
// In progress or uncertain: a step that may still need an ending.
bool isOpen(StepState state);

// The word of a state in the journal, and back (false for an unknown word).
const char* stateWord(StepState state);
bool stateOfWord(const std::string& word, StepState& state);

struct StepInstance {
    std::string sopInstanceUid;  // empty while the provider's UID is not known
    StepState state = StepState::NotStarted;
    std::int64_t changed = 0;  // seconds since the epoch, UTC
    std::int64_t started = 0;  // when Start was first sent; 0: never
    // The program made the SOP Instance UID: an uncertain start is settled
    // by sending the same N-CREATE again.
    bool uidByProgram = false;
    // The Series Instance UID of the Performed Series of the ending sent
    // (or being sent): a retry sends the same series.
    std::string seriesInstanceUid;
    // What the operator saw of the step, as the worklist sent the bytes.
    std::string patientName;
    std::string requestedProcedureDescription;
    std::string spsDescription;
    std::string specificCharacterSet;
};

using InstanceTable = std::map<StepKey, StepInstance>;

// A new entry for the record's step with its texts, not started.
StepInstance describedInstance(const WLSCU::rpResults& record);

// The entry that names the step of a record (its own key first, then an old
// key), or a not-started one. key is set to the recorded key (recordKey when
// none is recorded).
StepInstance instanceOf(const InstanceTable& table, const StepKey& recordKey,
                        StepKey* key = nullptr);

// What the provider answered to a request, as values: nothing is read out
// of a message text.
struct RequestOutcome {
    bool sent = false;      // the request may have reached the provider
    bool answered = false;  // a response came, with this status
    unsigned short status = 0;
    // N-CREATE: the UID of the instance after the answer (the program's, or
    // the provider's in the response); empty when none is usable.
    std::string sopInstanceUid;
    // The request was re-sent to settle an uncertain one: the same Start
    // with the program's UID, or the same ending.
    bool settling = false;
};

// What the outcome of a command means for its step.
enum class Answer {
    Done,             // the provider carried it out
    AlreadyStarted,   // a re-sent N-CREATE with the program's UID: 0x0111, the instance exists
    FinalAtProvider,  // a re-sent N-SET: 0x0110, the provider holds a final state already
    Refused,          // the provider answered with a failure: nothing changed
    Uncertain,        // sent, and the answer was lost (or named no usable instance)
    NotSent,          // failed before the request went out
};
Answer classifyAnswer(StepCommand command, const RequestOutcome& outcome);

// The step's entry after the answer. before: the entry before the command;
// sent: the one journaled when it was sent (uncertain).
StepInstance answeredInstance(StepCommand command, Answer answer, const StepInstance& before,
                              const StepInstance& sent, std::int64_t now);

// Steps still in progress or uncertain.
std::size_t countOpen(const InstanceTable& table);
std::size_t countUncertain(const InstanceTable& table);

// Whether the records hold another entry of the same identity under another
// patient name, or with other step data (procedure or step description,
// scheduled start, modality): a command on either could reach the other's
// instance.
enum class Ambiguity { None, PatientName, StepData };
Ambiguity ambiguityOf(const OFVector<WLSCU::rpResults>& records,
                      const WLSCU::rpResults& record);
bool isAmbiguous(const OFVector<WLSCU::rpResults>& records,
                 const WLSCU::rpResults& record);

// Ended steps are of no more use after a while, steps not started at all
// never; open ones are kept however old, since only they can still be ended.
constexpr std::int64_t kKeepEndedSeconds = 7 * 24 * 60 * 60;
void forgetEndedBefore(InstanceTable& table, std::int64_t oldestKept);

// ---- the older table file ----
//
// Written by an older program: a header line, then a line per step of
// study UID, requested procedure ID, SPS ID, SOP Instance UID, state and
// time. Its steps are read under old keys and kept; the program never
// writes it again. parseTable returns false (and says why in problem) for
// anything that is not such a table.
std::string formatTable(const InstanceTable& table);
bool parseTable(const std::string& text, InstanceTable& table, std::string& problem);

// The file of the table in a directory.
std::string tableFilePath(const std::string& directory);

struct LoadedTable {
    InstanceTable table;
    // Empty when the file was read (or did not exist). Otherwise what was
    // wrong with it; the file was then moved to setAsidePath (empty when
    // even that failed) so that it can still be recovered by hand.
    std::string problem;
    std::string setAsidePath;
};

// Reads the table; ended steps changed before now - kKeepEndedSeconds are
// left out.
LoadedTable loadTable(const std::string& path, std::int64_t now);

// Fields are separated by tabs and records by line ends; texts from a peer
// may hold any byte, so these (and the escape itself) are written as %XX.
std::string escapeField(const std::string& text);
bool unescapeField(const std::string& text, std::string& out);
std::vector<std::string> splitFields(const std::string& line, char separator);

// A free name beside path for a copy set aside: path.damaged-<now>[-n].
std::string asideName(const std::string& path, std::int64_t now);

// Helpers of the step files (the old table and the journal): a decimal
// number of at most 18 digits, and a failed system call as text.
bool parseDecimal(const std::string& text, std::int64_t& value);
std::string systemError(const std::string& what, const std::string& path);

}  // namespace mpps
