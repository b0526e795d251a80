// SPDX-License-Identifier: Apache-2.0
// What the log file keeps of the console: every console line is copied to
// it, but the log holds patient data for as long as it is kept, so the
// lines that are detail (the whole dump of a worklist response) reach it
// only at its debug level, and a short note stands in for them at the
// default level. The console itself shows the same as ever.
#pragma once

#include <atomic>
#include <string>

namespace wlscu {

// While an object of this class lives, the console lines that its thread
// writes are detail.
class ConsoleDetail {
public:
    ConsoleDetail() : m_outer(active()) { flag() = true; }
    ~ConsoleDetail() { flag() = m_outer; }
    ConsoleDetail(const ConsoleDetail&) = delete;
    ConsoleDetail& operator=(const ConsoleDetail&) = delete;

    static bool active() { return flag(); }

private:
    static bool& flag() {
        static thread_local bool detail = false;
        return detail;
    }
    const bool m_outer;
};

// Where a note for the log file alone goes: `topic` names it in the log
// ("query: ..."). Nothing happens until the log installs its writer.
using LogNoteWriter = void (*)(const char* topic, const std::string& text);

inline std::atomic<LogNoteWriter>& logNoteWriter() {
    static std::atomic<LogNoteWriter> writer{nullptr};
    return writer;
}

inline void logNote(const char* topic, const std::string& text) {
    if (const LogNoteWriter writer = logNoteWriter().load()) writer(topic, text);
}

}  // namespace wlscu
