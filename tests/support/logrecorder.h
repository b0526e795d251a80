// SPDX-License-Identifier: Apache-2.0
// Keeps every toolkit log message instead of showing it, so that a test can
// tell what the program logged and that no error dialog would have opened.
#pragma once

#include <wx/log.h>

#include <string>
#include <vector>

class LogRecorder : public wxLog {
public:
    LogRecorder() : m_old(wxLog::SetActiveTarget(this)) {}
    ~LogRecorder() override { wxLog::SetActiveTarget(m_old); }
    LogRecorder(const LogRecorder&) = delete;
    LogRecorder& operator=(const LogRecorder&) = delete;

    std::vector<std::string> messages;

protected:
    void DoLogRecord(wxLogLevel, const wxString& msg, const wxLogRecordInfo&) override {
        messages.push_back(msg.ToStdString());
    }

private:
    wxLog* m_old;
};
