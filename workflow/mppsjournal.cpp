// SPDX-License-Identifier: Apache-2.0
#include "mppsjournal.h"

#include "atomicfile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace mpps {

namespace {

// Keeps the steps in an append-only text file where each line holds the whole state of one step
// after one change, and the newest line for a step wins. formatJournalLine and parseJournalLine
// turn an entry into a checksummed line and back, and readJournalText replays the lines into a
// table. loadSteps reads the file, takes in an older table and compacts; writeJournal reads, lets
// a callback decide and appends one line. Both hold the file lock of LockedJournal for their whole
// run, so program instances take turns.
constexpr const char* kFileName = "mpps-journal";
constexpr const char* kFormat = "1";
// Counts the checksum in front: the body has kFields - 1 fields, so parseJournalLine's f runs from
// f[0] (the format) to f[17].
constexpr std::size_t kFields = 19;

// A 32-bit FNV-1a hash. It detects torn or altered lines, and its unsigned arithmetic wraps by
// design.
std::uint32_t checksum(const std::string& text) {
    std::uint32_t hash = 2166136261u;
    for (const char c : text) {
        // Without the cast, bytes from 0x80 up would be sign-extended where char is signed, and
        // the same line would hash differently on another platform.
        hash ^= static_cast<unsigned char>(c);
        hash *= 16777619u;
    }
    return hash;
}

// Zero-padded, so 255 gives "000000ff": parseJournalLine relies on the first tab standing at
// position 8.
std::string hex8(std::uint32_t value) {
    char text[9];
    std::snprintf(text, sizeof text, "%08x", value);
    return text;
}

// Goes on after a short write: of 100 bytes, a first write of 60 leaves 40 for the next round. A
// return of 0 counts as failure, or the loop might never end. On failure part of the bytes may be
// in the file; append takes them back.
bool writeAll(JournalWriter& writer, int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const long n = writer.write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Makes a created or renamed directory entry last through a power loss; syncing the file alone
// does not promise that. Best effort: a failure is ignored.
void syncDirectory(const std::string& directory) {
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// The journal's file opened for appending and locked against the other
// program instances of the user; the lock goes with the descriptor. A
// compaction renames a new file over the path, so a descriptor locked on
// the file it replaced is dropped and the path opened again.
class LockedJournal {
public:
    LockedJournal(const std::string& directory, const std::string& path) : m_path(path) {
        // Creates only the last part of the path; a missing parent ends in the problem text.
        if (::mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) {
            m_problem = systemError("cannot create", directory);
            return;
        }
        for (int attempt = 0; attempt < 100; ++attempt) {
            struct stat before {};
            // Looked up before the open, since O_CREAT hides whether the file is new and its
            // directory entry still has to be synced.
            const bool existed = ::lstat(path.c_str(), &before) == 0;
            // Readable by its owner only: it lists patients' studies.
            m_fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW,
                          0600);
            if (m_fd < 0) {
                m_problem = systemError("cannot open", path);
                return;
            }
            if (!existed) syncDirectory(directory);
            // Blocks until the other holder is done. A signal only restarts the wait.
            while (::flock(m_fd, LOCK_EX) != 0) {
                if (errno == EINTR) continue;
                m_problem = systemError("cannot lock", path);
                return;
            }
            // Waiting for the lock may have outlasted a rename by loadSteps. Only when device and
            // inode of the descriptor and of the path agree is this the current file; lines
            // appended to the replaced one would be lost.
            struct stat opened {}, named {};
            if (::fstat(m_fd, &opened) == 0 && ::stat(path.c_str(), &named) == 0 &&
                opened.st_dev == named.st_dev && opened.st_ino == named.st_ino)
                return;
            ::close(m_fd);
            m_fd = -1;
        }
        m_problem = "cannot lock " + path + ": it keeps being replaced";
    }
    ~LockedJournal() {
        if (m_fd >= 0) ::close(m_fd);
    }
    LockedJournal(const LockedJournal&) = delete;
    LockedJournal& operator=(const LockedJournal&) = delete;

    // Both parts matter: after a failed flock the descriptor is still open, but the problem is
    // set.
    bool good() const { return m_fd >= 0 && m_problem.empty(); }
    const std::string& problem() const { return m_problem; }

    // Reads by explicit offset, so the descriptor's own position plays no part. On failure text
    // may hold the part read so far.
    bool read(std::string& text, std::string& problem) const {
        text.clear();
        char buffer[65536];
        for (off_t at = 0;;) {
            const ssize_t n = ::pread(m_fd, buffer, sizeof buffer, at);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                problem = systemError("cannot read", m_path);
                return false;
            }
            if (n == 0) return true;
            text.append(buffer, static_cast<std::size_t>(n));
            at += n;
        }
    }

    // The line at the end of the file, on a line of its own even when the
    // file ends in a torn line, forced to the disk.
    bool append(JournalWriter& writer, const std::string& line, std::string& problem) const {
        std::string bytes = line;
        struct stat info {};
        // Starts as a line end, so an empty file, or one whose last byte cannot be read, gets no
        // extra line break.
        char last = '\n';
        const bool sized = ::fstat(m_fd, &info) == 0;
        if (sized && info.st_size > 0 && ::pread(m_fd, &last, 1, info.st_size - 1) == 1 &&
            last != '\n')
            bytes.insert(bytes.begin(), '\n');
        if (!writeAll(writer, m_fd, bytes) || writer.sync(m_fd) != 0) {
            // Taken before the truncation below, whose calls could overwrite errno.
            problem = systemError("cannot write", m_path);
            // A line that may not last is taken back, whole or torn: the
            // file then holds what the caller believes it holds.
            if (sized && ::ftruncate(m_fd, info.st_size) == 0) writer.sync(m_fd);
            return false;
        }
        return true;
    }

private:
    std::string m_path;
    std::string m_problem;
    int m_fd = -1;
};

// The journal wins for a key both hold; steps found only in the old table stay visible.
InstanceTable merged(const InstanceTable& oldTable, const InstanceTable& journal) {
    InstanceTable steps = oldTable;
    for (const auto& [key, instance] : journal) steps[key] = instance;
    return steps;
}

}  // namespace

// May write less than asked and leaves errno set, both of which writeAll handles.
long JournalWriter::write(int fd, const char* bytes, std::size_t size) {
    return static_cast<long>(::write(fd, bytes, size));
}

int JournalWriter::sync(int fd) { return ::fsync(fd); }

std::string journalFilePath(const std::string& directory) {
    return directory + "/" + kFileName;
}

// The order of the fields is the format: parseJournalLine reads them back by index, so a change
// here needs the same change there. Escaping keeps tabs and line ends in a peer's text from
// splitting the line.
std::string formatJournalLine(const StepKey& key, const StepInstance& instance) {
    const std::string fields[kFields - 1] = {
        kFormat,
        std::to_string(instance.changed),
        stateWord(instance.state),
        key.studyInstanceUid,
        key.requestedProcedureId,
        key.spsId,
        key.patientId,
        key.issuerOfPatientId,
        key.accessionNumber,
        key.oldKey ? "old key" : "",
        instance.sopInstanceUid,
        instance.uidByProgram ? "program" : "provider",
        instance.seriesInstanceUid,
        std::to_string(instance.started),
        instance.patientName,
        instance.requestedProcedureDescription,
        instance.spsDescription,
        instance.specificCharacterSet,
    };
    std::string body;
    for (const std::string& field : fields) {
        // Works because the first field, kFormat, is not empty; an empty first field would lose
        // its separator.
        if (!body.empty()) body += '\t';
        body += escapeField(field);
    }
    return hex8(checksum(body)) + '\t' + body + '\n';
}

// The checksum is tested first, then the format, then the number of fields, so an intact line of
// another format is reported as such. On failure key and instance may already be partly filled and
// must not be used.
bool parseJournalLine(const std::string& line, StepKey& key, StepInstance& instance,
                      std::string& problem) {
    const size_t tab = line.find('\t');
    // A line without a tab fails here too, as find then returns npos.
    if (tab != 8 || hex8(checksum(line.substr(tab + 1))) != line.substr(0, tab)) {
        problem = "the checksum does not match";
        return false;
    }
    const std::vector<std::string> raw = splitFields(line.substr(tab + 1), '\t');
    if (raw.empty() || raw[0] != kFormat) {
        problem = "it is of an unknown format";
        return false;
    }
    if (raw.size() != kFields - 1) {
        problem = "it does not have " + std::to_string(kFields) + " fields";
        return false;
    }
    std::vector<std::string> f(raw.size());
    for (size_t i = 0; i < raw.size(); ++i)
        if (!unescapeField(raw[i], f[i])) {
            problem = "it holds a broken %-escape";
            return false;
        }
    key = StepKey{f[3], f[4], f[5], f[6], f[7], f[8], f[9] == "old key"};
    instance = StepInstance{};
    if (!stateOfWord(f[2], instance.state)) {
        problem = "it has an unknown state \"" + f[2] + "\"";
        return false;
    }
    if (!parseDecimal(f[1], instance.changed) || !parseDecimal(f[13], instance.started)) {
        problem = "it has no valid time";
        return false;
    }
    instance.sopInstanceUid = f[10];
    instance.uidByProgram = f[11] == "program";
    instance.seriesInstanceUid = f[12];
    instance.patientName = f[14];
    instance.requestedProcedureDescription = f[15];
    instance.spsDescription = f[16];
    instance.specificCharacterSet = f[17];
    return true;
}

// Replays the text from the top. Text ending in a line end leaves an empty last piece, which is
// dropped; anything else there is a torn line and counts as damaged without being parsed. A
// damaged line does not stop the reading, so its step keeps the state of its last good line.
JournalText readJournalText(const std::string& text) {
    JournalText read;
    std::vector<std::string> lines = splitFields(text, '\n');
    const bool torn = !lines.back().empty();
    if (!torn) lines.pop_back();
    for (size_t n = 0; n < lines.size(); ++n) {
        const std::string where = "line " + std::to_string(n + 1);
        StepKey key;
        StepInstance instance;
        std::string problem;
        if (torn && n + 1 == lines.size())
            problem = "it is incomplete";
        else if (parseJournalLine(lines[n], key, instance, problem)) {
            read.table[key] = instance;
            // Counts superseded lines as well: three good lines for one step give goodLines 3 and
            // one table entry, which tells loadSteps that compacting pays.
            ++read.goodLines;
            continue;
        }
        read.problems.push_back(where + ": " + problem);
        read.damagedLines.push_back(lines[n]);
    }
    return read;
}

LoadedSteps loadSteps(const std::string& directory, std::int64_t now) {
    LoadedSteps loaded;
    LoadedTable old = loadTable(tableFilePath(directory), now);
    if (!old.problem.empty()) {
        loaded.problems.push_back(old.problem);
        if (!old.setAsidePath.empty()) loaded.setAsidePaths.push_back(old.setAsidePath);
    }
    loaded.oldTable = old.table;

    const std::string path = journalFilePath(directory);
    struct stat info {};
    // With nothing recorded anywhere it returns early, as LockedJournal would create the directory
    // and the file.
    if (old.table.empty() && ::lstat(path.c_str(), &info) != 0 && errno == ENOENT)
        return loaded;
    const LockedJournal journal(directory, path);
    std::string text, problem;
    if (!journal.good() || !journal.read(text, problem)) {
        loaded.problems.push_back(journal.good() ? problem : journal.problem());
        loaded.table = std::move(old.table);
        return loaded;
    }
    JournalText read = readJournalText(text);
    for (const std::string& p : read.problems) loaded.problems.push_back(path + ", " + p);

    // The older table is taken into the journal once and then retired (kept
    // beside it under another name, never read again): left in place, its
    // steps would come back as they were whenever the journal forgot them.
    if (!old.table.empty()) {
        JournalWriter system;
        bool imported = true;
        for (const auto& [key, instance] : old.table) {
            // The journal's entry is newer than the table's. The skip also lets an import that
            // broke off be repeated without undoing later changes.
            if (read.table.count(key) != 0) continue;
            if (!journal.append(system, formatJournalLine(key, instance), problem)) {
                loaded.problems.push_back(problem);
                imported = false;
                break;
            }
            read.table[key] = instance;
            ++read.goodLines;
        }
        const std::string table = tableFilePath(directory);
        // Renamed only once every step is in the journal. If that fails, loaded.oldTable keeps the
        // steps and the next load tries again.
        if (imported && std::rename(table.c_str(), (table + ".retired").c_str()) == 0) {
            syncDirectory(directory);
            loaded.oldTable.clear();
        }
    }

    // The damaged lines are kept aside before the journal is compacted
    // without them; when they cannot be, the journal stays as it is.
    bool compact = true;
    if (!read.damagedLines.empty()) {
        std::string aside;
        for (const std::string& line : read.damagedLines) aside += line + '\n';
        const std::string asidePath = asideName(path, now);
        const std::string reason = atomicfile::replace(asidePath, aside, 0600);
        if (reason.empty())
            loaded.setAsidePaths.push_back(asidePath);
        else {
            loaded.problems.push_back("cannot set the damaged lines aside in " + asidePath +
                                      ": " + reason);
            compact = false;
        }
    }
    // Days are counted on the journal's own clock: a wall clock ahead of
    // the newest line (a bad RTC, an NTP step) would forget a step ended
    // minutes ago. One behind it forgets less, which is safe.
    std::int64_t newest = 0;
    for (const auto& entry : read.table) newest = std::max(newest, entry.second.changed);
    // With newest at 1,000,000 and now wrongly at 5,000,000, the limit is 1,000,000 - 604,800 =
    // 395,200, so a step ended at 999,000 stays.
    forgetEndedBefore(read.table, std::min(now, newest) - kKeepEndedSeconds);
    // More good lines than steps means superseded or forgotten ones. The rewrite replaces the file
    // while the lock on the old one is held; those waiting for it notice the change and open the
    // path again.
    if (compact && (read.goodLines > read.table.size() || !read.damagedLines.empty())) {
        std::string kept;
        for (const auto& [key, instance] : read.table) kept += formatJournalLine(key, instance);
        const std::string reason = atomicfile::replace(path, kept, 0600);
        if (!reason.empty()) loaded.problems.push_back("cannot compact " + path + ": " + reason);
    }
    loaded.table = merged(old.table, read.table);
    return loaded;
}

// Reading, deciding and appending happen under one lock, so decide sees the latest state of other
// program instances. decide must not load or write this journal itself: a second flock through
// another descriptor would wait forever.
JournalWrite writeJournal(const std::string& directory, const InstanceTable& oldTable,
                          const JournalDecision& decide, JournalWriter* writer) {
    JournalWrite result;
    const std::string path = journalFilePath(directory);
    const LockedJournal journal(directory, path);
    std::string text;
    result.read = journal.good() && journal.read(text, result.problem);
    if (result.read)
        result.steps = merged(oldTable, readJournalText(text).table);
    else
        result.steps = oldTable;
    if (!journal.good()) result.problem = journal.problem();

    StepKey key;
    StepInstance instance;
    // Called even when the journal could not be locked or read, then with the old table's steps
    // only; result.read tells the two cases apart.
    result.decided = decide(result.steps, key, instance);
    if (!result.decided) return result;
    result.steps[key] = instance;
    // The new entry is in result.steps by now, but nothing is appended to a journal that could not
    // be read; result.written stays unset.
    if (!journal.good() || !result.problem.empty()) return result;
    JournalWriter system;
    result.written = journal.append(writer != nullptr ? *writer : system,
                                    formatJournalLine(key, instance), result.problem);
    return result;
}

}  // namespace mpps
