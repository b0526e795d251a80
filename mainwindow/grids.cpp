// SPDX-License-Identifier: Apache-2.0
#include "grids.h"

#include "AppDelegate.h"
#include "accessible.h"
#include "charset.h"
#include "gridstyle.h"
#include "gridtable.h"
#include "peertext.h"

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcvrpn.h"

#include <wx/dc.h>
#include <wx/grid.h>
#include <wx/intl.h>
#include <wx/statusbr.h>

#include <algorithm>
#include <array>
#include <climits>
#include <functional>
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

// A control character would cut a cell's text short or hide that two
// values differ: the cells show them escaped, as the query summary on the
// log stream does, and show every other value as it is.
wxString escapedCellText(const wxString& text) {
    const bool control = std::any_of(text.begin(), text.end(), [](const wxUniChar c) {
        return c.GetValue() < 0x20 || c.GetValue() == 0x7f;
    });
    if (!control) return text;
    const wxScopedCharBuffer utf8 = text.utf8_str();
    const std::string escaped =
        wlscu::printablePeerText(std::string(utf8.data(), utf8.length()), std::string::npos);
    return wxString::FromUTF8(escaped.data(), escaped.size());
}

wxString columnText(const Column& column, const RP& record, DisplayDecoder& decode) {
    const OFString& value = column.recordField != nullptr ? record.*column.recordField
                                                          : record.sps.*column.stepField;
    const wxString text = decode(value, column.delimiters);
    return escapedCellText(column.personName ? familyGivenName(text) : text);
}

// Responses nearly always share one character set; its converter is
// opened once for a run of records that declare the same.
DisplayDecoder& decoderFor(std::unique_ptr<DisplayDecoder>& cached, const RP& record) {
    if (!cached || cached->characterSet() != record.SpecificCharacterSet)
        cached = std::make_unique<DisplayDecoder>(record.SpecificCharacterSet);
    return *cached;
}

// The row from which on every row is empty, as far as is known.
int filledRows(const wxGrid& grid) {
    const auto* table = dynamic_cast<const GridTextTable*>(grid.GetTable());
    return table != nullptr ? table->filledRows() : grid.GetNumberRows();
}

// Empties the rows from first on, as far as they hold anything.
void clearRowsFrom(wxGrid& grid, int first) {
    if (auto* table = dynamic_cast<GridTextTable*>(grid.GetTable())) {
        if (table->filledRows() <= first) return;
        table->clearRowsFrom(first);
        if (grid.GetBatchCount() == 0) grid.ForceRefresh();
        return;
    }
    for (int row = std::max(first, 0); row < grid.GetNumberRows(); ++row)
        for (int col = 0; col < grid.GetNumberCols(); ++col) grid.SetCellValue(row, col, wxString());
}

// Rows 0 to rows.size() - 1 show the records rows[i], the rows below are
// emptied. A grid with a GridTextTable reads a cell's text from the record
// when it shows or measures that cell: the records must stay as they are
// while the grid shows them (the window writes the rows anew after each
// change of its records). Any other grid gets the texts written.
template <size_t N>
void showRows(wxGrid& grid, const Column (&columns)[N], const OFVector<RP>& records,
              const std::vector<int>& rows) {
    const int shown = std::min(static_cast<int>(rows.size()), grid.GetNumberRows());
    if (auto* table = dynamic_cast<GridTextTable*>(grid.GetTable())) {
        auto decoder = std::make_shared<std::unique_ptr<DisplayDecoder>>();
        table->readRows(shown, [&columns, &records, rows, decoder](int row, int col) {
            if (col >= static_cast<int>(N)) return wxString();
            const RP& record = records[static_cast<size_t>(rows[static_cast<size_t>(row)])];
            return columnText(columns[col], record, decoderFor(*decoder, record));
        });
        if (grid.GetBatchCount() == 0) grid.ForceRefresh();
        return;
    }
    std::unique_ptr<DisplayDecoder> decoder;
    for (int row = 0; row < shown; ++row) {
        const RP& record = records[static_cast<size_t>(rows[static_cast<size_t>(row)])];
        DisplayDecoder& decode = decoderFor(decoder, record);
        for (size_t col = 0; col < N; ++col)
            grid.SetCellValue(row, static_cast<int>(col), columnText(columns[col], record, decode));
    }
    clearRowsFrom(grid, shown);
}

// Widths of printable ASCII texts in one font, from the advance of each
// character and the change a pair of neighbours makes (kerning, a
// two-letter ligature), each measured once with the toolkit's own extent
// and kept for the process. Where the toolkit's font machinery places
// glyphs on whole pixels (hinted metrics), the sum is the toolkit's width
// for such texts; runs of "ff" (three-letter ligatures) are not, nor
// anything beyond ASCII, so those texts are measured as they are. With
// glyphs placed on fractions of a pixel the sum can be a pixel or two off.
// A probe text measured at the start of every fit tells a changed font
// setup (resolution, hinting), which starts the tables anew; then a few
// long texts are measured whole and compared with their sums, which tells
// whether the sums can be taken as the toolkit's widths (exact()).
class AsciiWidths {
public:
    using Measure = std::function<int(const wxString&)>;

    void use(const wxFont& font, const Measure& measure) {
        const int probe = measure(kProbe);
        const wxString description = font.GetNativeFontInfoDesc();
        if (m_font.empty() || description != m_font || probe != m_probe) {
            m_font = description;
            m_probe = probe;
            m_single.fill(kUnknown);
            m_pair.fill(kUnknown);
            m_exact = std::all_of(std::begin(kChecks), std::end(kChecks), [&](const char* check) {
                return estimate(check, measure) == measure(check);
            });
        }
    }

    // The estimates are the toolkit's widths, as far as the checks tell.
    bool exact() const { return m_exact; }

    // The width, or nothing for a text the tables cannot be trusted for.
    std::optional<int> estimate(const wxString& text, const Measure& measure) {
        int width = 0;
        int before = -1;
        for (const wxUniChar c : text) {
            const wxUniChar::value_type code = c.GetValue();
            if (code < kFirst || code > kLast) return std::nullopt;
            const int index = static_cast<int>(code - kFirst);
            if (before == 'f' - kFirst && index == before) return std::nullopt;
            width += single(index, measure);
            if (before >= 0) width += pair(before, index, measure);
            before = index;
        }
        return width;
    }

private:
    static constexpr wxUniChar::value_type kFirst = 0x20, kLast = 0x7e;
    static constexpr int kCount = kLast - kFirst + 1;
    static constexpr short kUnknown = SHRT_MIN;
    static const char* const kProbe;
    // Long texts of every kind of character the worklist shows: a rounding
    // of each glyph's place would add up over them.
    static constexpr const char* kChecks[] = {
        "The quick brown fox jumps over the lazy dog, 0123456789 times.",
        "PACK MY BOX WITH FIVE DOZEN LIQUOR JUGS: AVAWAYTyTo 20261231",
        "Okonkwo-Adeyemi, Wilhelmina 12345 / MR knee left (contrast) #7",
        "0123456789876543210 1111111111 iiiilllljjjj WWWWMMMM @%&*+=~",
    };

    int single(int index, const Measure& measure) {
        short& known = m_single[static_cast<size_t>(index)];
        if (known == kUnknown) known = static_cast<short>(measure(wxString(wxUniChar(kFirst + index))));
        return known;
    }

    int pair(int first, int second, const Measure& measure) {
        short& known = m_pair[static_cast<size_t>(first * kCount + second)];
        if (known == kUnknown) {
            wxString text(wxUniChar(kFirst + first));
            text += wxUniChar(kFirst + second);
            known = static_cast<short>(measure(text) - single(first, measure) - single(second, measure));
        }
        return known;
    }

    wxString m_font;  // the font's description: no toolkit object outlives the toolkit
    int m_probe = 0;
    std::array<short, kCount> m_single{};
    std::array<short, kCount * kCount> m_pair{};
    bool m_exact = false;
};

const char* const AsciiWidths::kProbe = "AVWa.Tofi^j|0123456789 kerning";

AsciiWidths& asciiWidths() {
    static AsciiWidths widths;
    return widths;
}

// Fitting a column asks the renderer for the extent of every cell's text,
// and laying out a text with the font machinery costs far more than all
// else the grid does with a cell; only the widest text decides the width.
// So the renderer estimates every text's width (AsciiWidths), measures the
// text with the largest estimate, and then measures only the texts whose
// estimate can reach that width, and every text it has no estimate for;
// the other cells get their estimate, which stays below what the column
// gets anyway. Where the estimates are the toolkit's widths (exact()) a
// text can reach the widest only by a larger estimate; otherwise by one
// that comes within kSlack of it. The widths are the toolkit's own
// fitting: the largest width any cell returns is a measured one. A cell in
// another font than the column's first is measured.
// Texts repeat within a column (procedure descriptions, modalities, the
// empty rows below the records), so a measured text is remembered by its
// hash and the first row that holds it, not by a copy: with one distinct
// text per record a copy of each would cost more memory than the record
// itself. The text of the cell before is kept, so that a run of equal
// texts (the empty rows) costs one comparison per cell.
class RepeatedTextExtents : public wxGridCellStringRenderer {
public:
    wxSize GetBestSize(wxGrid& grid, wxGridCellAttr& attr, wxDC& dc, int row,
                       int col) override {
        return measured(grid, attr, dc, row, col);
    }

    // Fitting asks here, cell by cell, when the table does not say that
    // one attribute measures a whole column: a column after the other,
    // each with a drawing context of its own.
    int GetBestWidth(wxGrid& grid, wxGridCellAttr& attr, wxDC& dc, int row, int col,
                     int /*height*/) override {
        if (col != m_col || &dc != m_dc) startColumn(grid, attr, dc, col);
        if (m_threshold && attr.GetFont() == m_columnFont) {
            const std::optional<int> estimate =
                asciiWidths().estimate(grid.GetCellValue(row, col), m_measure);
            if (estimate && !canReach(*estimate, *m_threshold)) return *estimate;
        }
        return measured(grid, attr, dc, row, col).GetWidth();
    }

    // Fitting asks here once per column, with the attribute of its first
    // shown row, when the table says that one attribute measures the whole
    // column: the widest of the filled rows and of one empty row, which is
    // what asking every row gives. Each text is read once: a row the table
    // reads from its record makes its text anew at every look.
    wxSize GetMaxBestSize(wxGrid& grid, wxGridCellAttr& attr, wxDC& dc) override {
        const int col = m_fitting;
        if (col < 0 || dynamic_cast<GridTextTable*>(grid.GetTable()) == nullptr)
            return wxDefaultSize;
        useFont(attr, dc, col);
        const int filled = filledRows(grid);
        const int rows = grid.GetNumberRows();
        int widest = 0;
        std::vector<std::pair<int, int>> estimates;  // row, estimate
        int top = -1;                                // in estimates, the largest
        for (int row = 0; row < rows; ++row) {
            if (!grid.IsRowShown(row)) continue;
            const std::optional<int> estimate =
                row < filled ? asciiWidths().estimate(grid.GetCellValue(row, col), m_measure) : 0;
            if (!estimate) {
                widest = std::max(widest, measured(grid, attr, dc, row, col).GetWidth());
            } else {
                if (top < 0 || *estimate > estimates[static_cast<size_t>(top)].second)
                    top = static_cast<int>(estimates.size());
                estimates.emplace_back(row, *estimate);
            }
            if (row >= filled) break;  // one empty row tells them all
        }
        if (top >= 0) {
            const int topRow = estimates[static_cast<size_t>(top)].first;
            const int threshold = measured(grid, attr, dc, topRow, col).GetWidth();
            widest = std::max(widest, threshold);
            for (const auto& [row, estimate] : estimates)
                if (row != topRow && canReach(estimate, threshold))
                    widest = std::max(widest, measured(grid, attr, dc, row, col).GetWidth());
        }
        return wxSize(widest, wxDefaultCoord);
    }

    // The column fitted next.
    void fitting(int col) { m_fitting = col; }

    wxGridCellRenderer* Clone() const override { return new RepeatedTextExtents(); }

private:
    // Far more than the estimates were seen to miss by where glyphs sit
    // on fractions of a pixel (one pixel, in texts they are not used for).
    static constexpr int kSlack = 2;

    static bool canReach(int estimate, int widest) {
        return asciiWidths().exact() ? estimate > widest : estimate + kSlack >= widest;
    }

    // The column's font, and what the standard renderer does with a text:
    // the width of it.
    void useFont(wxGridCellAttr& attr, wxDC& dc, int col) {
        m_col = col;
        m_dc = &dc;
        m_columnFont = attr.GetFont();
        m_measure = [&dc, font = m_columnFont](const wxString& text) {
            dc.SetFont(font);
            return dc.GetMultiLineTextExtent(text).GetWidth();
        };
        asciiWidths().use(m_columnFont, m_measure);
    }

    void startColumn(wxGrid& grid, wxGridCellAttr& attr, wxDC& dc, int col) {
        useFont(attr, dc, col);
        m_threshold.reset();
        const AsciiWidths::Measure& measure = m_measure;
        int widestRow = -1;
        int widest = -1;
        // Below the filled rows every text is empty.
        const int rows = std::min(grid.GetNumberRows(), filledRows(grid) + 1);
        for (int row = 0; row < rows; ++row) {
            if (!grid.IsRowShown(row)) continue;
            const std::optional<int> estimate =
                asciiWidths().estimate(grid.GetCellValue(row, col), measure);
            if (estimate && *estimate > widest) {
                widest = *estimate;
                widestRow = row;
            }
        }
        if (widestRow < 0) return;
        // The row's width counts only if fitting asks this renderer for it
        // in this font.
        const wxGridCellRendererPtr renderer(grid.GetCellRenderer(widestRow, col));
        int spanRows = 0, spanCols = 0;
        if (renderer.get() != this || grid.GetCellFont(widestRow, col) != m_columnFont ||
            grid.GetCellSize(widestRow, col, &spanRows, &spanCols) != wxGrid::CellSpan_None)
            return;
        m_threshold = measured(grid, attr, dc, widestRow, col).GetWidth();
    }

    wxSize measured(wxGrid& grid, wxGridCellAttr& attr, wxDC& dc, int row, int col) {
        if (col != m_extentsCol || attr.GetFont() != m_font) {
            m_extents.clear();
            m_extentsCol = col;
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

    struct Measured {
        int row;
        wxSize extent;
    };
    int m_fitting = -1;
    int m_col = -1;
    const wxDC* m_dc = nullptr;
    AsciiWidths::Measure m_measure;
    wxFont m_columnFont;
    std::optional<int> m_threshold;  // the measured width of the widest estimate
    int m_extentsCol = -1;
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
        : m_grid(grid), m_standard(grid.GetDefaultRendererForType(wxGRID_VALUE_STRING)),
          m_measuring(new RepeatedTextExtents()) {
        use(m_measuring);
    }
    RepeatedTextExtents& renderer() const { return *m_measuring; }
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
    RepeatedTextExtents* const m_measuring;  // owned by the registry while in place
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
    clearRowsFrom(sps, 0);
    // Rows of the earlier list stay selected otherwise, empty or not.
    sps.ClearSelection();
    mpps.ClearGrid();
    mpps.ClearSelection();
    const int count = static_cast<int>(records.size());
    ensureRows(rp, count);
    ensureRows(sps, count);
    writeRequestedProcedureRows(rp, records, rows);
    fitColumns(rp);
}

void writeRequestedProcedureRows(wxGrid& grid, const OFVector<WLSCU::rpResults>& records,
                                 const std::vector<int>& rows) {
    const wxGridUpdateLocker batch(&grid);
    showRows(grid, kRequestedProcedureColumns, records, rows);
}

void writeScheduledStepRows(wxGrid& grid, const OFVector<WLSCU::rpResults>& records,
                            const std::vector<int>& rows) {
    showRows(grid, kScheduledStepColumns, records, rows);
}

wxString scheduledStepIdText(const WLSCU::rpResults& record) {
    DisplayDecoder decode(record.SpecificCharacterSet);
    return columnText(kScheduledStepColumns[kSpsIdColumn], record, decode);
}

std::vector<wxString> scheduledStepTexts(const WLSCU::rpResults& record) {
    DisplayDecoder decode(record.SpecificCharacterSet);
    std::vector<wxString> texts;
    for (const Column& column : kScheduledStepColumns)
        texts.push_back(columnText(column, record, decode));
    return texts;
}

// What AutoSizeColumns(true) does, a column after the other in one batch,
// with the renderer told which column it measures.
void fitColumns(wxGrid& grid) {
    const RepeatedTextExtentsInPlace measuring(grid);
    const wxGridUpdateLocker batch(&grid);
    for (int col = 0; col < grid.GetNumberCols(); ++col) {
        measuring.renderer().fitting(col);
        grid.AutoSizeColumn(col, true);
    }
    measuring.renderer().fitting(-1);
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

void AppDelegate::showEarlierResults(bool earlier) {
    // Nothing shown is nothing old.
    earlier = earlier && !m_worklist.records().empty();
    for (wxGrid* grid : {m_gridRP, m_gridSPS, m_gridMPPS}) showResultsAsEarlier(*grid, earlier);
    m_earlierNote.clear();
    if (earlier) {
        const wxString when = m_resultsTime.IsSameDate(wxDateTime::Now())
                                  ? m_resultsTime.FormatISOTime()
                                  : m_resultsTime.FormatISOCombined(' ');
        m_earlierNote =
            wxString::Format(_("Earlier results, of %s: the last query did not succeed"), when);
    }
    layOutStatusNotes();
}

void AppDelegate::enterResults() {
    if (m_worklist.records().empty()) return;
    m_gridRP->SetGridCursor(0, 0);
    const wxWindow* focus = wxWindow::FindFocus();
    for (wxGrid* grid : {m_gridRP, m_gridSPS, m_gridMPPS})
        if (focus != nullptr && (focus == grid || grid->IsDescendant(const_cast<wxWindow*>(focus))))
            return;
    m_gridRP->GetGridWindow()->SetFocus();
}

// The ID is compared as the grid shows it, so a step whose ID is not ASCII
// is found from the very cell text it was copied from.
int AppDelegate::findTable1IndexFromSpsid(const wxString& spsId) {
    return worklistgrid::findRecordBySpsId(m_worklist.records(), spsId);
}
