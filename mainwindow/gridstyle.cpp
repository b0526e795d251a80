#include "gridstyle.h"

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

}  // namespace

wxColour selectionBackground() { return wxColour(0, 0, 128); }

void showSelectionAs(wxGrid& grid, const wxColour& textColour) {
    grid.SetSelectionForeground(textColour);
    grid.SetSelectionBackground(selectionBackground());
    grid.SetDefaultRenderer(new SelectionRenderer);
}
