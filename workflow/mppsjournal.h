// SPDX-License-Identifier: Apache-2.0
// The MPPS journal: the file in the per-user directory that keeps every
// step the operator acted on. It is only ever appended to, one line per
// change of a step, each line holding the step's whole entry after the
// change and a checksum; the last line of a step wins. A step's line is
// written (and forced to the disk) before its request is sent, in the
// uncertain state, and again when the answer is known; so a crash at any
// moment leaves each step either in a known state or explicitly uncertain.
//
// Every program instance of the user appends to the same file under a lock
// and reads it again under that lock before it decides, so two instances
// never overwrite each other's steps and never start one step twice.
//
// A damaged line (a torn last line, garbage, a wrong checksum, an unknown
// state) loses that line only: it is reported, copied to a file set aside
// and left out when the journal is next compacted. No window here.
#pragma once

#include "mppsinstances.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace mpps {

// The journal's file in a directory.
std::string journalFilePath(const std::string& directory);

// One line of the journal, with its line end.
std::string formatJournalLine(const StepKey& key, const StepInstance& instance);

// The line's entry (line without its end), or false and why not.
bool parseJournalLine(const std::string& line, StepKey& key, StepInstance& instance,
                      std::string& problem);

struct JournalText {
    InstanceTable table;
    // "line 3: the checksum does not match", one per damaged line, with
    // the damaged lines themselves (a torn last line included).
    std::vector<std::string> problems;
    std::vector<std::string> damagedLines;
    std::size_t goodLines = 0;
};

// Folds the journal's text into the steps' latest entries.
JournalText readJournalText(const std::string& text);

// What the program knows of its steps when it starts: the journal, and the
// older table file beside it.
struct LoadedSteps {
    InstanceTable table;
    // The steps of the older table alone, which no journal line replaces
    // yet: every later read of the journal lays its lines over them.
    InstanceTable oldTable;
    // What was wrong, one text per damaged line or unreadable file.
    std::vector<std::string> problems;
    // Where the damaged lines (or the damaged table) were copied.
    std::vector<std::string> setAsidePaths;
};

// Reads the journal and the older table of a directory under the journal's
// lock; the older table's steps are appended to the journal and the table
// is renamed to <table>.retired. The journal is compacted when that loses nothing: damaged lines go
// to a file set aside, steps ended before now - kKeepEndedSeconds are
// dropped, and each step keeps its latest line.
LoadedSteps loadSteps(const std::string& directory, std::int64_t now);

// The two calls that put a line on the disk, as write(2) and fsync(2). The
// journal uses the system's; a test hands in its own to make them fail
// (a full disk, an I/O error, a line torn part way).
class JournalWriter {
public:
    virtual ~JournalWriter() = default;
    virtual long write(int fd, const char* bytes, std::size_t size);
    virtual int sync(int fd);
};

// The entry to write for a step, given the latest steps of the journal (its
// own and other instances'). Sets key and instance and returns true to
// append them; false writes nothing.
using JournalDecision =
    std::function<bool(const InstanceTable& steps, StepKey& key, StepInstance& instance)>;

struct JournalWrite {
    bool read = false;     // the journal was read: steps holds every instance's lines
    bool written = false;  // the line is on the disk
    bool decided = false;  // what decide returned
    std::string problem;   // why the journal could not be read or written
    InstanceTable steps;   // the journal's steps, with the new line when written
};

// Under the journal's lock: reads the journal (creating the directory and
// the file when missing), asks decide, appends its line and forces it to
// the disk. A journal that cannot be read still gets decide's line when it
// can be written; steps then holds the old table only.
JournalWrite writeJournal(const std::string& directory, const InstanceTable& oldTable,
                          const JournalDecision& decide, JournalWriter* writer = nullptr);

}  // namespace mpps
