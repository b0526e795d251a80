// SPDX-License-Identifier: Apache-2.0
// The presentation model of the three worklist grids: which record field
// each column shows, how a value becomes cell text, when a row counts as
// empty, and the lookup of a record by its SPS ID. The handlers that fill
// the grids all go through here.
#pragma once

#include "wlscu.h"

#include <wx/string.h>

#include <functional>
#include <string>
#include <vector>

class wxGrid;

namespace worklistgrid {

// The column of m_gridSPS that holds the SPS ID.
constexpr int kSpsIdColumn = 6;

// A person's name as the grids show it, "Family, Given Middle" (prefix
// before the given name, suffix after a comma), from the DICOM form
// "Family^Given^Middle^Prefix^Suffix" as decoded for display. A name that
// has no components comes back as it is.
wxString familyGivenName(const wxString& name);

// The cell text of a grid, read from its string table; empty outside the
// table.
wxString cell(const wxGrid& grid, int row, int col);

// After a successful query: all three grids emptied, the selection of the
// requested-procedure grid cleared, both worklist grids grown to hold
// every record (rows are never removed), and the requested-procedure rows
// written (rows[i] is the record of row i) and fitted.
void showQueryResults(wxGrid& rp, wxGrid& sps, wxGrid& mpps,
                      const OFVector<WLSCU::rpResults>& records, const std::vector<int>& rows);

// Writes the requested-procedure rows anew (after a sort): rows[i] is the
// record of row i; the rows below are emptied. The columns keep their
// widths: the same texts in another order need no other.
void writeRequestedProcedureRows(wxGrid& grid, const OFVector<WLSCU::rpResults>& records,
                                 const std::vector<int>& rows);

// Writes a row of the scheduled step grid for each of rows (the record of
// each row, top to bottom) and empties the rows below; rows that were
// empty already are not touched.
void writeScheduledStepRows(wxGrid& grid, const OFVector<WLSCU::rpResults>& records,
                            const std::vector<int>& rows);

// The cells of a record's row in the step grid, left to right.
std::vector<wxString> scheduledStepTexts(const WLSCU::rpResults& record);

// The SPS ID of a record as the step grid shows it.
wxString scheduledStepIdText(const WLSCU::rpResults& record);

// The sort key of a column of the requested-procedure or the step grid:
// the column's text, case-insensitive.
std::function<std::string(const WLSCU::rpResults&)> requestedProcedureSortKey(int column);
std::function<std::string(const WLSCU::rpResults&)> scheduledStepSortKey(int column);

// Fits the columns of a grid to their contents: the widths that
// wxGrid::AutoSizeColumns(true) gives, with each distinct text of a column
// measured once. The toolkit's fitting asks every row, filled or not; in a
// grid whose table is a GridTextTable the empty rows below the filled ones
// are asked once, so a grid that has grown with the worklist fits as fast
// as it has rows written.
void fitColumns(wxGrid& grid);

// Index of the first record whose SPS ID reads as spsId, or -1.
int findRecordBySpsId(const OFVector<WLSCU::rpResults>& records, const wxString& spsId);

}  // namespace worklistgrid
