// SPDX-License-Identifier: Apache-2.0
#include "window.h"

#include <gtest/gtest.h>

#include <wx/statusbr.h>

namespace zwltest {

// Drives the main window from test code by filling its fields and sending it synthetic events. The
// actions that send events or select rows then call pumpEvents, so their effects can show before
// the test looks. serve joins a window to a newly started peer, and the free functions read grid
// cells back as text.
void MainWindow::useWorklistPeer(int port) const {
    m_window->textWlHost()->SetValue(wxT("127.0.0.1"));
    m_window->textWlPort()->SetValue(wxString::Format(wxT("%d"), port));
}

void MainWindow::useMppsPeer(const wxString& aeTitle, int port) const {
    m_window->textMppsAet()->SetValue(aeTitle);
    m_window->textMppsHost()->SetValue(wxT("127.0.0.1"));
    m_window->textMppsPort()->SetValue(wxString::Format(wxT("%d"), port));
}

void MainWindow::press(int id) const {
    wxCommandEvent event(wxEVT_BUTTON, id);
    event.SetEventObject(m_window->FindWindow(id));
    // ProcessEvent runs the button's handler before it returns; pumpEvents then handles what that
    // handler queued.
    m_window->GetEventHandler()->ProcessEvent(event);
    pumpEvents();
}

// Both fields are overwritten, so the default empty arguments clear the filters of an earlier
// query.
void MainWindow::query(const wxString& modality, const wxString& station) const {
    m_window->textModality()->SetValue(modality);
    m_window->textStation()->SetValue(station);
    press(ID_QUERY);
}

void MainWindow::selectRows(wxGrid* grid, int top, int bottom) const {
    grid->SelectBlock(top, 0, bottom, grid->GetNumberCols() - 1);
    pumpEvents();
}

void MainWindow::clickColumnLabel(wxGrid* grid, int col) const {
    // Row -1 marks the click as one on a column label rather than on a cell.
    wxGridEvent click(grid->GetId(), wxEVT_GRID_LABEL_LEFT_CLICK, grid, -1, col);
    grid->GetEventHandler()->ProcessEvent(click);
    pumpEvents();
}

void MainWindow::pressKey(wxGrid* grid, int key, bool shift) const {
    wxKeyEvent event(wxEVT_KEY_DOWN);
    event.m_keyCode = key;
    event.m_shiftDown = shift;
    event.SetEventObject(grid->GetGridWindow());
    grid->ProcessWindowEvent(event);
    pumpEvents();
}

wxString MainWindow::status() const { return m_window->GetStatusBar()->GetStatusText(0); }

std::unique_ptr<ScriptedPeer> serve(const MainWindow& window,
                                    const std::vector<std::string>& options) {
    auto peer = std::make_unique<ScriptedPeer>();
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value. The caller must keep the returned pointer: destroying it stops the peer.
    EXPECT_TRUE(peer->start(options)) << peer->output();
    window.useWorklistPeer(peer->port());
    return peer;
}

std::vector<wxString> rowTexts(wxGrid* grid, int row) {
    std::vector<wxString> texts;
    for (int col = 0; col < grid->GetNumberCols(); ++col)
        texts.push_back(grid->GetCellValue(row, col));
    return texts;
}

std::vector<std::vector<wxString>> gridTexts(wxGrid* grid) {
    std::vector<std::vector<wxString>> rows;
    for (int row = 0; row < grid->GetNumberRows(); ++row) rows.push_back(rowTexts(grid, row));
    return rows;
}

bool rowIsBlank(wxGrid* grid, int row) {
    for (const wxString& text : rowTexts(grid, row))
        if (!text.empty()) return false;
    return true;
}

}  // namespace zwltest
