/*
 * Keeps the table of performed steps in a text file with a header line and one line of six
 * tab-separated fields per step, and holds the rules for which command a state admits. Loading
 * reads the whole file, parses it strictly and then drops ended steps that are too old; a file
 * that fails is renamed aside and an empty table is returned with the reason. Saving formats the
 * whole table and replaces the file in one go. Writer and parser share the header, the state words
 * and the escaping, so a change to one needs the matching change to the other.
 */
#include "mppsinstances.h"

#include "atomicfile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <sys/stat.h>
#include <vector>

namespace mpps {

namespace {

// Compared exactly on loading: after any change to this text, files already written count as
// damaged and are set aside.
constexpr const char* kHeader = "zenti-wl-scu MPPS instances 1";
constexpr const char* kFileName = "mpps-instances";

struct StateWord {
    StepState state;
    const char* word;  // as DICOM spells the Performed Procedure Step Status
};
// NotStarted is left out on purpose of the format: formatTable skips a state without a word, and
// the parser accepts no other words.
const StateWord kStateWords[] = {
    {StepState::InProgress, "IN PROGRESS"},
    {StepState::Completed, "COMPLETED"},
    {StepState::Discontinued, "DISCONTINUED"},
};

// Fields are separated by tabs and records by line ends; the IDs come from
// a peer and may hold any byte, so these (and the escape itself) are
// written as %XX.
std::string escape(const std::string& text) {
    std::string out;
    for (const char c : text) {
        // Where char is signed, byte 0xE9 would be negative and be taken for a control character.
        // As unsigned it passes through unchanged, while a tab becomes "%09" and "50%" becomes
        // "50%25".
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f || c == '%') {
            // Room for the percent sign, two digits and the terminating null.
            char code[4];
            std::snprintf(code, sizeof code, "%%%02X", byte);
            out += code;
        } else {
            out += c;
        }
    }
    return out;
}

// Accepts upper case only, which is what escape writes; "%2f" is therefore a broken escape.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool unescape(const std::string& text, std::string& out) {
    out.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // Both digits must be there. In "A%4" the sign is at 1 and the size is 3, so 1 + 2 >= 3
        // fails it; in "%41" 0 + 2 is below 3 and the result is byte 0x41.
        if (i + 2 >= text.size()) return false;
        const int high = hexDigit(text[i + 1]), low = hexDigit(text[i + 2]);
        if (high < 0 || low < 0) return false;
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return true;
}

// Empty fields are kept, so n separators give n + 1 fields and an empty text gives one empty
// field. For the last field find returns npos, and substr cuts the oversized length to the end of
// the text.
std::vector<std::string> split(const std::string& line, char separator) {
    std::vector<std::string> fields;
    size_t from = 0;
    for (;;) {
        const size_t at = line.find(separator, from);
        fields.push_back(line.substr(from, at - from));
        if (at == std::string::npos) return fields;
        from = at + 1;
    }
}

bool parseSeconds(const std::string& text, std::int64_t& value) {
    // Up to 18 digits fit into 64 bits, so the loop below cannot overflow. A sign or a blank is
    // refused as well.
    if (text.empty() || text.size() > 18) return false;
    value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    return true;
}

// Reads errno, so call it before anything else can change that.
std::string systemError(const std::string& what, const std::string& path) {
    return what + " " + path + ": " + std::strerror(errno);
}

// A free name beside the file for a damaged copy.
std::string asideName(const std::string& path, std::int64_t now) {
    const std::string base = path + ".damaged-" + std::to_string(now);
    std::string name = base;
    struct stat info {};
    // lstat also finds a link that points nowhere, so such a name counts as taken. If
    // "x.damaged-1000" exists, "x.damaged-1000-1" is tried next.
    for (int n = 1; lstat(name.c_str(), &info) == 0; ++n) name = base + "-" + std::to_string(n);
    return name;
}

std::string directoryOf(const std::string& path) {
    // "a/b" gives "a", "/b" gives the root, and a bare name gives the current directory.
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

StepKey stepKeyOf(const WLSCU::rpResults& record) {
    return StepKey{record.StudyInstanceUID.c_str(), record.RequestedProcedureID.c_str(),
                   record.sps.ScheduledProcedureStepID.c_str()};
}

// Start needs a step not yet started, the other commands one in progress. A completed or
// discontinued step thus admits no command.
bool allowed(StepCommand command, StepState state) {
    return command == StepCommand::Start ? state == StepState::NotStarted
                                         : state == StepState::InProgress;
}

StepState stateAfter(StepCommand command) {
    switch (command) {
    case StepCommand::Start: return StepState::InProgress;
    case StepCommand::Complete: return StepState::Completed;
    case StepCommand::Abort: break;
    }
    return StepState::Discontinued;
}

// An unknown key gives a default StepInstance, not an error. The result is a copy, so changing it
// leaves the table as it is.
StepInstance instanceOf(const InstanceTable& table, const StepKey& key) {
    const auto found = table.find(key);
    return found != table.end() ? found->second : StepInstance{};
}

std::size_t countInProgress(const InstanceTable& table) {
    std::size_t count = 0;
    for (const auto& entry : table)
        if (entry.second.state == StepState::InProgress) ++count;
    return count;
}

void forgetEndedBefore(InstanceTable& table, std::int64_t oldestKept) {
    for (auto it = table.begin(); it != table.end();) {
        const bool ended = it->second.state == StepState::Completed ||
                           it->second.state == StepState::Discontinued;
        // A step in progress stays however old it is, since it still has to be ended. One that
        // ended exactly at oldestKept stays too. erase returns the next entry, which keeps the
        // loop's iterator valid.
        if (ended && it->second.changed < oldestKept)
            it = table.erase(it);
        else
            ++it;
    }
}

std::string formatTable(const InstanceTable& table) {
    std::string text = std::string(kHeader) + "\n";
    for (const auto& [key, instance] : table) {
        const char* word = nullptr;
        for (const StateWord& s : kStateWords)
            if (s.state == instance.state) word = s.word;
        if (word == nullptr) continue;  // a step not started has nothing to keep
        // parseInto reads these fields by position, 0 to 5, so their order is part of the format.
        // The state word and the number hold no tab or line end and need no escaping.
        text += escape(key.studyInstanceUid) + '\t' + escape(key.requestedProcedureId) + '\t' +
                escape(key.spsId) + '\t' + escape(instance.sopInstanceUid) + '\t' + word +
                '\t' + std::to_string(instance.changed) + '\n';
    }
    return text;
}

namespace {

bool parseInto(const std::string& text, InstanceTable& table, std::string& problem) {
    // Every line is written with a line end, so a file that stops in the middle of a line is
    // recognised here.
    if (text.empty() || text.back() != '\n') {
        problem = "the file is incomplete";
        return false;
    }
    // The last line end is taken off first, or split would add an empty line that fails the field
    // count. There is always a first line, even if empty, so lines[0] exists.
    const std::vector<std::string> lines = split(text.substr(0, text.size() - 1), '\n');
    if (lines[0] != kHeader) {
        problem = "the first line is not \"" + std::string(kHeader) + "\"";
        return false;
    }
    for (size_t n = 1; n < lines.size(); ++n) {
        const std::string where = "line " + std::to_string(n + 1);
        const std::vector<std::string> fields = split(lines[n], '\t');
        if (fields.size() != 6) {
            problem = where + " does not have 6 fields";
            return false;
        }
        StepKey key;
        StepInstance instance;
        if (!unescape(fields[0], key.studyInstanceUid) ||
            !unescape(fields[1], key.requestedProcedureId) || !unescape(fields[2], key.spsId) ||
            !unescape(fields[3], instance.sopInstanceUid)) {
            problem = where + " holds a broken %-escape";
            return false;
        }
        if (instance.sopInstanceUid.empty()) {
            problem = where + " has no SOP Instance UID";
            return false;
        }
        bool known = false;
        for (const StateWord& s : kStateWords)
            if (fields[4] == s.word) {
                instance.state = s.state;
                known = true;
            }
        if (!known) {
            problem = where + " has an unknown state \"" + fields[4] + "\"";
            return false;
        }
        if (!parseSeconds(fields[5], instance.changed)) {
            problem = where + " has no valid time";
            return false;
        }
        // emplace leaves an existing entry alone and reports it. Two lines for one step make the
        // file damaged, as nothing tells which of them holds.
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
    // Parsed into a table of its own, so a failure halfway leaves the caller an empty table and
    // not the first few steps.
    InstanceTable parsed;
    if (!parseInto(text, parsed, problem)) return false;
    table = std::move(parsed);
    return true;
}

std::string tableFilePath(const std::string& directory) { return directory + "/" + kFileName; }

LoadedTable loadTable(const std::string& path, std::int64_t now) {
    LoadedTable loaded;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    // A missing file is the normal first start: an empty table and no problem. Other reasons for
    // not opening it are reported.
    if (file == nullptr && errno == ENOENT) return loaded;  // nothing started yet
    std::string text;
    if (file == nullptr) {
        loaded.problem = systemError("cannot read", path);
    } else {
        char buffer[4096];
        size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
        if (std::ferror(file)) loaded.problem = systemError("cannot read", path);
        std::fclose(file);
        std::string problem;
        // Text from an interrupted read is not parsed; its cut end would be reported as damage in
        // place of the read error.
        if (loaded.problem.empty() && !parseTable(text, loaded.table, problem))
            loaded.problem = path + " is damaged: " + problem;
    }
    if (loaded.problem.empty()) {
        // Shortens the table in memory only; the file keeps the old steps until the table is next
        // saved.
        forgetEndedBefore(loaded.table, now - kKeepEndedSeconds);
        return loaded;
    }
    loaded.table.clear();
    const std::string aside = asideName(path, now);
    // Moving the file away keeps its content from being overwritten by the next save. setAsidePath
    // is filled only if that worked; otherwise the problem text names both errors.
    if (std::rename(path.c_str(), aside.c_str()) == 0)
        loaded.setAsidePath = aside;
    else
        loaded.problem += "; " + systemError("cannot rename", path);
    return loaded;
}

bool saveTable(const std::string& path, const InstanceTable& table, std::string& problem) {
    const std::string directory = directoryOf(path);
    // Creates just the last level of the path; a missing parent is an error. A directory that
    // already exists is the usual case.
    if (::mkdir(directory.c_str(), 0777) != 0 && errno != EEXIST) {
        problem = systemError("cannot create", directory);
        return false;
    }
    // Readable by its owner only: it lists patients' studies.
    const std::string reason = atomicfile::replace(path, formatTable(table), 0600);
    // An empty reason means the file was replaced.
    if (reason.empty()) return true;
    problem = "cannot save " + path + ": " + reason;
    return false;
}

}  // namespace mpps
