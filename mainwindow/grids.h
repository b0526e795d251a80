// The presentation model of the three worklist grids: which record field
// each column shows, how a value becomes cell text, when a row counts as
// empty, and the lookup of a record by its SPS ID. The handlers that fill
// the grids all go through here.
#pragma once

#include "wlscu.h"

#include <wx/string.h>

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

// A row whose column 0 is empty carries no data and is never worked on.
bool isEmptyRow(const wxGrid& grid, int row);

// After a successful query: all three grids emptied, the selection of the
// requested-procedure grid cleared, both worklist grids grown to hold
// every record (rows are never removed), one row per record written, in
// the order of the records.
void showQueryResults(wxGrid& rp, wxGrid& sps, wxGrid& mpps,
                      const OFVector<WLSCU::rpResults>& records);

// Reorders the rows of a grid that show a record by the texts of one
// column, case-insensitively, keeping the order of rows with equal texts;
// each row's record link (rowRecord, one per row, -1 for a row that shows
// none) moves with its row. Rows without a record stay where they are.
void sortRows(wxGrid& grid, std::vector<int>& rowRecord, int column, bool ascending);

// Fits the columns of a grid to their contents: the widths that
// wxGrid::AutoSizeColumns(true) gives, with each distinct text of a column
// measured once. Fitting measures every row, filled or not, so a grid that
// has grown with the worklist is otherwise as slow to fit as it is tall.
void fitColumns(wxGrid& grid);

// Writes the scheduled step row (m_gridSPS) of a record.
void writeScheduledStepRow(wxGrid& grid, int row, const WLSCU::rpResults& record);

// Index of the first record whose SPS ID reads as spsId, or -1.
int findRecordBySpsId(const OFVector<WLSCU::rpResults>& records, const wxString& spsId);

}  // namespace worklistgrid
