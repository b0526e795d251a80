// The drill-down: requested procedures -> their steps -> the MPPS rows.
#include "AppDelegate.h"

#include "grids.h"
#include "peer.h"
#include "wlscu.h"

#include <iostream>

using worklistgrid::cell;
using worklistgrid::isEmptyRow;

void AppDelegate::OnGridRangeSelect(wxGridRangeSelectEvent& event) {
    if (!event.Selecting()) return;
    const int top = event.GetTopRow();
    const int bottom = event.GetBottomRow();

    switch (event.GetId()) {
    case ID_GRID_SPS: {
        m_gridMPPS->ClearGrid();
        const int mppsRows = m_gridMPPS->GetNumberRows();
        for (int r = top; r <= bottom; ++r) {
            const int k = r - top;
            if (k >= mppsRows) break;  // the MPPS grid never grows
            if (isEmptyRow(*m_gridSPS, r)) continue;
            const wxString spsId = cell(*m_gridSPS, r, worklistgrid::kSpsIdColumn);
            m_gridMPPS->SetCellValue(k, 0, spsId);
            const auto uid = m_mppsUidBySpsId.find(worklistgrid::spsIdKey(spsId));
            if (uid != m_mppsUidBySpsId.end())
                m_gridMPPS->SetCellValue(k, 1, fromLocal8(uid->second));
        }
        m_gridMPPS->AutoSizeColumns(true);
        // Raises a deselection that comes back here and ends at once.
        m_gridSPS->ClearSelection();
        return;
    }
    case ID_GRID_MPPS:
        return;
    case ID_GRID_RP: {
        m_gridSPS->ClearGrid();
        m_gridMPPS->ClearGrid();
        const int records = static_cast<int>(WLSCU::queryResults.size());
        for (int r = top; r <= bottom; ++r) {
            if (isEmptyRow(*m_gridRP, r)) {
                std::clog << ", empty column 0";
                continue;
            }
            // After a failed query the grid still shows rows of the one
            // before, which have no record any more.
            if (r >= records) continue;
            worklistgrid::writeScheduledStepRow(*m_gridSPS, r - top, WLSCU::queryResults[r]);
        }
        m_gridSPS->AutoSizeColumns(true);
        return;
    }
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
