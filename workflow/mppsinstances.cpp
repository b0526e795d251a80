// SPDX-License-Identifier: Apache-2.0
#include "mppsinstances.h"

#include "dimsestatus.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <sys/stat.h>
#include <vector>

namespace mpps {

namespace {

// Keeps track of what is known about each performed procedure step and turns it to and from a
// tab-separated text table. A worklist record becomes a key, instanceOf finds its entry, allowed
// says whether a command fits the state, and after the request classifyAnswer and answeredInstance
// work out the new entry. The table is passed in by the caller; nothing here holds changing state
// of its own. loadTable runs the reading side: read the file, parse all of it or nothing, drop old
// entries, and rename a file it cannot use.
constexpr const char* kHeader = "zenti-wl-scu MPPS instances 1";
constexpr const char* kFileName = "mpps-instances";

struct StateWord {
    StepState state;
    const char* word;
};
// The first three are the Performed Procedure Step Status as DICOM spells
// it; the older table knows only those.
const StateWord kStateWords[] = {
    {StepState::InProgress, "IN PROGRESS"},
    {StepState::Completed, "COMPLETED"},
    {StepState::Discontinued, "DISCONTINUED"},
    {StepState::NotStarted, "NOT STARTED"},
    {StepState::StartUncertain, "START UNCERTAIN"},
    {StepState::CompleteUncertain, "COMPLETE UNCERTAIN"},
    {StepState::AbortUncertain, "ABORT UNCERTAIN"},
    {StepState::FinalAtProvider, "FINAL AT PROVIDER"},
    {StepState::EndedLocally, "ENDED LOCALLY"},
};
// formatTable and parseInto look at just this many rows from the front of kStateWords, so moving
// or inserting a row among the first three changes which states the file may hold.
constexpr size_t kTableStateWords = 3;

// Takes capital digits alone, as escapeField writes them: "%0A" can be read back, "%0a" is
// refused.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// Digits alone, without sign or blanks. The limit of 18 digits rules out overflow, since
// 999999999999999999 is below the 64-bit maximum of about 9.22e18. A bad character leaves the part
// read so far in value ("12x" leaves 12), so use value only after true.
bool parseDecimal(const std::string& text, std::int64_t& value) {
    if (text.empty() || text.size() > 18) return false;
    value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    return true;
}

// Reads errno itself, so call it directly after the failed call, before anything else can change
// errno.
std::string systemError(const std::string& what, const std::string& path) {
    return what + " " + path + ": " + std::strerror(errno);
}

// Makes a text fit for one field of one line: a tab becomes "%09", a newline "%0A" and the percent
// sign "%25", so separators in the file are never part of a value. Bytes from 0x80 up pass
// unchanged, which keeps texts in any 8-bit character set as they are.
std::string escapeField(const std::string& text) {
    std::string out;
    for (const char c : text) {
        // Where char is signed, a byte such as 0xE4 would be negative and pass the test for
        // control characters below.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f || c == '%') {
            char code[4];
            std::snprintf(code, sizeof code, "%%%02X", byte);
            out += code;
        } else {
            out += c;
        }
    }
    return out;
}

// Reverses escapeField. On false, out holds what was decoded before the broken escape.
bool unescapeField(const std::string& text, std::string& out) {
    out.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // Both digits must lie within the text: "%4" has size 2 and fails at i = 0 (2 >= 2), "%41"
        // has size 3 and passes.
        if (i + 2 >= text.size()) return false;
        const int high = hexDigit(text[i + 1]), low = hexDigit(text[i + 2]);
        if (high < 0 || low < 0) return false;
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return true;
}

// Keeps empty fields, so a count of fields is reliable: "a", two tabs and "b" give three fields.
// An empty line gives one empty field, so the result has at least one element.
std::vector<std::string> splitFields(const std::string& line, char separator) {
    std::vector<std::string> fields;
    size_t from = 0;
    for (;;) {
        const size_t at = line.find(separator, from);
        // Without a further separator, at is npos and the length is larger than the rest, which
        // substr cuts to the end of the line.
        fields.push_back(line.substr(from, at - from));
        if (at == std::string::npos) return fields;
        from = at + 1;
    }
}

// Finds an unused name, as rename would replace an existing file: first ".damaged-" and the time,
// then the same with "-1", "-2" and so on. lstat also counts a symbolic link whose target is gone
// as taken.
std::string asideName(const std::string& path, std::int64_t now) {
    const std::string base = path + ".damaged-" + std::to_string(now);
    std::string name = base;
    struct stat info {};
    for (int n = 1; lstat(name.c_str(), &info) == 0; ++n) name = base + "-" + std::to_string(n);
    return name;
}

StepKey stepKeyOf(const WLSCU::rpResults& record) {
    StepKey key;
    key.studyInstanceUid = record.StudyInstanceUID.c_str();
    key.requestedProcedureId = record.RequestedProcedureID.c_str();
    key.spsId = record.sps.ScheduledProcedureStepID.c_str();
    key.patientId = record.PatientID.c_str();
    key.issuerOfPatientId = record.IssuerOfPatientID.c_str();
    key.accessionNumber = record.AccessionNumber.c_str();
    return key;
}

// A missing issuer on either side matches any issuer, while two different ones do not: "A" matches
// "" but not "B". Hence one record may match several recorded keys. Only the oldKey of the first
// argument decides the comparison, so the order of the arguments matters.
bool keyNames(const StepKey& recorded, const StepKey& recordKey) {
    if (!recorded.oldKey)
        return std::tie(recorded.studyInstanceUid, recorded.requestedProcedureId, recorded.spsId,
                        recorded.patientId, recorded.accessionNumber) ==
                   std::tie(recordKey.studyInstanceUid, recordKey.requestedProcedureId,
                            recordKey.spsId, recordKey.patientId, recordKey.accessionNumber) &&
               (recorded.issuerOfPatientId == recordKey.issuerOfPatientId ||
                recorded.issuerOfPatientId.empty() || recordKey.issuerOfPatientId.empty());
    // parseInto fills just these three parts of an old key; comparing the patient or accession
    // number as well would keep its entries from being found.
    return recorded.studyInstanceUid == recordKey.studyInstanceUid &&
           recorded.requestedProcedureId == recordKey.requestedProcedureId &&
           recorded.spsId == recordKey.spsId;
}

// An uncertain start may be sent again. After an uncertain ending either ending is allowed, so a
// Complete may follow an Abort whose answer never came.
bool allowed(StepCommand command, StepState state) {
    if (command == StepCommand::Start)
        return state == StepState::NotStarted || state == StepState::StartUncertain;
    return state == StepState::InProgress || state == StepState::CompleteUncertain ||
           state == StepState::AbortUncertain;
}

StepState stateAfter(StepCommand command) {
    switch (command) {
    case StepCommand::Start: return StepState::InProgress;
    case StepCommand::Complete: return StepState::Completed;
    case StepCommand::Abort: break;
    }
    return StepState::Discontinued;
}

StepState uncertainState(StepCommand command) {
    switch (command) {
    case StepCommand::Start: return StepState::StartUncertain;
    case StepCommand::Complete: return StepState::CompleteUncertain;
    case StepCommand::Abort: break;
    }
    return StepState::AbortUncertain;
}

bool isUncertain(StepState state) {
    return state == StepState::StartUncertain || state == StepState::CompleteUncertain ||
           state == StepState::AbortUncertain;
}

bool isEnded(StepState state) {
    return state == StepState::Completed || state == StepState::Discontinued ||
           state == StepState::FinalAtProvider || state == StepState::EndedLocally;
}

// An uncertain start counts as open too, since the provider may hold the step. NotStarted is
// neither open nor ended.
bool isOpen(StepState state) { return state == StepState::InProgress || isUncertain(state); }

const char* stateWord(StepState state) {
    for (const StateWord& s : kStateWords)
        if (s.state == state) return s.word;
    return "NOT STARTED";
}

// Knows the words of all rows, unlike the table reader, which accepts the first three. On false,
// state is unchanged.
bool stateOfWord(const std::string& word, StepState& state) {
    for (const StateWord& s : kStateWords)
        if (word == s.word) {
            state = s.state;
            return true;
        }
    return false;
}

StepInstance describedInstance(const WLSCU::rpResults& record) {
    StepInstance instance;
    instance.patientName = record.PatientName.c_str();
    instance.requestedProcedureDescription = record.RequestedProcedureDescription.c_str();
    instance.spsDescription = record.sps.ScheduledProcedureStepDescription.c_str();
    instance.specificCharacterSet = record.SpecificCharacterSet.c_str();
    return instance;
}

// Tries the exact key first, then scans the whole table. The result is a copy, so changing it
// leaves the table as it was; without a match it is a default instance.
StepInstance instanceOf(const InstanceTable& table, const StepKey& recordKey, StepKey* key) {
    if (key != nullptr) *key = recordKey;
    const auto found = table.find(recordKey);
    if (found != table.end()) return found->second;
    // A key that differs in the issuer alone, then an old key.
    for (const bool old : {false, true})
        for (const auto& [recorded, instance] : table)
            if (recorded.oldKey == old && keyNames(recorded, recordKey)) {
                // The entry sits under the recorded key, which can differ from recordKey in its
                // issuer or be an old one; the caller needs that key to reach the same entry.
                if (key != nullptr) *key = recorded;
                return instance;
            }
    return StepInstance{};
}

// Sorts an outcome by what it proves about the provider. No answer to a request that went out
// proves nothing, so it is Uncertain; one that never went out changed nothing.
Answer classifyAnswer(StepCommand command, const RequestOutcome& outcome) {
    if (!outcome.answered) return outcome.sent ? Answer::Uncertain : Answer::NotSent;
    // Complete and Abort are both N-SET requests, so they share one reading of the status.
    const wlscu::Service service =
        command == StepCommand::Start ? wlscu::Service::NCreate : wlscu::Service::NSet;
    if (wlscu::classifyStatus(service, outcome.status) != wlscu::StatusClass::Failure) {
        // An instance nobody can address again: the provider may hold it.
        if (command == StepCommand::Start && outcome.sopInstanceUid.empty())
            return Answer::Uncertain;
        return Answer::Done;
    }
    // 0x0111 and 0x0110 say what the provider holds only about a request
    // it may already have carried out: the re-sent Start with the
    // program's own UID, the re-sent ending. To a first request they are
    // refusals like any other (a UID collision, a provider's processing
    // failure), and the step stays as it was.
    if (outcome.settling && command == StepCommand::Start && outcome.status == 0x0111)
        return Answer::AlreadyStarted;
    if (outcome.settling && command != StepCommand::Start && outcome.status == 0x0110)
        return Answer::FinalAtProvider;
    // Each code settles only its own command: a re-sent Start that fails with 0x0110, or a re-sent
    // ending that fails with 0x0111, ends up here.
    return Answer::Refused;
}

// Starts from the instance as sent and corrects what the answer does not bear out. The time is set
// for every answer, refusals included.
StepInstance answeredInstance(StepCommand command, Answer answer, const StepInstance& before,
                              const StepInstance& sent, std::int64_t now) {
    StepInstance after = sent;
    after.changed = now;
    switch (answer) {
    case Answer::Done:
    case Answer::AlreadyStarted: after.state = stateAfter(command); break;
    case Answer::FinalAtProvider: after.state = StepState::FinalAtProvider; break;
    case Answer::Uncertain: after.state = uncertainState(command); break;
    case Answer::Refused:
    case Answer::NotSent:
        // Nothing changed at the provider: the step is as it was, but a
        // new Performed Series or UID made for the request stays with it,
        // so that a retry sends the same.
        after.state = before.state;
        // A Start from a certain state goes back to the earlier UID and start values together with
        // the state. After an uncertain start the sent UID stays, because the provider may already
        // hold an instance under it.
        if (command == StepCommand::Start && !isUncertain(before.state)) {
            after.sopInstanceUid = before.sopInstanceUid;
            after.uidByProgram = before.uidByProgram;
            after.started = before.started;
        }
        break;
    }
    return after;
}

std::size_t countOpen(const InstanceTable& table) {
    std::size_t count = 0;
    for (const auto& entry : table)
        if (isOpen(entry.second.state)) ++count;
    return count;
}

std::size_t countUncertain(const InstanceTable& table) {
    std::size_t count = 0;
    for (const auto& entry : table)
        if (isUncertain(entry.second.state)) ++count;
    return count;
}

// Compares the record with every one its key also names; its own entry in the list is equal and
// has no effect. Texts are compared as raw bytes, so one name in two encodings counts as
// different.
Ambiguity ambiguityOf(const OFVector<WLSCU::rpResults>& records, const WLSCU::rpResults& record) {
    const StepKey key = stepKeyOf(record);
    // The tuple holds references and copies no text, so it must not outlive the record it was made
    // from.
    const auto stepData = [](const WLSCU::rpResults& r) {
        return std::tie(r.RequestedProcedureDescription, r.sps.ScheduledProcedureStepDescription,
                        r.sps.ScheduledProcedureStepStartDate,
                        r.sps.ScheduledProcedureStepStartTime, r.sps.Modality);
    };
    Ambiguity found = Ambiguity::None;
    for (const WLSCU::rpResults& other : records) {
        if (!keyNames(stepKeyOf(other), key)) continue;
        if (other.PatientName != record.PatientName) return Ambiguity::PatientName;
        // No return here: a later record may still differ in the patient's name, which takes
        // precedence.
        if (stepData(other) != stepData(record)) found = Ambiguity::StepData;
    }
    return found;
}

bool isAmbiguous(const OFVector<WLSCU::rpResults>& records, const WLSCU::rpResults& record) {
    return ambiguityOf(records, record) != Ambiguity::None;
}

// Open and uncertain steps stay however old they are. The limit itself is kept: with oldestKept
// 1000, a step ended at 999 goes and one at 1000 stays.
void forgetEndedBefore(InstanceTable& table, std::int64_t oldestKept) {
    for (auto it = table.begin(); it != table.end();) {
        // A step whose start never went out has nothing to keep.
        if ((isEnded(it->second.state) && it->second.changed < oldestKept) ||
            it->second.state == StepState::NotStarted)
            it = table.erase(it);
        else
            ++it;
    }
}

// Writes the three-part key of the older table; patient ID, issuer and accession number are not
// part of a line.
std::string formatTable(const InstanceTable& table) {
    std::string text = std::string(kHeader) + "\n";
    for (const auto& [key, instance] : table) {
        const char* word = nullptr;
        for (size_t i = 0; i < kTableStateWords; ++i)
            if (kStateWords[i].state == instance.state) word = kStateWords[i].word;
        if (word == nullptr) continue;  // the table knew no other state
        text += escapeField(key.studyInstanceUid) + '\t' + escapeField(key.requestedProcedureId) + '\t' +
                escapeField(key.spsId) + '\t' + escapeField(instance.sopInstanceUid) + '\t' + word +
                '\t' + std::to_string(instance.changed) + '\n';
    }
    return text;
}

namespace {

// Stops at the first problem and leaves the lines read so far in table, which is why parseTable
// hands it a separate one.
bool parseInto(const std::string& text, InstanceTable& table, std::string& problem) {
    // Each line ends in a newline, so a missing last one shows that the file was cut off.
    if (text.empty() || text.back() != '\n') {
        problem = "the file is incomplete";
        return false;
    }
    // The last newline is removed first; otherwise splitFields would add an empty line, which
    // would fail the check for 6 fields.
    const std::vector<std::string> lines = splitFields(text.substr(0, text.size() - 1), '\n');
    if (lines[0] != kHeader) {
        problem = "the first line is not \"" + std::string(kHeader) + "\"";
        return false;
    }
    for (size_t n = 1; n < lines.size(); ++n) {
        const std::string where = "line " + std::to_string(n + 1);
        const std::vector<std::string> fields = splitFields(lines[n], '\t');
        if (fields.size() != 6) {
            problem = where + " does not have 6 fields";
            return false;
        }
        StepKey key;
        // Makes keyNames compare the three IDs alone, and instanceOf try this key last.
        key.oldKey = true;
        StepInstance instance;
        if (!unescapeField(fields[0], key.studyInstanceUid) ||
            !unescapeField(fields[1], key.requestedProcedureId) || !unescapeField(fields[2], key.spsId) ||
            !unescapeField(fields[3], instance.sopInstanceUid)) {
            problem = where + " holds a broken %-escape";
            return false;
        }
        if (instance.sopInstanceUid.empty()) {
            problem = where + " has no SOP Instance UID";
            return false;
        }
        bool known = false;
        for (size_t i = 0; i < kTableStateWords; ++i)
            if (fields[4] == kStateWords[i].word) {
                instance.state = kStateWords[i].state;
                known = true;
            }
        if (!known) {
            problem = where + " has an unknown state \"" + fields[4] + "\"";
            return false;
        }
        if (!parseDecimal(fields[5], instance.changed)) {
            problem = where + " has no valid time";
            return false;
        }
        // emplace does not replace an existing key. Two lines for one step could disagree, so the
        // whole file is refused instead of one line being chosen.
        if (!table.emplace(key, instance).second) {
            problem = where + " repeats a step";
            return false;
        }
    }
    return true;
}

}  // namespace

bool parseTable(const std::string& text, InstanceTable& table, std::string& problem) {
    table.clear();
    InstanceTable parsed;
    if (!parseInto(text, parsed, problem)) return false;
    table = std::move(parsed);
    return true;
}

std::string tableFilePath(const std::string& directory) { return directory + "/" + kFileName; }

// A file that does not exist gives an empty table and no problem. One that cannot be read or
// parsed gives an empty table, a problem text and, if the rename succeeds, the new path, so its
// content stays on disk.
LoadedTable loadTable(const std::string& path, std::int64_t now) {
    LoadedTable loaded;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr && errno == ENOENT) return loaded;  // nothing started yet
    std::string text;
    if (file == nullptr) {
        loaded.problem = systemError("cannot read", path);
    } else {
        char buffer[4096];
        size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
        // Must come before fclose, which may change errno.
        if (std::ferror(file)) loaded.problem = systemError("cannot read", path);
        std::fclose(file);
        std::string problem;
        if (loaded.problem.empty() && !parseTable(text, loaded.table, problem))
            loaded.problem = path + " is damaged: " + problem;
    }
    if (loaded.problem.empty()) {
        forgetEndedBefore(loaded.table, now - kKeepEndedSeconds);
        return loaded;
    }
    loaded.table.clear();
    const std::string aside = asideName(path, now);
    if (std::rename(path.c_str(), aside.c_str()) == 0)
        loaded.setAsidePath = aside;
    else
        loaded.problem += "; " + systemError("cannot rename", path);
    return loaded;
}

}  // namespace mpps
