// SPDX-License-Identifier: Apache-2.0
// The drill-down: requested procedures -> their steps -> the MPPS rows.
// The worklist model decides which record each row of each grid stands
// for; the grids are written from it, and the commands ask it, never the
// texts in the cells.
#include "AppDelegate.h"

#include "accessible.h"
#include "grids.h"
#include "peer.h"
#include "steptexts.h"

#include <wx/intl.h>

#include <algorithm>
#include <iostream>

namespace {

// Top to bottom. From the selected blocks: the toolkit's list of selected
// rows keeps them sorted one insertion at a time, which a whole list
// selected makes the larger part of select-all.
std::vector<int> selectedRows(const wxGrid& grid) {
    std::vector<int> rows;
    for (const wxGridBlockCoords& block : grid.GetSelectedRowBlocks())
        for (int row = block.GetTopRow(); row <= block.GetBottomRow(); ++row) rows.push_back(row);
    return rows;
}

// Selects these rows, a run of neighbouring rows as one block (a whole
// list selected stays one).
void selectRows(wxGrid& grid, std::vector<int> rows) {
    std::sort(rows.begin(), rows.end());
    grid.ClearSelection();
    for (size_t top = 0; top < rows.size();) {
        size_t bottom = top;
        while (bottom + 1 < rows.size() && rows[bottom + 1] == rows[bottom] + 1) ++bottom;
        grid.SelectBlock(rows[top], 0, rows[bottom], grid.GetNumberCols() - 1, true);
        top = bottom + 1;
    }
}

}  // namespace

void AppDelegate::writeWorklistRows() {
    worklistgrid::writeRequestedProcedureRows(*m_gridRP, m_worklist.records(),
                                              m_worklist.worklistRows());
}

// Both dependent grids are written in one batch each: without it every
// cleared or written cell and every fitted column asks for its own repaint.
void AppDelegate::writeStepRows() {
    const wxGridUpdateLocker stepBatch(m_gridSPS);
    worklistgrid::writeScheduledStepRows(*m_gridSPS, m_worklist.records(), m_worklist.stepRows());
    worklistgrid::fitColumns(*m_gridSPS);
}

void AppDelegate::writeMppsRows() {
    const wxGridUpdateLocker batch(m_gridMPPS);
    m_gridMPPS->ClearGrid();
    m_gridMPPS->ClearSelection();
    const std::vector<int>& rows = m_worklist.mppsRows();
    for (int k = 0; k < static_cast<int>(rows.size()) && k < m_gridMPPS->GetNumberRows(); ++k) {
        const WLSCU::rpResults& step = m_worklist.record(rows[k]);
        mpps::StepKey key;
        const mpps::StepInstance instance = m_workflow->stepOf(mpps::stepKeyOf(step), &key);
        m_gridMPPS->SetCellValue(k, 0, worklistgrid::scheduledStepIdText(step));
        m_gridMPPS->SetCellValue(k, 1, fromLocal8(instance.sopInstanceUid));
        m_gridMPPS->SetCellValue(k, 2, stateText(key, instance));
    }
    worklistgrid::fitColumns(*m_gridMPPS);
    // One step shown leaves nothing to choose: its row is selected, so that
    // the row the commands act on is always a selected one, the buttons
    // follow its state, and the status bar names its step. Of several rows
    // none is chosen for the operator.
    if (rows.size() == 1) m_gridMPPS->SelectRow(0);
    showSelectedStep();
}

// Every selected worklist row, of every block, shows its steps.
void AppDelegate::showStepsOfSelection() {
    const std::vector<int> rows = selectedRows(*m_gridRP);
    for (int row : rows)
        if (recordOfWorklistRow(row) == kNoRecord) std::clog << ", empty column 0";
    if (!m_worklist.showStepsOf(rows)) return;
    {
        const wxGridUpdateLocker batch(m_gridSPS);
        m_movingSelection = true;
        m_gridSPS->ClearSelection();
        m_movingSelection = false;
    }
    writeStepRows();
    writeMppsRows();
}

// The steps of the selected step rows go into the MPPS grid; their rows
// stay selected, so that it shows which steps the MPPS rows are.
void AppDelegate::showMppsOfSelection() {
    if (m_worklist.showMppsOf(selectedRows(*m_gridSPS))) writeMppsRows();
}

void AppDelegate::OnGridLabelLeftClick(wxGridEvent& event) {
    wxGrid* grid = event.GetId() == ID_GRID_RP    ? m_gridRP
                   : event.GetId() == ID_GRID_SPS ? m_gridSPS
                                                  : nullptr;
    const int col = event.GetCol();
    if (grid == nullptr || col < 0 || event.GetRow() >= 0) {
        event.Skip();  // a row label selects its row
        return;
    }
    grid->SetSortingColumn(col, !(grid->IsSortingBy(col) && grid->IsSortOrderAscending()));
    grid->GetGridColLabelWindow()->Refresh();
    applySort(*grid);
}

// The rows move; the selection follows the records it was on, and what the
// other grids show stays as it is.
void AppDelegate::applySort(wxGrid& grid) {
    if (grid.GetSortingColumn() == wxNOT_FOUND) return;
    const bool steps = &grid == m_gridSPS;
    const WorklistModel::Order order{
        steps ? worklistgrid::scheduledStepSortKey(grid.GetSortingColumn())
              : worklistgrid::requestedProcedureSortKey(grid.GetSortingColumn()),
        grid.IsSortOrderAscending()};
    std::vector<int> rows;
    if (steps) {
        m_worklist.sortSteps(order);
        {
            // The same texts in another order: the widths stay.
            const wxGridUpdateLocker stepBatch(m_gridSPS);
            worklistgrid::writeScheduledStepRows(*m_gridSPS, m_worklist.records(),
                                                 m_worklist.stepRows());
        }
        rows = m_worklist.stepRowsShownInMpps();
    } else {
        std::vector<int> records;
        for (int row : selectedRows(grid)) records.push_back(m_worklist.recordOfWorklistRow(row));
        m_worklist.sortWorklist(order);
        writeWorklistRows();
        rows = m_worklist.worklistRowsOf(records);
    }
    const wxGridUpdateLocker batch(&grid);
    m_movingSelection = true;
    selectRows(grid, rows);
    m_movingSelection = false;
}

// The MPPS grid selects cells: its whole rows are those the commands take.
int AppDelegate::commandRow(int* selected) const {
    const wxArrayInt rows = m_gridMPPS->GetSelectedRows();
    if (selected != nullptr) *selected = static_cast<int>(rows.size());
    return rows.size() == 1 && recordOfMppsRow(rows[0]) != kNoRecord ? rows[0] : -1;
}

// Whatever changed the selection (a click, Ctrl+click taking a row out,
// a key, the rows written anew), the status bar says what a command would
// take now. A text of an earlier command stays until the selection names
// a step or several rows.
void AppDelegate::showSelectedStep() {
    int selected = 0;
    const int row = commandRow(&selected);
    wxString text;
    if (row >= 0) {
        text = mpps::selectedStepText(mpps::stepTexts(m_worklist.record(recordOfMppsRow(row))));
    } else if (selected > 1) {
        text = wxString::Format(
            _("%d rows of the MPPS table are selected: select only the one to act on"), selected);
    } else if (!m_selectionStatus.empty() && statusText() == m_selectionStatus) {
        text = _("No step selected in the MPPS table");
    } else {
        return;
    }
    if (text == statusText()) return;
    showStatus(text);
    m_selectionStatus = text;
}

// Start, Complete and Abort take one row: with several selected, which one
// was meant is not for the program to guess.
void AppDelegate::OnStepCommand(wxCommandEvent& event) {
    int selected = 0;
    commandRow(&selected);
    if (selected < 2 || m_commandGuard.running()) {
        event.Skip();
        return;
    }
    const wxString name = event.GetId() == ID_START      ? _("Start")
                          : event.GetId() == ID_COMPLETE ? _("Complete")
                                                         : _("Abort");
    const wxString why = wxString::Format(
        _("%s refused: %d rows of the MPPS table are selected; select only the one to act on"),
        name, selected);
    std::cerr << why.utf8_str().data() << '\n';
    showStatus(why);
}

// After the focus entered a grid, its cursor row is outlined but not yet
// chosen: the first Up or Down chooses that row instead of leaving it
// unvisited, as a click on it would.
bool AppDelegate::chooseCursorRow(wxGrid& grid, const wxKeyEvent& event) {
    const int key = event.GetKeyCode();
    const bool vertical = key == WXK_UP || key == WXK_DOWN || key == WXK_NUMPAD_UP ||
                          key == WXK_NUMPAD_DOWN;
    if (!vertical || event.HasAnyModifiers() || grid.IsSelection()) return false;
    const int row = grid.GetGridCursorRow();
    const int record = &grid == m_gridRP    ? recordOfWorklistRow(row)
                       : &grid == m_gridSPS ? recordOfStepRow(row)
                                            : recordOfMppsRow(row);
    if (row < 0 || record == kNoRecord) return false;
    grid.SelectRow(row);
    grid.MakeCellVisible(row, std::max(grid.GetGridCursorCol(), 0));
    return true;
}

void AppDelegate::OnGridRangeSelect(wxGridRangeSelectEvent& event) {
    for (wxGrid* grid : {m_gridRP, m_gridSPS, m_gridMPPS})
        if (grid->GetId() == event.GetId()) accessible::gridChanged(*grid);
    switch (event.GetId()) {
    case ID_GRID_SPS:
        if (!m_movingSelection) showMppsOfSelection();
        return;
    case ID_GRID_MPPS:
        // Whole rows are what the commands act on: say whose step it is.
        showSelectedStep();
        return;
    case ID_GRID_RP:
        if (!m_movingSelection) showStepsOfSelection();
        return;
    default:
        if (event.Selecting()) std::clog << "Unknown event ID: " << event.GetId();
        return;
    }
}

void AppDelegate::OnGridCellRightClick(wxGridEvent& event) {
    if (event.GetId() != ID_GRID_MPPS) return;
    if (recordOfMppsRow(event.GetRow()) == kNoRecord)
        std::clog << "OnGridCellRightClick" << ":" << 911 << " " << "empty column 0" << '\n';
}
