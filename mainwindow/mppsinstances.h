// The MPPS instances the operator created, one per scheduled procedure
// step, with the state each was last set to; and the small file in the
// per-user directory that keeps them across runs. No window here, so the
// rules and the file handling can be checked on their own.
#pragma once

#include "wlscu.h"

#include <cstdint>
#include <map>
#include <string>
#include <tuple>

namespace mpps {

// A scheduled procedure step is identified by its study, its requested
// procedure and its own ID together: an SPS ID is unique only within its
// requested procedure, and schedulers happily number every patient's
// steps "1", "2". The texts are the record's bytes as received.
struct StepKey {
    std::string studyInstanceUid;
    std::string requestedProcedureId;
    std::string spsId;

    bool operator<(const StepKey& other) const {
        return std::tie(studyInstanceUid, requestedProcedureId, spsId) <
               std::tie(other.studyInstanceUid, other.requestedProcedureId, other.spsId);
    }
    bool operator==(const StepKey& other) const {
        return studyInstanceUid == other.studyInstanceUid &&
               requestedProcedureId == other.requestedProcedureId && spsId == other.spsId;
    }
};

StepKey stepKeyOf(const WLSCU::rpResults& record);

// not started -> in progress -> completed | discontinued, nothing else.
enum class StepState { NotStarted, InProgress, Completed, Discontinued };

enum class StepCommand { Start, Complete, Abort };

// Whether the command may be sent for a step in this state.
bool allowed(StepCommand command, StepState state);

// The state a successful command leaves the step in.
StepState stateAfter(StepCommand command);

struct StepInstance {
    std::string sopInstanceUid;
    StepState state = StepState::NotStarted;
    std::int64_t changed = 0;  // seconds since the epoch, UTC
};

using InstanceTable = std::map<StepKey, StepInstance>;

// The entry of a step, or a not-started one.
StepInstance instanceOf(const InstanceTable& table, const StepKey& key);

std::size_t countInProgress(const InstanceTable& table);

// Ended steps (completed or discontinued) are of no more use after a
// while; in-progress ones are kept however old, since only they can still
// be ended.
constexpr std::int64_t kKeepEndedSeconds = 7 * 24 * 60 * 60;
void forgetEndedBefore(InstanceTable& table, std::int64_t oldestKept);

// The file's text, and back. parseTable returns false (and says why in
// problem) for anything that is not exactly what formatTable writes.
std::string formatTable(const InstanceTable& table);
bool parseTable(const std::string& text, InstanceTable& table, std::string& problem);

// The file of the table in a directory.
std::string tableFilePath(const std::string& directory);

struct LoadedTable {
    InstanceTable table;
    // Empty when the file was read (or did not exist yet). Otherwise what
    // was wrong with it; the file was then moved to setAsidePath (empty
    // when even that failed) so that the next save starts afresh without
    // destroying what may still be recovered by hand.
    std::string problem;
    std::string setAsidePath;
};

// Reads the table; ended steps changed before now - kKeepEndedSeconds are
// left out.
LoadedTable loadTable(const std::string& path, std::int64_t now);

// Replaces the file with the table: written to a temporary file in the
// same directory, flushed to the disk and renamed over the old one, so
// that a crash leaves either the old table or the new one, never a mix.
// Creates the directory when it is missing. False with the reason in
// problem when it could not.
bool saveTable(const std::string& path, const InstanceTable& table, std::string& problem);

}  // namespace mpps
