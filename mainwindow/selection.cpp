// The drill-down: requested procedures -> their steps -> the MPPS rows.
// Every step row and MPPS row remembers which displayed record it shows;
// the commands go from a row to its record by that link, never by the
// texts in the cells.
#include "AppDelegate.h"

#include "grids.h"
#include "peer.h"
#include "steptexts.h"

#include <iostream>

using worklistgrid::cell;
using worklistgrid::isEmptyRow;

void AppDelegate::clearMppsRows() {
    m_gridMPPS->ClearGrid();
    m_gridMPPS->ClearSelection();
    m_mppsRowRecord.assign(m_gridMPPS->GetNumberRows(), kNoRecord);
}

// Both dependent grids are written in one batch each: without it every
// cleared or written cell and every fitted column asks for its own repaint.
void AppDelegate::fillStepRows(int top, int bottom) {
    const wxGridUpdateLocker stepBatch(m_gridSPS);
    const wxGridUpdateLocker mppsBatch(m_gridMPPS);
    m_gridSPS->ClearGrid();
    clearMppsRows();
    m_stepRowRecord.assign(m_gridSPS->GetNumberRows(), kNoRecord);
    for (int r = top; r <= bottom; ++r) {
        if (isEmptyRow(*m_gridRP, r)) {
            std::clog << ", empty column 0";
            continue;
        }
        const int record = recordOfWorklistRow(r);
        if (record == kNoRecord) continue;
        const int k = r - top;
        worklistgrid::writeScheduledStepRow(*m_gridSPS, k, m_records[record]);
        if (k < static_cast<int>(m_stepRowRecord.size())) m_stepRowRecord[k] = record;
    }
    applySort(*m_gridSPS);
    worklistgrid::fitColumns(*m_gridSPS);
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

void AppDelegate::applySort(wxGrid& grid) {
    if (grid.GetSortingColumn() == wxNOT_FOUND) return;
    const int column = grid.GetSortingColumn();
    const bool ascending = grid.IsSortOrderAscending();
    if (&grid == m_gridSPS) {
        worklistgrid::sortRows(grid, m_stepRowRecord, column, ascending);
        return;
    }
    // The step and MPPS rows go by their own links and stay as they are;
    // the highlight follows the selected records to their new rows, a run
    // of neighbouring rows as one block (a whole list selected stays one).
    std::vector<bool> selected(m_records.size(), false);
    for (int row : grid.GetSelectedRows()) {
        const int record = recordOfWorklistRow(row);
        if (record != kNoRecord) selected[record] = true;
    }
    worklistgrid::sortRows(grid, m_rpRowRecord, column, ascending);
    const wxGridUpdateLocker batch(&grid);
    m_movingSelection = true;
    grid.ClearSelection();
    const int rows = static_cast<int>(m_rpRowRecord.size());
    for (int top = 0; top < rows; ++top) {
        if (m_rpRowRecord[top] == kNoRecord || !selected[m_rpRowRecord[top]]) continue;
        int bottom = top;
        while (bottom + 1 < rows && m_rpRowRecord[bottom + 1] != kNoRecord &&
               selected[m_rpRowRecord[bottom + 1]])
            ++bottom;
        grid.SelectBlock(top, 0, bottom, grid.GetNumberCols() - 1, true);
        top = bottom;
    }
    m_movingSelection = false;
}

void AppDelegate::fillMppsRows(int top, int bottom) {
    const wxGridUpdateLocker batch(m_gridMPPS);
    clearMppsRows();
    const int mppsRows = m_gridMPPS->GetNumberRows();
    for (int r = top; r <= bottom && r - top < mppsRows; ++r) {
        const int record = recordOfStepRow(r);
        if (isEmptyRow(*m_gridSPS, r) || record == kNoRecord) continue;
        const WLSCU::rpResults& step = m_records[record];
        // A worklist entry without a scheduled step has nothing to report.
        if (step.sps.ScheduledProcedureStepID.empty()) continue;
        const int k = r - top;
        const mpps::StepInstance instance =
            mpps::instanceOf(m_mppsInstances, mpps::stepKeyOf(step));
        m_gridMPPS->SetCellValue(k, 0, cell(*m_gridSPS, r, worklistgrid::kSpsIdColumn));
        m_gridMPPS->SetCellValue(k, 1, fromLocal8(instance.sopInstanceUid));
        m_gridMPPS->SetCellValue(k, 2, mpps::stateLabel(instance.state));
        m_mppsRowRecord[k] = record;
    }
    worklistgrid::fitColumns(*m_gridMPPS);
}

void AppDelegate::showSelectedStep(int row) {
    const int record = recordOfMppsRow(row);
    if (record == kNoRecord) return;
    showStatus(mpps::selectedStepText(mpps::stepTexts(m_records[record])));
}

void AppDelegate::OnGridRangeSelect(wxGridRangeSelectEvent& event) {
    if (!event.Selecting()) return;
    const int top = event.GetTopRow();
    const int bottom = event.GetBottomRow();

    switch (event.GetId()) {
    case ID_GRID_SPS:
        fillMppsRows(top, bottom);
        // Raises a deselection that comes back here and ends at once.
        m_gridSPS->ClearSelection();
        return;
    case ID_GRID_MPPS:
        // Whole rows are what the commands act on: say whose step it is.
        if (event.GetLeftCol() == 0 && event.GetRightCol() == m_gridMPPS->GetNumberCols() - 1)
            showSelectedStep(top);
        return;
    case ID_GRID_RP:
        if (!m_movingSelection) fillStepRows(top, bottom);
        return;
    default:
        std::clog << "Unknown event ID: " << event.GetId();
        return;
    }
}

void AppDelegate::OnGridCellRightClick(wxGridEvent& event) {
    if (event.GetId() != ID_GRID_MPPS) return;
    if (isEmptyRow(*m_gridMPPS, event.GetRow()))
        std::clog << "OnGridCellRightClick" << ":" << 911 << " " << "empty column 0" << '\n';
}
