#include "grids.h"

#include "AppDelegate.h"
#include "charset.h"

#include <wx/grid.h>

#include <memory>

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

const Column kScheduledStepColumns[] = {
    {&RP::RequestedProcedureID, nullptr, kTextDelimiters},
    {nullptr, &SPS::Modality, kTextDelimiters},
    {nullptr, &SPS::ScheduledStationAETitle, kTextDelimiters},
    {nullptr, &SPS::ScheduledProcedureStepStartDate, kTextDelimiters},
    {nullptr, &SPS::ScheduledProcedureStepStartTime, kTextDelimiters},
    {nullptr, &SPS::ScheduledProcedureStepDescription, kTextDelimiters},
    {nullptr, &SPS::ScheduledProcedureStepID, kTextDelimiters},
};

wxString columnText(const Column& column, const RP& record, DisplayDecoder& decode) {
    const OFString& value = column.recordField != nullptr ? record.*column.recordField
                                                          : record.sps.*column.stepField;
    return decode(value, column.delimiters);
}

template <size_t N>
void writeRow(wxGrid& grid, int row, const Column (&columns)[N], const RP& record,
              DisplayDecoder& decode) {
    for (size_t col = 0; col < N; ++col)
        grid.SetCellValue(row, static_cast<int>(col), columnText(columns[col], record, decode));
}

// Responses nearly always share one character set; its converter is
// opened once for a run of records that declare the same.
DisplayDecoder& decoderFor(std::unique_ptr<DisplayDecoder>& cached, const RP& record) {
    if (!cached || cached->characterSet() != record.SpecificCharacterSet)
        cached = std::make_unique<DisplayDecoder>(record.SpecificCharacterSet);
    return *cached;
}

void ensureRows(wxGrid& grid, int rows) {
    const int missing = rows - grid.GetNumberRows();
    if (missing > 0) grid.AppendRows(missing);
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

void showQueryResults(wxGrid& rp, wxGrid& sps, wxGrid& mpps,
                      const OFVector<WLSCU::rpResults>& records) {
    rp.ClearSelection();
    rp.ClearGrid();
    sps.ClearGrid();
    mpps.ClearGrid();
    const int count = static_cast<int>(records.size());
    ensureRows(rp, count);
    ensureRows(sps, count);
    std::unique_ptr<DisplayDecoder> decoder;
    for (int i = 0; i < count; ++i)
        writeRow(rp, i, kRequestedProcedureColumns, records[i], decoderFor(decoder, records[i]));
    rp.AutoSizeColumns(true);
}

void writeScheduledStepRow(wxGrid& grid, int row, const WLSCU::rpResults& record) {
    DisplayDecoder decode(record.SpecificCharacterSet);
    writeRow(grid, row, kScheduledStepColumns, record, decode);
}

int findRecordBySpsId(const OFVector<WLSCU::rpResults>& records, const wxString& spsId) {
    std::unique_ptr<DisplayDecoder> decoder;
    for (size_t i = 0; i < records.size(); ++i) {
        const wxString text = columnText(kScheduledStepColumns[kSpsIdColumn], records[i],
                                         decoderFor(decoder, records[i]));
        if (text == spsId) return static_cast<int>(i);
    }
    return -1;
}

std::string spsIdKey(const wxString& spsId) {
    const wxScopedCharBuffer utf8 = spsId.utf8_str();
    return std::string(utf8.data(), utf8.length());
}

}  // namespace worklistgrid

// The ID is compared as the grid shows it, so a step whose ID is not ASCII
// is found from the very cell text it was copied from.
int AppDelegate::findTable1IndexFromSpsid(const wxString& spsId) {
    return worklistgrid::findRecordBySpsId(WLSCU::queryResults, spsId);
}
