#include "logging.h"

#include "dcmtk/config/osconfig.h"
#include "dcmtk/oflog/configrt.h"
#include "dcmtk/oflog/fileap.h"
#include "dcmtk/oflog/layout.h"
#include "dcmtk/oflog/nullap.h"
#include "dcmtk/oflog/oflog.h"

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

// True while this thread hands a line to the logger: whatever the logging
// itself writes to the console (oflog reports a file it cannot write on
// the error stream) must not be logged again.
thread_local bool t_logging = false;

// Passes everything on to the stream's own buffer at once and hands each
// complete line to a logger.
class TeeBuffer : public std::streambuf {
public:
    TeeBuffer(std::ostream& stream, const char* name)
        : m_stream(stream),
          m_console(stream.rdbuf()),
          m_logger(log4::Logger::getInstance(std::string(kConsoleLogger) + "." + name)) {
        m_stream.rdbuf(this);
    }
    ~TeeBuffer() override {
        m_stream.rdbuf(m_console);
        if (!m_line.empty()) emit({std::move(m_line)});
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
        std::vector<std::string> lines;
        std::streamsize written;
        {
            // The exchanges' helper thread writes to the same streams.
            const std::lock_guard<std::mutex> lock(m_mutex);
            written = m_console->sputn(s, n);
            if (!t_logging) collect(s, written, &lines);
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

    void collect(const char* s, std::streamsize n, std::vector<std::string>* lines) {
        for (std::streamsize i = 0; i < n; ++i) {
            if (s[i] == '\n') {
                lines->push_back(std::move(m_line));
                m_line.clear();
            } else {
                m_line += s[i];
                if (m_line.size() >= kLongestLine) {
                    lines->push_back(std::move(m_line));
                    m_line.clear();
                }
            }
        }
    }

    void emit(const std::vector<std::string>& lines) {
        if (lines.empty() || !m_logger.isEnabledFor(log4::INFO_LOG_LEVEL)) return;
        t_logging = true;
        for (const std::string& line : lines)
            m_logger.forcedLog(log4::INFO_LOG_LEVEL, OFString(line.c_str(), line.size()));
        t_logging = false;
    }

    std::ostream& m_stream;
    std::streambuf* const m_console;
    log4::Logger m_logger;
    std::mutex m_mutex;
    std::string m_line;
};

std::unique_ptr<ConsoleLog> g_consoleLog;

}  // namespace

class ConsoleLog::Impl {
public:
    Impl(const std::string& file, long maxBytes, int backups)
        : m_logger(log4::Logger::getInstance(kConsoleLogger)) {
        // The console appender of DCMTK's default configuration writes to
        // std::cerr: passing the lines on to it would show them twice.
        m_logger.setAdditivity(false);
        // A file that cannot be written (a per-user directory that could
        // not be made) costs the log, not a complaint on the console.
        if (file.empty() || !std::ofstream(file, std::ios::app)) {
            // Without an appender of its own for these lines oflog would
            // complain about each of them.
            m_appender = new log4::NullAppender();
        } else {
            m_logger.setLogLevel(log4::INFO_LOG_LEVEL);
            m_appender = new log4::RollingFileAppender(file.c_str(), maxBytes, backups);
            m_appender->setLayout(OFunique_ptr<log4::Layout>(
                new log4::PatternLayout("%D{%Y-%m-%d %H:%M:%S.%q} %c{1}: %m%n")));
        }
        m_logger.addAppender(m_appender);
        m_out.reset(new TeeBuffer(std::cout, "cout"));
        m_err.reset(new TeeBuffer(std::cerr, "cerr"));
        m_log.reset(new TeeBuffer(std::clog, "clog"));
    }
    ~Impl() {
        m_log.reset();
        m_err.reset();
        m_out.reset();
        m_logger.removeAppender(m_appender);
        m_appender->close();
    }

private:
    log4::Logger m_logger;
    log4::SharedAppenderPtr m_appender;
    std::unique_ptr<TeeBuffer> m_out, m_err, m_log;
};

ConsoleLog::ConsoleLog(const std::string& file, long maxBytes, int backups)
    : m_impl(new Impl(file, maxBytes, backups)) {}

ConsoleLog::~ConsoleLog() = default;

bool configureLogging(const LogOptions& options, std::string* error) {
    const Level* level = nullptr;
    for (const Level& l : kLevels)
        if (options.level == l.name) level = &l;
    if (!options.level.empty() && level == nullptr) {
        *error = "unknown log level \"" + options.level +
                 "\" (fatal, error, warn, info, debug or trace)";
        return false;
    }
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

void startConsoleLog(const std::string& userDir) {
    g_consoleLog.reset(new ConsoleLog(
        g_defaultFile ? userDir + "/zenti-wl-scu.log" : std::string(), kLogFileBytes,
        kLogFileBackups));
}

void stopConsoleLog() { g_consoleLog.reset(); }

}  // namespace zwl
