// SPDX-License-Identifier: Apache-2.0
// The cell texts of the main window's grids. The worklist grids hold a
// row for every record of the largest query so far, and the step grid
// shows the steps of the selection in them, most often one: the toolkit's
// string table keeps every row, filled or not, as an array of string
// slots (840 bytes a row), and clearing it walks them all. This table
// keeps the rows from the first to the last one written and no slot
// beyond a row's columns; every row below them is empty without costing
// anything, and the window clears and fits only the rows it has written.
// The rows of the worklist and its steps are not written at all: the table
// asks the window's records for a cell's text when the grid shows or
// measures it, so showing N rows, or the same rows in another order, costs
// no text until a row is looked at.
#pragma once

#include <wx/grid.h>

#include <algorithm>
#include <functional>
#include <vector>

class GridTextTable : public wxGridTableBase {
public:
    GridTextTable(int rows, int cols);

    int GetNumberRows() override { return m_rows; }
    int GetNumberCols() override { return m_cols; }
    bool IsEmptyCell(int row, int col) override;
    wxString GetValue(int row, int col) override;
    void SetValue(int row, int col, const wxString& value) override;
    void Clear() override;

    bool InsertRows(size_t pos, size_t numRows) override;
    bool AppendRows(size_t numRows) override;
    bool DeleteRows(size_t pos, size_t numRows) override;
    bool InsertCols(size_t pos, size_t numCols) override;
    bool AppendCols(size_t numCols) override;
    bool DeleteCols(size_t pos, size_t numCols) override;

    wxString GetRowLabelValue(int row) override;
    wxString GetColLabelValue(int col) override;
    void SetRowLabelValue(int row, const wxString& label) override;
    void SetColLabelValue(int col, const wxString& label) override;

    // The windows give no cell, row or column of these grids an attribute
    // of its own: one cell's attribute measures its whole column.
    bool CanMeasureColUsingSameAttr(int) const override { return true; }

    // The text of a cell of a row that is read, not stored.
    using CellText = std::function<wxString(int row, int col)>;
    // Rows 0 to count - 1 read their texts from cellText from now on, the
    // rows below are empty (the view is not told). A row written
    // afterwards keeps its own texts.
    void readRows(int count, CellText cellText);

    // Every row from here on is empty.
    int filledRows() const { return std::max(static_cast<int>(m_texts.size()), m_readRows); }
    // Empties every row from first on (the view is not told).
    void clearRowsFrom(int first);
    // A row without any text: below the filled rows, or written empty. A
    // read row stands for a record and counts as filled.
    bool isEmptyRow(int row) const;

private:
    bool valid(int row, int col) const { return row >= 0 && row < m_rows && col >= 0 && col < m_cols; }
    // The stored text of a valid cell, or null where its row holds none.
    const wxString* text(int row, int col) const;
    void tell(int message, int first, int count = -1);
    // Rows and columns that move take their texts along: the read rows
    // become written ones first.
    void storeReadRows();
    void storeReadRow(int row);

    int m_rows;
    int m_cols;
    // Rows 0 to filledRows() - 1: one text per column, or none at all for
    // an empty row among them.
    std::vector<std::vector<wxString>> m_texts;
    int m_readRows = 0;
    CellText m_cellText;
    std::vector<wxString> m_rowLabels;  // as far as any was set
    std::vector<wxString> m_colLabels;
};
