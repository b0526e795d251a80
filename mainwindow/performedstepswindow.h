// SPDX-License-Identifier: Apache-2.0
// The "Performed Steps" window: every step of the MPPS journal, with
// Complete, Abort and "Mark ended locally" for the selected one, so that a
// step the worklist no longer shows can still be ended. Only wiring: the
// list and its rules are in performedsteps.h, the commands are the main
// window's (through its command guard).
#pragma once

#include "performedsteps.h"

#include <wx/dialog.h>

#include <vector>

class AppDelegate;
class wxButton;
class wxGrid;
class wxStaticText;
class wxUpdateUIEvent;

class PerformedStepsWindow : public wxDialog {
public:
    enum { ID_STEP_COMPLETE = 6300, ID_STEP_ABORT = 6301, ID_STEP_END_LOCALLY = 6302,
           ID_STEP_CLOSE = 6303 };
    // Window name (wxWindow::FindWindowByName).
    static const char* const kName;

    explicit PerformedStepsWindow(AppDelegate& app);

    // Reads the journal again and lists its steps; the selection stays on
    // the step it was on.
    void refresh();

    // Wide enough for every column and ten rows, as far as the screen
    // allows.
    void fitToScreen();

    wxGrid* grid() const { return m_grid; }
    wxStaticText* outcome() const { return m_outcome; }
    const std::vector<performedsteps::Step>& steps() const { return m_steps; }

private:
    // The listed step of the selected row, or null.
    const performedsteps::Step* selected() const;
    void act(performedsteps::Action action);
    // Highlights the row of the cell cursor (the first row when it has
    // none) and scrolls it into view.
    void showCurrentRow();
    void OnUpdateButton(wxUpdateUIEvent& event);

    AppDelegate& m_app;
    wxGrid* m_grid = nullptr;
    wxStaticText* m_outcome = nullptr;
    std::vector<performedsteps::Step> m_steps;
};

namespace performedsteps {

// Shows the main window's "Performed Steps" window (made on first use; a
// close only hides it, so that a command started from it never outlives
// its window) and lists the journal anew.
PerformedStepsWindow* showWindow(AppDelegate& app);

}  // namespace performedsteps
