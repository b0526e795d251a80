// SPDX-License-Identifier: Apache-2.0
// The application object: dictionary, per-user directory, main window.
#pragma once

#include <wx/app.h>

class MyApp : public wxApp {
public:
    bool Initialize(int& argc, wxChar** argv) override;
    bool OnInit() override;
    void OnInitCmdLine(wxCmdLineParser& parser) override;
    int OnExit() override;
};
