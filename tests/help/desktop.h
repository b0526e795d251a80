// SPDX-License-Identifier: Apache-2.0
// Stands in for the desktop while a test runs: message boxes and launches
// are recorded instead of shown or started.
#pragma once

#include "Help.h"

#include <string>
#include <vector>

namespace zwltest {

struct MessageBoxCall {
    std::string message;
    std::string caption;
    long style;
    const wxWindow* parent;
};

struct LaunchCall {
    std::string target;
    int flags;
};

class FakeDesktop {
public:
    FakeDesktop();
    ~FakeDesktop();
    FakeDesktop(const FakeDesktop&) = delete;
    FakeDesktop& operator=(const FakeDesktop&) = delete;

    // From now on the desktop has no application for a file.
    void withoutViewer();

    const std::vector<MessageBoxCall>& boxes() const;
    const std::vector<LaunchCall>& applications() const;
    const std::vector<LaunchCall>& browsers() const;
    // The texts of the message boxes, in order.
    std::vector<std::string> boxTexts() const;

private:
    zwlhelp::MessageBoxFunction m_oldBox;
    zwlhelp::LaunchFunction m_oldApplication;
    zwlhelp::LaunchFunction m_oldBrowser;
};

}  // namespace zwltest
