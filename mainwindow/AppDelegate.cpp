#include "AppDelegate.h"

#include "DefaultsController.h"

#include <wx/intl.h>
#include <wx/statusbr.h>

#include <algorithm>

const wxString table3State[4] = {
    wxString(),
    _("in progress"),
    _("completed"),
    _("discontinued"),
};

AppDelegate::AppDelegate(wxWindow* parent)
    : AppDelegateBase(parent, wxID_ANY, _("zenti-wl-scu"), wxDefaultPosition,
                      wxSize(819, 725),
                      wxDEFAULT_FRAME_STYLE | wxTAB_TRAVERSAL) {
    auto* menuFile = new wxMenu();
    appendMenuItem(menuFile, wxID_EXIT, wxT("&Quit"));
    Bind(wxEVT_MENU, &AppDelegate::OnQuit, this, wxID_EXIT);
    m_menubar->Insert(0, menuFile, _("&File"));

    appendMenuItem(m_menuHelp, ID_CHECK_UPDATES, _("Check for updates"));
    Bind(wxEVT_MENU, &AppDelegate::OnMenuSelection, this, ID_CHECK_UPDATES,
         ID_CHECK_UPDATES + 2);

    const wxArrayString states(4, table3State);
    for (int row = 0; row < m_gridMPPS->GetNumberRows(); ++row) {
        m_gridMPPS->SetCellEditor(row, 2,
                                  new wxGridCellChoiceEditor(states, false));
        m_gridMPPS->SetCellValue(row, 2, table3State[0]);
    }

    m_gridRP->SetSelectionForeground(wxColour(0, 255, 255));
    m_gridSPS->SetSelectionForeground(wxColour(0, 255, 255));
    m_gridMPPS->SetSelectionForeground(wxColour(255, 255, 0));

    // The worklist grid fills the window: its last column takes what the
    // others leave.
    int width = m_gridRP->GetRowLabelSize();
    const int columns = m_gridRP->GetNumberCols();
    for (int col = 0; col + 1 < columns; ++col) {
        m_gridRP->AutoSizeColumn(col, true);
        width += m_gridRP->GetColSize(col);
    }
    if (columns > 0)
        m_gridRP->SetColSize(columns - 1, GetClientSize().GetWidth() - width - 1);

    m_textScuAet->SetValue(wxT("DUZAZURORU"));

    m_gridRP->SetSelectionMode(wxGrid::wxGridSelectRows);
    m_gridSPS->SetSelectionMode(wxGrid::wxGridSelectRows);

    m_gridSPS->AutoSizeColumns(true);
    m_gridMPPS->AutoSizeColumns(true);
    m_gridMPPS->SetColSize(2, 120);

    // Failures of the commands must be visible, not only on the console.
    CreateStatusBar(1);

    for (wxGrid* grid : {m_gridRP, m_gridSPS})
        grid->Bind(wxEVT_KEY_DOWN, [this, grid](wxKeyEvent& event) { OnGridKeyDown(*grid, event); });

    m_mppsRowRecord.assign(m_gridMPPS->GetNumberRows(), kNoRecord);
    loadMppsInstances();

    Fit();
}

AppDelegate::~AppDelegate() {
    DefaultsController::Instance()->Flush(false);
}

void AppDelegate::OnQuit(wxCommandEvent&) { Close(true); }

// A click selects the row under the mouse, which drives the drill-down.
// A key without Shift only moves the cursor (and clears the selection), so
// after such a key the cursor's new row is selected here, just as a click
// would have selected it. With Shift the grid extends a selection itself,
// which drives the drill-down like a Shift-click; when there is none (the
// step grid clears its own after each drill-down) the block from the old
// cursor row to the new one is selected here, as a Shift-click selects it.
void AppDelegate::OnGridKeyDown(const wxGrid& grid, wxKeyEvent& event) {
    m_keyMove = !event.ShiftDown()    ? KeyMove{true, -1}
                : !grid.IsSelection() ? KeyMove{true, grid.GetGridCursorRow()}
                                      : KeyMove{};
    event.Skip();  // the grid moves the cursor
    CallAfter([this] { m_keyMove = KeyMove{}; });
}

void AppDelegate::OnGridSelectCell(wxGridEvent& event) {
    wxGrid* grid = event.GetId() == ID_GRID_RP    ? m_gridRP
                   : event.GetId() == ID_GRID_SPS ? m_gridSPS
                                                  : nullptr;
    if (grid == nullptr || !m_keyMove.pending || !event.Selecting()) return;
    const int row = event.GetRow();
    const int anchor = m_keyMove.anchor < 0 ? row : m_keyMove.anchor;
    CallAfter([grid, row, anchor] {
        if (grid->GetGridCursorRow() != row || grid->IsInSelection(row, 0)) return;
        grid->SelectBlock(std::min(anchor, row), 0, std::max(anchor, row),
                          grid->GetNumberCols() - 1);
    });
}

void AppDelegate::showStatus(const wxString& text) { SetStatusText(text, 0); }
