// SPDX-License-Identifier: Apache-2.0
#include "gridtab.h"

#include <wx/grid.h>

void tabLeavesGrid(wxGrid& grid) {
    // The toolkit's traversal first visits the grid's own label windows;
    // it is repeated until the focus is out of the grid.
    grid.Bind(wxEVT_GRID_TABBING, [&grid](wxGridEvent& event) {
        const int direction = event.ShiftDown() ? wxNavigationKeyEvent::IsBackward
                                                : wxNavigationKeyEvent::IsForward;
        const auto inGrid = [&grid] {
            wxWindow* focus = wxWindow::FindFocus();
            return focus == &grid || (focus != nullptr && grid.IsDescendant(focus));
        };
        for (int step = 0; step < 8 && inGrid(); ++step)
            if (!grid.Navigate(direction)) break;
    });
}
