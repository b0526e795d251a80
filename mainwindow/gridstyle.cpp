// SPDX-License-Identifier: Apache-2.0
#include "gridstyle.h"

#include "gridtable.h"

#include <algorithm>
#include <set>

#include <wx/dc.h>
#include <wx/grid.h>

namespace {

// The grids that show the results of an earlier query.
std::set<const wxGrid*>& earlierGrids() {
    static std::set<const wxGrid*> grids;
    return grids;
}

// The toolkit's string renderer, told to draw a selected cell as an
// unselected one in the selection's colours: that is the only way past its
// choice of a different background for a grid without the focus.
class SelectionRenderer : public wxGridCellStringRenderer {
public:
    void Draw(wxGrid& grid, wxGridCellAttr& attr, wxDC& dc, const wxRect& rect, int row,
              int col, bool isSelected) override {
        // The toolkit keeps a selection on rows that a new list emptied.
        const auto* table = dynamic_cast<const GridTextTable*>(grid.GetTable());
        if (isSelected && table != nullptr && table->isEmptyRow(row)) isSelected = false;
        if (!isSelected && earlierGrids().count(&grid) > 0 && table != nullptr && !table->isEmptyRow(row)) {
            wxGridCellAttr* earlier = attr.Clone();
            earlier->SetBackgroundColour(earlierResultsBackground());
            earlier->SetTextColour(earlierResultsText());
            earlier->SetFont(attr.GetFont().Italic());
            wxGridCellStringRenderer::Draw(grid, *earlier, dc, rect, row, col, false);
            earlier->DecRef();
        } else if (!isSelected || !grid.IsThisEnabled()) {
            wxGridCellStringRenderer::Draw(grid, attr, dc, rect, row, col, isSelected);
        } else {
            wxGridCellAttr* selected = attr.Clone();
            selected->SetBackgroundColour(grid.GetSelectionBackground());
            selected->SetTextColour(grid.GetSelectionForeground());
            wxGridCellStringRenderer::Draw(grid, *selected, dc, rect, row, col, false);
            selected->DecRef();
        }
        if (row == grid.GetGridCursorRow() && grid.HasFocus()) outlineRow(grid, dc, rect, col);
    }

    wxGridCellRenderer* Clone() const override { return new SelectionRenderer; }

private:
    // The cell's part of the row's outline: above and below it, and at the
    // row's ends.
    static void outlineRow(const wxGrid& grid, wxDC& dc, const wxRect& rect, int col) {
        const int w = kKeyboardRowWidth;
        dc.SetPen(*wxTRANSPARENT_PEN);
        dc.SetBrush(wxBrush(keyboardRowColour()));
        dc.DrawRectangle(rect.x, rect.y, rect.width, w);
        dc.DrawRectangle(rect.x, rect.GetBottom() - w + 1, rect.width, w);
        if (col == 0) dc.DrawRectangle(rect.x, rect.y, w, rect.height);
        if (col == grid.GetNumberCols() - 1)
            dc.DrawRectangle(rect.GetRight() - w + 1, rect.y, w, rect.height);
    }
};

void refreshRow(wxGrid& grid, int row) {
    if (row >= 0 && row < grid.GetNumberRows() && grid.GetNumberCols() > 0)
        grid.RefreshBlock(row, 0, row, grid.GetNumberCols() - 1);
}

// The triangle goes into the room right of the label's text. A column
// fitted to its label leaves too little, so there the text moves left, as
// far as its left margin allows: the triangle never covers the text.
class SortingColumnLabels : public wxGridColumnHeaderRendererDefault {
public:
    void DrawLabel(const wxGrid& grid, wxDC& dc, const wxString& value, const wxRect& rect,
                   int horizAlign, int vertAlign, int textOrientation) const override {
        const int col = grid.GetSortingColumn();
        // Only this grid's labels arrive here, and they differ from each
        // other, so the text tells the sorting column.
        if (col == wxNOT_FOUND || grid.GetColLabelValue(col) != value) {
            wxGridColumnHeaderRendererDefault::DrawLabel(grid, dc, value, rect, horizAlign,
                                                         vertAlign, textOrientation);
            return;
        }
        dc.SetFont(grid.GetLabelFont());
        const int margin = (rect.width - dc.GetTextExtent(value).GetWidth()) / 2;
        const int half = 3, height = 4;
        const int needed = 2 * half + 4;
        const int shift = margin >= needed ? 0 : std::max(0, std::min(margin - 1, needed - margin));
        wxRect textRect = rect;
        textRect.Offset(-shift, 0);
        wxGridColumnHeaderRendererDefault::DrawLabel(grid, dc, value, textRect, horizAlign,
                                                     vertAlign, textOrientation);
        const int x = rect.GetRight() - (margin + shift) / 2;
        const int top = rect.y + (rect.height - height) / 2;
        const wxPoint up[] = {{x - half, top + height}, {x + half, top + height}, {x, top}};
        const wxPoint down[] = {{x - half, top}, {x + half, top}, {x, top + height}};
        dc.SetPen(*wxTRANSPARENT_PEN);
        dc.SetBrush(wxBrush(grid.GetLabelTextColour()));
        dc.DrawPolygon(3, grid.IsSortOrderAscending() ? up : down);
    }
};

class SortingColumnProvider : public wxGridCellAttrProvider {
public:
    const wxGridColumnHeaderRenderer& GetColumnHeaderRenderer(int) override { return m_labels; }

private:
    SortingColumnLabels m_labels;
};

}  // namespace

wxColour selectionBackground() { return wxColour(0, 0, 128); }

wxColour keyboardRowColour() { return wxColour(204, 85, 0); }

wxColour earlierResultsBackground() { return wxColour(232, 227, 214); }

wxColour earlierResultsText() { return wxColour(82, 76, 62); }

void showResultsAsEarlier(wxGrid& grid, bool earlier) {
    if (earlierGrids().count(&grid) == (earlier ? 1u : 0u)) return;
    if (earlier)
        earlierGrids().insert(&grid);
    else
        earlierGrids().erase(&grid);
    grid.ForceRefresh();
}

bool showsEarlierResults(const wxGrid& grid) { return earlierGrids().count(&grid) > 0; }

void showSelectionAs(wxGrid& grid, const wxColour& textColour) {
    grid.SetSelectionForeground(textColour);
    grid.SetSelectionBackground(selectionBackground());
    grid.SetDefaultRenderer(new SelectionRenderer);
    // The toolkit's cursor is one cell's thin black frame, lost on the
    // selection's background, and it stays in a grid that lost the focus:
    // the renderer outlines the cursor's whole row instead.
    grid.SetCellHighlightPenWidth(0);
    grid.SetCellHighlightROPenWidth(0);
    wxGrid* const shown = &grid;
    grid.Bind(wxEVT_GRID_SELECT_CELL, [shown](wxGridEvent& event) {
        refreshRow(*shown, shown->GetGridCursorRow());
        refreshRow(*shown, event.GetRow());
        event.Skip();
    });
    for (wxWindow* part : {static_cast<wxWindow*>(&grid), grid.GetGridWindow()})
        for (const auto type : {wxEVT_SET_FOCUS, wxEVT_KILL_FOCUS})
            part->Bind(type, [shown](wxFocusEvent& event) {
                refreshRow(*shown, shown->GetGridCursorRow());
                event.Skip();
            });
    grid.Bind(wxEVT_DESTROY, [shown](wxWindowDestroyEvent& event) {
        if (event.GetEventObject() == shown) earlierGrids().erase(shown);
        event.Skip();
    });
}

void showSortingColumn(wxGrid& grid) { grid.GetTable()->SetAttrProvider(new SortingColumnProvider); }
