#include "grids.h"

#include "AppDelegate.h"
#include "charset.h"

#include <wx/grid.h>

namespace worklistgrid {

namespace {

using RP = WLSCU::rpResults;
using SPS = WLSCU::spsResult;

// A column shows either a member of the record or one of its step.
struct Column {
    const OFString RP::*recordField;
    const OFString SPS::*stepField;
    const char* delimiters;
};

const Column kRequestedProcedureColumns[] = {
    {&RP::PatientName, nullptr, kPersonNameDelimiters},
    {&RP::AccessionNumber, nullptr, kTextDelimiters},
    {&RP::RequestedProcedureDescription, nullptr, kTextDelimiters},
    {&RP::RequestedProcedureID, nullptr, kTextDelimiters},
};

// The last column is the SPS ID.
const Column kScheduledStepColumns[] = {
    {&RP::RequestedProcedureID, nullptr, kTextDelimiters},
    {nullptr, &SPS::Modality, kTextDelimiters},
    {nullptr, &SPS::ScheduledStationAETitle, kTextDelimiters},
    {nullptr, &SPS::ScheduledProcedureStepStartDate, kTextDelimiters},
    {nullptr, &SPS::ScheduledProcedureStepStartTime, kTextDelimiters},
    {nullptr, &SPS::ScheduledProcedureStepDescription, kTextDelimiters},
    {nullptr, &SPS::ScheduledProcedureStepID, kTextDelimiters},
};

wxString columnText(const Column& column, const RP& record) {
    const OFString& value = column.recordField != nullptr ? record.*column.recordField
                                                          : record.sps.*column.stepField;
    return displayText(value, record.SpecificCharacterSet, column.delimiters);
}

template <size_t N>
void writeRow(wxGrid& grid, int row, const Column (&columns)[N],
              const RP& record) {
    for (size_t col = 0; col < N; ++col)
        grid.SetCellValue(row, static_cast<int>(col), columnText(columns[col], record));
}

}  // namespace

wxString cell(const wxGrid& grid, int row, int col) {
    wxGridTableBase* table = grid.GetTable();
    if (table == nullptr || row < 0 || col < 0 || row >= table->GetNumberRows() ||
        col >= table->GetNumberCols())
        return wxString();
    return table->GetValue(row, col);
}

bool isEmptyRow(const wxGrid& grid, int row) { return cell(grid, row, 0).empty(); }

void writeRequestedProcedureRow(wxGrid& grid, int row, const WLSCU::rpResults& record) {
    writeRow(grid, row, kRequestedProcedureColumns, record);
}

void writeScheduledStepRow(wxGrid& grid, int row, const WLSCU::rpResults& record) {
    writeRow(grid, row, kScheduledStepColumns, record);
}

wxString spsIdText(const WLSCU::rpResults& record) {
    return columnText(kScheduledStepColumns[6], record);
}

int findRecordBySpsId(const OFVector<WLSCU::rpResults>& records, const wxString& spsId) {
    for (size_t i = 0; i < records.size(); ++i)
        if (spsIdText(records[i]) == spsId) return static_cast<int>(i);
    return -1;
}

std::string spsIdKey(const wxString& spsId) {
    const wxScopedCharBuffer utf8 = spsId.utf8_str();
    return std::string(utf8.data(), utf8.length());
}

wxString spsIdFromKey(const std::string& key) {
    return wxString::FromUTF8(key.data(), key.size());
}

void ensureRows(wxGrid& grid, int rows) {
    const int missing = rows - grid.GetNumberRows();
    if (missing > 0) grid.AppendRows(missing);
}

}  // namespace worklistgrid

// The ID is compared as the grid shows it, so a step whose ID is not ASCII
// is found from the very cell text it was copied from.
int AppDelegate::findTable1IndexFromSpsid(const wxString& spsId) {
    return worklistgrid::findRecordBySpsId(WLSCU::queryResults, spsId);
}
