#include "grids.h"

#include "AppDelegate.h"
#include "charset.h"

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcvrpn.h"

#include <wx/grid.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <unordered_map>

namespace worklistgrid {

namespace {

using RP = WLSCU::rpResults;
using SPS = WLSCU::spsResult;

// A column shows either a member of the record or one of its step, as
// decoded text or, for a person's name, in the reading order of a name.
struct Column {
    const OFString RP::*recordField;
    const OFString SPS::*stepField;
    const char* delimiters;
    bool personName = false;
};

const Column kRequestedProcedureColumns[] = {
    {&RP::PatientName, nullptr, kPersonNameDelimiters, true},
    {&RP::PatientID, nullptr, kTextDelimiters},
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
    const wxString text = decode(value, column.delimiters);
    return column.personName ? familyGivenName(text) : text;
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

// Fitting a column asks the renderer for the extent of every cell's text,
// and laying out a text with the font machinery costs far more than all
// else the grid does with a cell. Texts repeat within a column (procedure
// descriptions, modalities, the empty rows below the records), so this
// renderer measures each text of the column being fitted once; what it
// returns is what the standard renderer returns for that text and font.
// A measured text is remembered by its hash and the first row that holds
// it, not by a copy: with one distinct text per record a copy of each
// would cost more memory than the record itself. The text of the cell
// before is kept, so that a run of equal texts (the empty rows) costs one
// comparison per cell.
class RepeatedTextExtents : public wxGridCellStringRenderer {
public:
    wxSize GetBestSize(wxGrid& grid, wxGridCellAttr& attr, wxDC& dc, int row,
                       int col) override {
        if (col != m_col || attr.GetFont() != m_font) {
            m_extents.clear();
            m_col = col;
            m_font = attr.GetFont();
            m_previous.reset();
        }
        wxString text = grid.GetCellValue(row, col);
        if (m_previous && text == m_previousText) return *m_previous;
        const size_t hash = wxStringHash()(text);
        const auto known = m_extents.find(hash);
        wxSize extent;
        if (known != m_extents.end() && grid.GetCellValue(known->second.row, col) == text) {
            extent = known->second.extent;
        } else {
            extent = wxGridCellStringRenderer::GetBestSize(grid, attr, dc, row, col);
            // Two texts of one hash: the first keeps its place, the other
            // is measured every time.
            if (known == m_extents.end()) m_extents.emplace(hash, Measured{row, extent});
        }
        m_previousText.swap(text);
        m_previous = extent;
        return extent;
    }
    wxGridCellRenderer* Clone() const override { return new RepeatedTextExtents(); }

private:
    struct Measured {
        int row;
        wxSize extent;
    };
    int m_col = -1;
    wxFont m_font;
    std::unordered_map<size_t, Measured> m_extents;
    wxString m_previousText;
    std::optional<wxSize> m_previous;  // the extent of m_previousText
};

// While it lives, the renderer above measures the string cells of a grid;
// the standard one, which also draws them, is back in place afterwards.
class RepeatedTextExtentsInPlace {
public:
    explicit RepeatedTextExtentsInPlace(wxGrid& grid)
        : m_grid(grid), m_standard(grid.GetDefaultRendererForType(wxGRID_VALUE_STRING)) {
        use(new RepeatedTextExtents());
    }
    ~RepeatedTextExtentsInPlace() { use(m_standard); }
    RepeatedTextExtentsInPlace(const RepeatedTextExtentsInPlace&) = delete;
    RepeatedTextExtentsInPlace& operator=(const RepeatedTextExtentsInPlace&) = delete;

private:
    // The registry takes over one reference of the renderer and of the
    // editor, which it keeps as it was.
    void use(wxGridCellRenderer* renderer) {
        m_grid.RegisterDataType(wxGRID_VALUE_STRING, renderer,
                                m_grid.GetDefaultEditorForType(wxGRID_VALUE_STRING));
    }

    wxGrid& m_grid;
    wxGridCellRenderer* const m_standard;
};

void ensureRows(wxGrid& grid, int rows) {
    const int missing = rows - grid.GetNumberRows();
    if (missing > 0) grid.AppendRows(missing);
}

}  // namespace

wxString familyGivenName(const wxString& name) {
    // The first component group that holds anything: the alphabetic one,
    // else the ideographic or the phonetic one.
    const OFString dicomName(name.utf8_str());
    for (unsigned int group = 0; group < 3; ++group) {
        OFString family, given, middle, prefix, suffix;
        if (DcmPersonName::getNameComponentsFromString(dicomName, family, given, middle, prefix,
                                                       suffix, group)
                .bad())
            break;
        std::string rest;
        for (const OFString* part : {&prefix, &given, &middle})
            if (!part->empty()) rest += (rest.empty() ? "" : " ") + std::string(part->c_str());
        std::string shown = family.c_str();
        if (!rest.empty()) shown += (shown.empty() ? "" : ", ") + rest;
        if (!suffix.empty()) shown += (shown.empty() ? "" : ", ") + std::string(suffix.c_str());
        if (!shown.empty()) return wxString::FromUTF8(shown.c_str());
    }
    return name;
}

wxString cell(const wxGrid& grid, int row, int col) {
    wxGridTableBase* table = grid.GetTable();
    if (table == nullptr || row < 0 || col < 0 || row >= table->GetNumberRows() ||
        col >= table->GetNumberCols())
        return wxString();
    return table->GetValue(row, col);
}

void showQueryResults(wxGrid& rp, wxGrid& sps, wxGrid& mpps,
                      const OFVector<WLSCU::rpResults>& records, const std::vector<int>& rows) {
    // Without a batch every cell written would ask for its own repaint and
    // every appended row for a new layout; the grids repaint once at the
    // end instead, which is all the operator can see of it anyway.
    const wxGridUpdateLocker rpBatch(&rp);
    const wxGridUpdateLocker spsBatch(&sps);
    const wxGridUpdateLocker mppsBatch(&mpps);
    rp.ClearSelection();
    rp.ClearGrid();
    sps.ClearGrid();
    mpps.ClearGrid();
    const int count = static_cast<int>(records.size());
    ensureRows(rp, count);
    ensureRows(sps, count);
    writeRequestedProcedureRows(rp, records, rows);
}

void writeRequestedProcedureRows(wxGrid& grid, const OFVector<WLSCU::rpResults>& records,
                                 const std::vector<int>& rows) {
    const wxGridUpdateLocker batch(&grid);
    std::unique_ptr<DisplayDecoder> decoder;
    for (size_t i = 0; i < rows.size(); ++i) {
        const RP& record = records[static_cast<size_t>(rows[i])];
        writeRow(grid, static_cast<int>(i), kRequestedProcedureColumns, record,
                 decoderFor(decoder, record));
    }
    fitColumns(grid);
}

void writeScheduledStepRows(wxGrid& grid, const OFVector<WLSCU::rpResults>& records,
                            const std::vector<int>& rows) {
    grid.ClearGrid();
    std::unique_ptr<DisplayDecoder> decoder;
    const int gridRows = grid.GetNumberRows();
    for (int i = 0; i < static_cast<int>(rows.size()) && i < gridRows; ++i) {
        const RP& record = records[static_cast<size_t>(rows[static_cast<size_t>(i)])];
        writeRow(grid, i, kScheduledStepColumns, record, decoderFor(decoder, record));
    }
}

wxString scheduledStepIdText(const WLSCU::rpResults& record) {
    DisplayDecoder decode(record.SpecificCharacterSet);
    return columnText(kScheduledStepColumns[kSpsIdColumn], record, decode);
}

void fitColumns(wxGrid& grid) {
    const RepeatedTextExtentsInPlace measuring(grid);
    grid.AutoSizeColumns(true);
}

namespace {

template <size_t N>
std::function<std::string(const RP&)> sortKey(const Column (&columns)[N], int column) {
    if (column < 0 || column >= static_cast<int>(N)) return {};
    const Column& shown = columns[column];
    auto decoder = std::make_shared<std::unique_ptr<DisplayDecoder>>();
    return [&shown, decoder](const RP& record) {
        return std::string(columnText(shown, record, decoderFor(*decoder, record)).Lower().utf8_str());
    };
}

}  // namespace

std::function<std::string(const WLSCU::rpResults&)> requestedProcedureSortKey(int column) {
    return sortKey(kRequestedProcedureColumns, column);
}

std::function<std::string(const WLSCU::rpResults&)> scheduledStepSortKey(int column) {
    return sortKey(kScheduledStepColumns, column);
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

}  // namespace worklistgrid

// The ID is compared as the grid shows it, so a step whose ID is not ASCII
// is found from the very cell text it was copied from.
int AppDelegate::findTable1IndexFromSpsid(const wxString& spsId) {
    return worklistgrid::findRecordBySpsId(m_worklist.records(), spsId);
}
