// SPDX-License-Identifier: Apache-2.0
#include "logging.h"

#include "atomicfile.h"
#include "logdetail.h"

#include "dcmtk/config/osconfig.h"
#include "dcmtk/oflog/configrt.h"
#include "dcmtk/oflog/layout.h"
#include "dcmtk/oflog/nullap.h"
#include "dcmtk/oflog/oflog.h"
#include "dcmtk/oflog/spi/logevent.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <mutex>
#include <streambuf>
#include <utility>
#include <vector>

namespace zwl {

namespace {

namespace log4 = dcmtk::log4cplus;

const char* const kConsoleLogger = "zenti-wl-scu";

struct Level {
    const char* name;
    OFLogger::LogLevel level;
};
const Level kLevels[] = {
    {"fatal", OFLogger::FATAL_LOG_LEVEL}, {"error", OFLogger::ERROR_LOG_LEVEL},
    {"warn", OFLogger::WARN_LOG_LEVEL},   {"info", OFLogger::INFO_LOG_LEVEL},
    {"debug", OFLogger::DEBUG_LOG_LEVEL}, {"trace", OFLogger::TRACE_LOG_LEVEL},
};

// Whether the console log goes to the default file; a logging
// configuration file takes that over.
bool g_defaultFile = true;
// Whether the default file keeps the detail lines too: at the debug and
// trace levels.
bool g_fileDetails = false;

// True while this thread hands a line to the logger: whatever the logging
// itself writes to the console (oflog reports a file it cannot write on
// the error stream) must not be logged again.
thread_local bool t_logging = false;

// The line layout of the default log file, "2026-12-15 08:34:00.866 cout:
// text": what the pattern "%D{%Y-%m-%d %H:%M:%S.%q} %c{1}: %m%n" writes, at
// a fraction of its cost. Every console line is an event of its own, 27 for
// each worklist response a query prints, and the general pattern machinery
// formats the date anew for each and builds several strings per line; here
// the date and time up to the second are formatted once per second and the
// rest is copied into one buffer. The appender calls it under its own lock.
class StampedLineLayout : public log4::Layout {
public:
    void formatAndAppend(log4::tostream& output,
                         const log4::spi::InternalLoggingEvent& event) override {
        const log4::helpers::Time& time = event.getTimestamp();
        if (!m_secondKnown || time.sec() != m_second) {
            const time_t second = time.sec();
            std::tm local{};
            localtime_r(&second, &local);
            m_secondLength = std::strftime(m_stamp, sizeof m_stamp, "%Y-%m-%d %H:%M:%S.", &local);
            m_second = second;
            m_secondKnown = true;
        }
        // Of the logger's name, the part after its last dot ("cout"),
        // looked for as the pattern's "%c{1}" does.
        const log4::tstring& name = event.getLoggerName();
        const std::size_t dot = name.rfind('.', name.size() - 2);
        const char* const shortName = name.c_str() + (dot == name.npos ? 0 : dot + 1);
        const std::size_t shortLength = name.size() - static_cast<std::size_t>(shortName - name.c_str());
        const log4::tstring& message = event.getMessage();

        const long milliseconds = time.usec() / 1000;
        m_line.assign(m_stamp, m_secondLength);
        m_line += static_cast<char>('0' + milliseconds / 100);
        m_line += static_cast<char>('0' + milliseconds / 10 % 10);
        m_line += static_cast<char>('0' + milliseconds % 10);
        m_line += ' ';
        m_line.append(shortName, shortLength);
        m_line += ": ";
        m_line += message;
        m_line += '\n';
        output.write(m_line.data(), static_cast<std::streamsize>(m_line.size()));
    }

private:
    bool m_secondKnown = false;
    time_t m_second = 0;
    char m_stamp[64] = {};
    std::size_t m_secondLength = 0;
    std::string m_line;  // kept, so that its storage is reused line after line
};

// The default log file: DCMTK's rolling scheme (a new file at maxBytes,
// older ones kept as name.1 ... name.N), on a descriptor opened here. The
// log holds patient data, so every file of it is created 0600 and an
// existing one is set to 0600; a symbolic link or anything but a regular
// file at its name is refused (atomicfile::openPrivateAppend), at start and
// at every roll-over. The lines go through a buffer that only flush()
// empties: the lines of one write to the console reach the file in one
// system call instead of one each.
class LogFile : public log4::Appender {
public:
    // The smallest size DCMTK's rolling appender accepts, kept so that a
    // configured size means what it meant with it.
    static constexpr long kSmallestBytes = kLogFileSmallestBytes;

    // Opens the file; on a refusal the reason is in *error and the object
    // must not be used.
    LogFile(const std::string& file, long maxBytes, int backups, std::string* error,
            bool* refused)
        : m_path(file), m_maxBytes(std::max(maxBytes, kSmallestBytes)), m_backups(backups) {
        m_fd = atomicfile::openPrivateAppend(m_path, error, refused);
        if (m_fd < 0) return;
        struct stat status {};
        m_size = ::fstat(m_fd, &status) == 0 ? status.st_size : 0;
        for (int i = 1; i <= m_backups; ++i) atomicfile::makePrivate(backup(i));
    }
    ~LogFile() override { destructorImpl(); }

    bool isOpen() const { return m_fd >= 0; }

    // New bounds for the roll-overs to come; older files past the number
    // now kept stay until they are removed by hand.
    void setBounds(long maxBytes, int backups) {
        const log4::thread::MutexGuard guard(access_mutex);
        m_maxBytes = std::max(maxBytes, kSmallestBytes);
        m_backups = backups;
        for (int i = 1; i <= m_backups; ++i) atomicfile::makePrivate(backup(i));
    }

    void flush() {
        const log4::thread::MutexGuard guard(access_mutex);
        writeOut();
    }

    void close() override {
        const log4::thread::MutexGuard guard(access_mutex);
        writeOut();
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
        closed = true;
    }

protected:
    // Called under the appender's lock. Like DCMTK's appender this rolls
    // over before a line when the file is already past its size, and after
    // it.
    void append(const log4::spi::InternalLoggingEvent& event) override {
        if (m_fd < 0) return;
        if (m_size + static_cast<long>(m_buffer.size()) > m_maxBytes) rollOver();
        if (m_fd < 0) return;
        std::ostream out(&m_sink);
        layout->formatAndAppend(out, event);
        if (m_size + static_cast<long>(m_buffer.size()) > m_maxBytes) rollOver();
    }

private:
    // Appends what the layout writes to the buffer.
    class Sink : public std::streambuf {
    public:
        explicit Sink(std::string& buffer) : m_buffer(buffer) {}

    protected:
        int_type overflow(int_type c) override {
            if (!traits_type::eq_int_type(c, traits_type::eof()))
                m_buffer += traits_type::to_char_type(c);
            return traits_type::not_eof(c);
        }
        std::streamsize xsputn(const char* s, std::streamsize n) override {
            m_buffer.append(s, static_cast<std::size_t>(n));
            return n;
        }

    private:
        std::string& m_buffer;
    };

    std::string backup(int i) const { return m_path + "." + std::to_string(i); }

    // A write that fails loses its lines, not the log: the next one tries
    // again.
    void writeOut() {
        std::size_t at = 0;
        while (m_fd >= 0 && at < m_buffer.size()) {
            const ssize_t put = ::write(m_fd, m_buffer.data() + at, m_buffer.size() - at);
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) break;
            at += static_cast<std::size_t>(put);
        }
        m_size += static_cast<long>(at);
        m_buffer.clear();
    }

    void rollOver() {
        writeOut();
        ::close(m_fd);
        m_fd = -1;
        if (m_backups > 0) {
            std::remove(backup(m_backups).c_str());
            for (int i = m_backups - 1; i >= 1; --i) std::rename(backup(i).c_str(), backup(i + 1).c_str());
            std::rename(m_path.c_str(), backup(1).c_str());
        } else {
            std::remove(m_path.c_str());
        }
        std::string error;
        m_fd = atomicfile::openPrivateAppend(m_path, &error);
        m_size = 0;
        // Written straight to the console: this runs inside the logging.
        if (m_fd < 0) std::cerr << "Not logging to " << m_path << " any more: " << error << "\n";
    }

    const std::string m_path;
    long m_maxBytes;
    int m_backups;
    int m_fd = -1;
    long m_size = 0;  // what the file holds
    std::string m_buffer;
    Sink m_sink{m_buffer};
};

// Passes everything on to the stream's own buffer at once and hands each
// complete line to a logger.
class TeeBuffer : public std::streambuf {
public:
    TeeBuffer(std::ostream& stream, const char* name, LogFile* file)
        : m_stream(stream),
          m_console(stream.rdbuf()),
          m_logger(log4::Logger::getInstance(std::string(kConsoleLogger) + "." + name)),
          m_file(file) {
        m_stream.rdbuf(this);
    }
    ~TeeBuffer() override {
        m_stream.rdbuf(m_console);
        if (!m_line.empty()) {
            Lines lines;
            lines.joined = std::move(m_line);
            lines.spans.emplace_back(lines.joined.data(), lines.joined.size());
            emit(lines);
        }
    }
    TeeBuffer(const TeeBuffer&) = delete;
    TeeBuffer& operator=(const TeeBuffer&) = delete;

protected:
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        const char ch = traits_type::to_char_type(c);
        return xsputn(&ch, 1) == 1 ? c : traits_type::eof();
    }

    std::streamsize xsputn(const char* s, std::streamsize n) override {
        Lines lines;
        std::streamsize written;
        {
            // The exchanges' helper thread writes to the same streams.
            const std::lock_guard<std::mutex> lock(m_mutex);
            written = m_console->sputn(s, n);
            if (!t_logging && written > 0) collect(s, static_cast<std::size_t>(written), &lines);
        }
        // Logged outside the lock: the logger may write to the console.
        emit(lines);
        return written;
    }

    int sync() override { return m_console->pubsync(); }

private:
    // A line without an end is cut here, so that one endless line cannot
    // grow without bound.
    static constexpr std::size_t kLongestLine = 64 * 1024;

    // The complete lines of one write: pieces of the written text itself,
    // the first one possibly joined to what earlier writes left unended.
    struct Lines {
        std::string joined;
        std::vector<std::pair<const char*, std::size_t>> spans;
    };

    void collect(const char* s, std::size_t n, Lines* lines) {
        std::size_t at = 0;
        if (!m_line.empty()) {
            const std::size_t room = kLongestLine - m_line.size();
            const void* end = std::memchr(s, '\n', std::min(n, room));
            if (end == nullptr && n < room) {
                m_line.append(s, n);
                return;
            }
            const std::size_t taken =
                end != nullptr ? static_cast<std::size_t>(static_cast<const char*>(end) - s) : room;
            m_line.append(s, taken);
            lines->joined = std::move(m_line);
            m_line.clear();
            lines->spans.emplace_back(lines->joined.data(), lines->joined.size());
            at = taken + (end != nullptr ? 1 : 0);
        }
        while (at < n) {
            const std::size_t look = std::min(n - at, kLongestLine);
            const void* end = std::memchr(s + at, '\n', look);
            if (end != nullptr) {
                const std::size_t length =
                    static_cast<std::size_t>(static_cast<const char*>(end) - (s + at));
                lines->spans.emplace_back(s + at, length);
                at += length + 1;
            } else if (look == kLongestLine) {
                lines->spans.emplace_back(s + at, look);
                at += look;
            } else {
                m_line.assign(s + at, n - at);
                at = n;
            }
        }
    }

    void emit(const Lines& lines) {
        const log4::LogLevel level =
            wlscu::ConsoleDetail::active() ? log4::DEBUG_LOG_LEVEL : log4::INFO_LOG_LEVEL;
        if (lines.spans.empty() || !m_logger.isEnabledFor(level)) return;
        t_logging = true;
        OFString text;
        for (const auto& span : lines.spans) {
            text.assign(span.first, span.second);
            m_logger.forcedLog(level, text);
        }
        if (m_file != nullptr) m_file->flush();
        t_logging = false;
    }

    std::ostream& m_stream;
    std::streambuf* const m_console;
    log4::Logger m_logger;
    LogFile* const m_file;  // the default log file, or none
    std::mutex m_mutex;
    std::string m_line;
};

std::unique_ptr<ConsoleLog> g_consoleLog;

// The file that the log's notes go to (see wlscu::logNote), while there is
// one.
std::atomic<LogFile*> g_noteFile{nullptr};

void writeNote(const char* topic, const std::string& text) {
    LogFile* const file = g_noteFile.load();
    if (file == nullptr) return;
    const log4::Logger logger =
        log4::Logger::getInstance(std::string(kConsoleLogger) + "." + topic);
    if (!logger.isEnabledFor(log4::INFO_LOG_LEVEL)) return;
    t_logging = true;
    logger.forcedLog(log4::INFO_LOG_LEVEL, OFString(text.c_str()));
    file->flush();
    t_logging = false;
}

}  // namespace

class ConsoleLog::Impl {
public:
    Impl(const std::string& file, long maxBytes, int backups, bool details)
        : m_logger(log4::Logger::getInstance(kConsoleLogger)) {
        // The console appender of DCMTK's default configuration writes to
        // std::cerr: passing the lines on to it would show them twice.
        m_logger.setAdditivity(false);
        std::string error;
        bool refused = false;
        if (!file.empty()) {
            std::unique_ptr<LogFile> opened(new LogFile(file, maxBytes, backups, &error, &refused));
            if (opened->isOpen()) m_file = opened.release();
        }
        if (m_file == nullptr) {
            // A file that cannot be made (a per-user directory that could
            // not be made) costs the log, not a complaint on the console;
            // one that is refused is told.
            if (refused)
                std::cerr << "Not logging to " << file << ": " << error << "\n";
            // Without an appender of its own for these lines oflog would
            // complain about each of them.
            m_appender = new log4::NullAppender();
        } else {
            m_logger.setLogLevel(details ? log4::DEBUG_LOG_LEVEL : log4::INFO_LOG_LEVEL);
            m_appender = m_file;
            m_appender->setLayout(logFileLayout());
            g_noteFile = m_file;
            wlscu::logNoteWriter() = writeNote;
        }
        m_logger.addAppender(m_appender);
        m_out.reset(new TeeBuffer(std::cout, "cout", m_file));
        m_err.reset(new TeeBuffer(std::cerr, "cerr", m_file));
        m_log.reset(new TeeBuffer(std::clog, "clog", m_file));
    }
    ~Impl() {
        if (m_file != nullptr) {
            wlscu::logNoteWriter() = nullptr;
            g_noteFile = nullptr;
        }
        m_log.reset();
        m_err.reset();
        m_out.reset();
        m_logger.removeAppender(m_appender);
        m_appender->close();
    }

    void setRotation(long maxBytes, int backups) {
        if (m_file != nullptr) m_file->setBounds(maxBytes, backups);
    }

private:
    log4::Logger m_logger;
    log4::SharedAppenderPtr m_appender;
    LogFile* m_file = nullptr;  // m_appender, when it is the default log file
    std::unique_ptr<TeeBuffer> m_out, m_err, m_log;
};

ConsoleLog::ConsoleLog(const std::string& file, long maxBytes, int backups, bool details)
    : m_impl(new Impl(file, maxBytes, backups, details)) {}

ConsoleLog::~ConsoleLog() = default;

void ConsoleLog::setRotation(long maxBytes, int backups) { m_impl->setRotation(maxBytes, backups); }

LogRotation logRotation(const std::string& fileSize, const std::string& keptFiles,
                        std::vector<std::string>* problems) {
    LogRotation rotation;
    const auto number = [&](const std::string& text, const char* key, long lowest, long highest,
                            long fallback) {
        if (text.empty()) return fallback;
        char* end = nullptr;
        errno = 0;
        const long value = std::strtol(text.c_str(), &end, 10);
        if (errno != 0 || end == text.c_str() || *end != '\0' || value < lowest ||
            value > highest) {
            problems->push_back(std::string("[Log] ") + key + "=" + text +
                                " is not a whole number from " + std::to_string(lowest) +
                                " to " + std::to_string(highest) + "; " +
                                std::to_string(fallback) + " is used");
            return fallback;
        }
        return value;
    };
    rotation.maxBytes =
        number(fileSize, "FileSize", kLogFileSmallestBytes, kLogFileLargestBytes, kLogFileBytes);
    rotation.backups =
        static_cast<int>(number(keptFiles, "KeptFiles", 0, kLogFileMostBackups, kLogFileBackups));
    return rotation;
}

bool configureLogging(const LogOptions& options, std::string* error) {
    const Level* level = nullptr;
    for (const Level& l : kLevels)
        if (options.level == l.name) level = &l;
    if (!options.level.empty() && level == nullptr) {
        *error = "unknown log level \"" + options.level +
                 "\" (fatal, error, warn, info, debug or trace)";
        return false;
    }
    g_fileDetails = level != nullptr && level->level <= OFLogger::DEBUG_LOG_LEVEL;
    if (!options.configFile.empty()) {
        if (!std::ifstream(options.configFile)) {
            *error = "cannot read the logging configuration \"" + options.configFile + "\"";
            return false;
        }
        log4::PropertyConfigurator::doConfigure(options.configFile.c_str());
        g_defaultFile = false;
        // A level given as well overrides the file's for every logger
        // that does not set its own.
        if (level != nullptr) log4::Logger::getRoot().setLogLevel(level->level);
    } else if (level != nullptr) {
        OFLog::configure(level->level);
    }
    return true;
}

std::unique_ptr<log4::Layout> logFileLayout() { return std::make_unique<StampedLineLayout>(); }

void startConsoleLog(const std::string& userDir) {
    g_consoleLog.reset(new ConsoleLog(
        g_defaultFile ? userDir + "/zenti-wl-scu.log" : std::string(), kLogFileBytes,
        kLogFileBackups, g_fileDetails));
}

void useLogRotation(const LogRotation& rotation) {
    if (g_consoleLog != nullptr) g_consoleLog->setRotation(rotation.maxBytes, rotation.backups);
}

void stopConsoleLog() { g_consoleLog.reset(); }

}  // namespace zwl
