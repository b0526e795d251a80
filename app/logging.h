// SPDX-License-Identifier: Apache-2.0
// The program's log: DCMTK's logger (oflog) configured from the command
// line, and a copy of every console line in a rotating log file.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace dcmtk {
namespace log4cplus {
class Layout;
}
}  // namespace dcmtk

namespace zwl {

struct LogOptions {
    std::string level;       // "fatal" ... "trace"; empty: DCMTK's default
    std::string configFile;  // an oflog property file; empty: none
};

// Configures DCMTK's loggers for the whole process. A level names the
// lowest level any logger passes on; a configuration file replaces the
// default log file too. False, with the reason, for an unknown level or
// an unreadable file.
bool configureLogging(const LogOptions& options, std::string* error);

// Every line written to std::cout, std::cerr and std::clog (DCMTK's
// console output included) also goes, with a timestamp, to the oflog
// logger "zenti-wl-scu". With a file name that logger writes to that file
// and starts a new one at maxBytes (DCMTK enforces at least 200 KiB),
// keeping `backups` older files as name.1 ... name.N. The console receives
// exactly the same bytes as without it. The file holds one line per
// worklist response (wlscu::logNote) in place of the response's whole dump
// (wlscu::ConsoleDetail), and the dump as well when `details` is true (the
// debug and trace levels). Restores the streams when it goes.
class ConsoleLog {
public:
    ConsoleLog(const std::string& file, long maxBytes, int backups, bool details = false);
    ~ConsoleLog();
    ConsoleLog(const ConsoleLog&) = delete;
    ConsoleLog& operator=(const ConsoleLog&) = delete;

    // Changes the size and the number of older files for the roll-overs
    // to come (nothing without a file).
    void setRotation(long maxBytes, int backups);

private:
    class Impl;
    std::unique_ptr<Impl> m_impl;
};

// The program's own console log, kept from start-up to exit: the default
// file "zenti-wl-scu.log" in the per-user directory, unless a logging
// configuration file was given, which then decides where the lines go.
void startConsoleLog(const std::string& userDir);
void stopConsoleLog();

// The layout of the default log file's lines: what DCMTK's pattern
// "%D{%Y-%m-%d %H:%M:%S.%q} %c{1}: %m%n" writes ("2026-12-15 08:34:00.866
// cout: text"), made for one event per console line.
std::unique_ptr<dcmtk::log4cplus::Layout> logFileLayout();

constexpr long kLogFileBytes = 1024 * 1024;
constexpr int kLogFileBackups = 4;
// The bounds a site may set: DCMTK's smallest size, and a total a disk
// holds without notice.
constexpr long kLogFileSmallestBytes = 200 * 1024;
constexpr long kLogFileLargestBytes = 100L * 1024 * 1024;
constexpr int kLogFileMostBackups = 99;

// How the default log file rolls over: at maxBytes, keeping `backups`
// older files.
struct LogRotation {
    long maxBytes = kLogFileBytes;
    int backups = kLogFileBackups;
};

// The rotation the settings [Log] FileSize (bytes) and KeptFiles give; an
// empty text keeps the default, and a value out of its bounds (or no
// number) keeps it too, with a sentence in *problems.
LogRotation logRotation(const std::string& fileSize, const std::string& keptFiles,
                        std::vector<std::string>* problems);

// Sets the program's log file to the rotation given (see startConsoleLog).
void useLogRotation(const LogRotation& rotation);

}  // namespace zwl
