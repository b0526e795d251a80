// SPDX-License-Identifier: Apache-2.0
// The drill-down: requested procedures -> their steps -> the MPPS rows.
// The worklist model decides which record each row of each grid stands
// for; the grids are written from it, and the commands ask it, never the
// texts in the cells.
#include "AppDelegate.h"

#include "grids.h"
#include "peer.h"
#include "steptexts.h"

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

void AppDelegate::showSelectedStep(int row) {
    const int record = recordOfMppsRow(row);
    if (record == kNoRecord) return;
    showStatus(mpps::selectedStepText(mpps::stepTexts(m_worklist.record(record))));
}

void AppDelegate::OnGridRangeSelect(wxGridRangeSelectEvent& event) {
    switch (event.GetId()) {
    case ID_GRID_SPS:
        if (!m_movingSelection) showMppsOfSelection();
        return;
    case ID_GRID_MPPS:
        // Whole rows are what the commands act on: say whose step it is.
        if (event.Selecting() && event.GetLeftCol() == 0 &&
            event.GetRightCol() == m_gridMPPS->GetNumberCols() - 1)
            showSelectedStep(event.GetTopRow());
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
