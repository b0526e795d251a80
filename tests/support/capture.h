// SPDX-License-Identifier: Apache-2.0
// Captures what the code under test writes to std::cout, std::cerr and
// std::clog (DCMTK's console and its log output go through std::cerr).
#pragma once

#include <iostream>
#include <sstream>
#include <string>

namespace zwltest {

class StreamCapture {
public:
    StreamCapture();
    ~StreamCapture();
    StreamCapture(const StreamCapture&) = delete;
    StreamCapture& operator=(const StreamCapture&) = delete;

    std::string out() const { return m_out.str(); }
    std::string err() const { return m_err.str(); }
    std::string log() const { return m_log.str(); }
    void clear();

private:
    std::ostringstream m_out, m_err, m_log;
    std::streambuf* m_oldOut;
    std::streambuf* m_oldErr;
    std::streambuf* m_oldLog;
};

// Sets DCMTK's log level for the whole process (without a configuration
// DCMTK logs from INFO up).
void setDcmtkLogLevel(const char* level);  // "TRACE", "DEBUG", "INFO", ...

}  // namespace zwltest
