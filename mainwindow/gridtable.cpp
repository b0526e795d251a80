// SPDX-License-Identifier: Apache-2.0
#include "gridtable.h"

#include <algorithm>
#include <utility>

// Supplies a grid with cell texts from two sources: texts stored per row in m_texts, and, for rows
// below m_readRows, a function asked for each cell when it is needed. A stored row hides the
// function for the whole row, and a row with neither source reads as empty without taking storage
// for its cells. The function knows cells by position alone, so changes that would shift those
// positions first copy its texts into m_texts. Changes to the table's size update the counts first
// and then notify the attached view.
GridTextTable::GridTextTable(int rows, int cols) : m_rows(std::max(rows, 0)), m_cols(std::max(cols, 0)) {}

// Null means that the row has no stored texts, not that the cell is empty. Only the row's upper
// end is checked here, so callers validate row and col first. A stored row has one text for each
// column.
const wxString* GridTextTable::text(int row, int col) const {
    if (row >= static_cast<int>(m_texts.size())) return nullptr;
    const std::vector<wxString>& texts = m_texts[static_cast<size_t>(row)];
    return texts.empty() ? nullptr : &texts[static_cast<size_t>(col)];
}

bool GridTextTable::IsEmptyCell(int row, int col) {
    return !valid(row, col) || GetValue(row, col).empty();
}

wxString GridTextTable::GetValue(int row, int col) {
    wxCHECK_MSG(valid(row, col), wxString(), wxT("invalid row or column index in GridTextTable"));
    if (const wxString* shown = text(row, col)) return *shown;
    return row < m_readRows ? m_cellText(row, col) : wxString();
}

void GridTextTable::SetValue(int row, int col, const wxString& value) {
    wxCHECK_RET(valid(row, col), wxT("invalid row or column index in GridTextTable"));
    if (text(row, col) == nullptr) {
        if (row < m_readRows) {
            // Storing one cell hides the function for the whole row, so the row's other texts are
            // copied first; otherwise they would turn empty.
            storeReadRow(row);
        } else {
            // An unstored row already reads as empty here, so clearing its cells allocates
            // nothing.
            if (value.empty()) return;
            if (row >= static_cast<int>(m_texts.size())) m_texts.resize(static_cast<size_t>(row) + 1);
            m_texts[static_cast<size_t>(row)].resize(static_cast<size_t>(m_cols));
        }
    }
    m_texts[static_cast<size_t>(row)][static_cast<size_t>(col)] = value;
}

// A stored row is judged by its texts, so one whose cells were all set to empty counts as empty
// again.
bool GridTextTable::isEmptyRow(int row) const {
    if (row < 0 || row >= filledRows()) return true;
    if (row < static_cast<int>(m_texts.size())) {
        const std::vector<wxString>& texts = m_texts[static_cast<size_t>(row)];
        if (!texts.empty())
            return std::all_of(texts.begin(), texts.end(),
                               [](const wxString& text) { return text.empty(); });
    }
    // A row still served by the function counts as filled without the function being asked, even
    // if its texts would all be empty.
    return row >= m_readRows;
}

// Replaces all earlier contents, stored texts included. The count is limited to the table's rows:
// 50 asked of a table with 20 rows gives 20. The view is not notified here.
void GridTextTable::readRows(int count, CellText cellText) {
    m_texts.clear();
    m_texts.shrink_to_fit();
    m_readRows = cellText ? std::clamp(count, 0, m_rows) : 0;
    m_cellText = m_readRows > 0 ? std::move(cellText) : CellText();
}

void GridTextTable::storeReadRow(int row) {
    if (row >= static_cast<int>(m_texts.size())) m_texts.resize(static_cast<size_t>(row) + 1);
    std::vector<wxString>& texts = m_texts[static_cast<size_t>(row)];
    // Texts already stored may have been changed through SetValue, so they are not overwritten
    // from the function.
    if (!texts.empty()) return;
    texts.resize(static_cast<size_t>(m_cols));
    for (int col = 0; col < m_cols; ++col) texts[static_cast<size_t>(col)] = m_cellText(row, col);
}

void GridTextTable::storeReadRows() {
    if (m_readRows == 0) return;
    for (int row = 0; row < m_readRows; ++row) storeReadRow(row);
    // Reset only after the loop, which needs both the count and the function; from here on the
    // rows no longer depend on it.
    m_readRows = 0;
    m_cellText = CellText();
}

void GridTextTable::Clear() { clearRowsFrom(0); }

// A grid that showed a long list and then a short one gives the rows'
// memory back.
void GridTextTable::clearRowsFrom(int first) {
    const size_t kept = static_cast<size_t>(std::max(first, 0));
    m_readRows = std::min(m_readRows, static_cast<int>(kept));
    if (m_readRows == 0) m_cellText = CellText();
    // Without this return the resize below could lengthen m_texts instead of cutting it.
    if (kept >= m_texts.size()) return;
    m_texts.resize(kept);
    m_texts.shrink_to_fit();
}

void GridTextTable::tell(int message, int first, int count) {
    if (GetView() == nullptr) return;
    wxGridTableMessage msg(this, message, first, count);
    GetView()->ProcessTableMessage(msg);
}

bool GridTextTable::InsertRows(size_t pos, size_t numRows) {
    if (pos >= static_cast<size_t>(m_rows)) return AppendRows(numRows);
    // Inserting 2 rows at 4 moves old row 4 to 6, where the function would give the text of its
    // own row 6. Rows inserted at or after m_readRows shift nothing it serves.
    if (pos < static_cast<size_t>(m_readRows)) storeReadRows();
    if (pos < m_texts.size())
        m_texts.insert(m_texts.begin() + static_cast<std::ptrdiff_t>(pos), numRows, std::vector<wxString>());
    m_rows += static_cast<int>(numRows);
    tell(wxGRIDTABLE_NOTIFY_ROWS_INSERTED, static_cast<int>(pos), static_cast<int>(numRows));
    return true;
}

bool GridTextTable::AppendRows(size_t numRows) {
    m_rows += static_cast<int>(numRows);
    // An append has no position, so the count goes in the first number.
    tell(wxGRIDTABLE_NOTIFY_ROWS_APPENDED, static_cast<int>(numRows));
    return true;
}

bool GridTextTable::DeleteRows(size_t pos, size_t numRows) {
    wxCHECK_MSG(pos < static_cast<size_t>(m_rows), false, wxT("invalid row in GridTextTable::DeleteRows"));
    numRows = std::min(numRows, static_cast<size_t>(m_rows) - pos);
    if (pos < static_cast<size_t>(m_readRows)) storeReadRows();
    if (pos < m_texts.size()) {
        // m_texts can be shorter than the table, as trailing unwritten rows have no entry, so the
        // end is limited separately from numRows.
        const size_t end = std::min(pos + numRows, m_texts.size());
        m_texts.erase(m_texts.begin() + static_cast<std::ptrdiff_t>(pos),
                      m_texts.begin() + static_cast<std::ptrdiff_t>(end));
    }
    m_rows -= static_cast<int>(numRows);
    tell(wxGRIDTABLE_NOTIFY_ROWS_DELETED, static_cast<int>(pos), static_cast<int>(numRows));
    return true;
}

bool GridTextTable::InsertCols(size_t pos, size_t numCols) {
    if (pos >= static_cast<size_t>(m_cols)) return AppendCols(numCols);
    // Must come before m_cols changes, since storeReadRow sizes each row by m_cols and asks the
    // function for exactly those columns.
    storeReadRows();
    for (std::vector<wxString>& row : m_texts)
        if (!row.empty()) row.insert(row.begin() + static_cast<std::ptrdiff_t>(pos), numCols, wxString());
    if (pos < m_colLabels.size()) {
        m_colLabels.insert(m_colLabels.begin() + static_cast<std::ptrdiff_t>(pos), numCols, wxString());
        // New columns get the default label of their position, while the labels moved right keep
        // their texts.
        for (size_t col = pos; col < pos + numCols; ++col)
            m_colLabels[col] = wxGridTableBase::GetColLabelValue(static_cast<int>(col));
    }
    m_cols += static_cast<int>(numCols);
    tell(wxGRIDTABLE_NOTIFY_COLS_INSERTED, static_cast<int>(pos), static_cast<int>(numCols));
    return true;
}

bool GridTextTable::AppendCols(size_t numCols) {
    storeReadRows();
    for (std::vector<wxString>& row : m_texts)
        if (!row.empty()) row.resize(row.size() + numCols);
    m_cols += static_cast<int>(numCols);
    tell(wxGRIDTABLE_NOTIFY_COLS_APPENDED, static_cast<int>(numCols));
    return true;
}

bool GridTextTable::DeleteCols(size_t pos, size_t numCols) {
    wxCHECK_MSG(pos < static_cast<size_t>(m_cols), false, wxT("invalid column in GridTextTable::DeleteCols"));
    numCols = std::min(numCols, static_cast<size_t>(m_cols) - pos);
    storeReadRows();
    const auto first = static_cast<std::ptrdiff_t>(pos);
    const auto last = static_cast<std::ptrdiff_t>(pos + numCols);
    for (std::vector<wxString>& row : m_texts)
        if (!row.empty()) row.erase(row.begin() + first, row.begin() + last);
    // Labels may be stored for fewer columns than exist: with 3 stored, deleting columns 2 to 4
    // erases only label 2.
    if (pos < m_colLabels.size())
        m_colLabels.erase(m_colLabels.begin() + first,
                          m_colLabels.begin() + std::min(last, static_cast<std::ptrdiff_t>(m_colLabels.size())));
    m_cols -= static_cast<int>(numCols);
    tell(wxGRIDTABLE_NOTIFY_COLS_DELETED, static_cast<int>(pos), static_cast<int>(numCols));
    return true;
}

wxString GridTextTable::GetRowLabelValue(int row) {
    if (row >= 0 && static_cast<size_t>(row) < m_rowLabels.size()) return m_rowLabels[static_cast<size_t>(row)];
    return wxGridTableBase::GetRowLabelValue(row);
}

wxString GridTextTable::GetColLabelValue(int col) {
    if (col >= 0 && static_cast<size_t>(col) < m_colLabels.size()) return m_colLabels[static_cast<size_t>(col)];
    return wxGridTableBase::GetColLabelValue(col);
}

// The labels before the one set keep the toolkit's default texts.
void GridTextTable::SetRowLabelValue(int row, const wxString& label) {
    if (row < 0) return;
    for (size_t i = m_rowLabels.size(); i <= static_cast<size_t>(row); ++i)
        m_rowLabels.push_back(wxGridTableBase::GetRowLabelValue(static_cast<int>(i)));
    m_rowLabels[static_cast<size_t>(row)] = label;
}

void GridTextTable::SetColLabelValue(int col, const wxString& label) {
    if (col < 0) return;
    // With no labels stored, setting column 3 adds the defaults for 0 to 3, then the last is
    // overwritten.
    for (size_t i = m_colLabels.size(); i <= static_cast<size_t>(col); ++i)
        m_colLabels.push_back(wxGridTableBase::GetColLabelValue(static_cast<int>(i)));
    m_colLabels[static_cast<size_t>(col)] = label;
}
