// SPDX-License-Identifier: Apache-2.0
#include "capture.h"

#include "dcmtk/config/osconfig.h"
#include "dcmtk/oflog/oflog.h"

namespace zwltest {

// Swaps the buffers of the three standard streams for string buffers of its own and puts the old
// ones back on destruction, so nested captures have to end in reverse order of creation.
StreamCapture::StreamCapture()
    : m_oldOut(std::cout.rdbuf(m_out.rdbuf())),
      m_oldErr(std::cerr.rdbuf(m_err.rdbuf())),
      m_oldLog(std::clog.rdbuf(m_log.rdbuf())) {}

StreamCapture::~StreamCapture() {
    std::cout.rdbuf(m_oldOut);
    std::cerr.rdbuf(m_oldErr);
    std::clog.rdbuf(m_oldLog);
}

void StreamCapture::clear() {
    m_out.str("");
    m_err.str("");
    m_log.str("");
}

void setDcmtkLogLevel(const char* level) {
    // A name not compared below, "WARN" and "FATAL" included, ends up as WARN.
    OFLogger::LogLevel l = OFLogger::WARN_LOG_LEVEL;
    const std::string s(level);
    if (s == "TRACE") l = OFLogger::TRACE_LOG_LEVEL;
    else if (s == "DEBUG") l = OFLogger::DEBUG_LOG_LEVEL;
    else if (s == "INFO") l = OFLogger::INFO_LOG_LEVEL;
    else if (s == "ERROR") l = OFLogger::ERROR_LOG_LEVEL;
    OFLog::configure(l);
}

}  // namespace zwltest
