// The presentation model of the three worklist grids: which record field
// each column shows, how a value becomes cell text, when a row counts as
// empty, and the lookup of a record by its SPS ID. The handlers that fill
// the grids all go through here.
#pragma once

#include "wlscu.h"

#include <wx/string.h>

#include <string>

class wxGrid;

namespace worklistgrid {

// The cell text of a grid, read from its string table; empty outside the
// table.
wxString cell(const wxGrid& grid, int row, int col);

// A row whose column 0 is empty carries no data and is never worked on.
bool isEmptyRow(const wxGrid& grid, int row);

// Writes the requested-procedure row (m_gridRP) and the scheduled step row
// (m_gridSPS) of a record.
void writeRequestedProcedureRow(wxGrid& grid, int row, const WLSCU::rpResults& record);
void writeScheduledStepRow(wxGrid& grid, int row, const WLSCU::rpResults& record);

// The SPS ID of a record as its cell shows it.
wxString spsIdText(const WLSCU::rpResults& record);

// Index of the first record whose SPS ID reads as spsId, or -1.
int findRecordBySpsId(const OFVector<WLSCU::rpResults>& records, const wxString& spsId);

// The key of an SPS ID in m_mppsUidBySpsId, and back. UTF-8 rather than
// the locale's encoding: the IDs come from decoded cells and may hold
// characters that a C locale cannot encode, which must not all collapse
// into one empty key.
std::string spsIdKey(const wxString& spsId);
wxString spsIdFromKey(const std::string& key);

// Grows the grid to at least this many rows; rows are never removed.
void ensureRows(wxGrid& grid, int rows);

}  // namespace worklistgrid
