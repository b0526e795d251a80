// SPDX-License-Identifier: Apache-2.0
#include "gridstyle.h"

#include <algorithm>

#include <wx/dc.h>
#include <wx/grid.h>

namespace {

// The toolkit's string renderer, told to draw a selected cell as an
// unselected one in the selection's colours: that is the only way past its
// choice of a different background for a grid without the focus.
class SelectionRenderer : public wxGridCellStringRenderer {
public:
    void Draw(wxGrid& grid, wxGridCellAttr& attr, wxDC& dc, const wxRect& rect, int row,
              int col, bool isSelected) override {
        if (!isSelected || !grid.IsThisEnabled()) {
            wxGridCellStringRenderer::Draw(grid, attr, dc, rect, row, col, isSelected);
            return;
        }
        wxGridCellAttr* selected = attr.Clone();
        selected->SetBackgroundColour(grid.GetSelectionBackground());
        selected->SetTextColour(grid.GetSelectionForeground());
        wxGridCellStringRenderer::Draw(grid, *selected, dc, rect, row, col, false);
        selected->DecRef();
    }

    wxGridCellRenderer* Clone() const override { return new SelectionRenderer; }
};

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

void showSelectionAs(wxGrid& grid, const wxColour& textColour) {
    grid.SetSelectionForeground(textColour);
    grid.SetSelectionBackground(selectionBackground());
    grid.SetDefaultRenderer(new SelectionRenderer);
}

void showSortingColumn(wxGrid& grid) { grid.GetTable()->SetAttrProvider(new SortingColumnProvider); }
