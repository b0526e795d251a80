// SPDX-License-Identifier: Apache-2.0
// The main window of the worklist tests, pointed at a worklist provider.
#pragma once

#include "AppDelegate.h"
#include "gui.h"
#include "worklist.h"

#include <wx/grid.h>
#include <wx/weakref.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

// Readable failure messages for wide strings.
inline void PrintTo(const wxString& text, std::ostream* os) {
    *os << '"' << text.utf8_str().data() << '"';
}

namespace zwltest {

class MainWindow {
public:
    MainWindow() : m_window(openMainWindow()), m_alive(m_window) {}
    // A window that a case closed (the close box, Quit) is gone already.
    ~MainWindow() {
        if (alive()) closeWindow(m_window);
    }
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    AppDelegate* operator->() const { return m_window; }
    bool alive() const { return m_alive.get() != nullptr; }
    AppDelegate& operator*() const { return *m_window; }

    // The "WL SCP" page pointed at 127.0.0.1:port.
    void useWorklistPeer(int port) const;
    // Points the MPPS SCP page at a provider on 127.0.0.1.
    void useMppsPeer(const wxString& aeTitle, int port) const;
    // Presses a button of the window (Query, Verify).
    void press(int id) const;
    void query(const wxString& modality = wxString(), const wxString& station = wxString()) const;
    // Selects whole rows top..bottom as the mouse would, then lets the
    // events run.
    void selectRows(wxGrid* grid, int top, int bottom) const;
    wxString status() const;
    // A click on a column label of a grid, as the grid reports it.
    void clickColumnLabel(wxGrid* grid, int col) const;
    // A key pressed in a grid's cells, as the grid receives it.
    void pressKey(wxGrid* grid, int key, bool shift = false) const;

private:
    AppDelegate* m_window;
    wxWeakRef<AppDelegate> m_alive;
};

// Starts the scripted peer with these options and points the window's
// "WL SCP" page at it. A new peer each time: a restarted one could still
// show the log of its previous run.
std::unique_ptr<ScriptedPeer> serve(const MainWindow& window,
                                    const std::vector<std::string>& options);

// Column texts of a grid row, and of all rows.
std::vector<wxString> rowTexts(wxGrid* grid, int row);
std::vector<std::vector<wxString>> gridTexts(wxGrid* grid);
// Rows whose cells are all empty.
bool rowIsBlank(wxGrid* grid, int row);

}  // namespace zwltest
