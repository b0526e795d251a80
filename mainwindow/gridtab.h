// SPDX-License-Identifier: Apache-2.0
// Tab out of a grid: the arrow keys move within it, Tab goes on to the
// next control and Shift+Tab to the one before, so that a session without
// a mouse reaches the controls after a grid.
#pragma once

class wxGrid;

void tabLeavesGrid(wxGrid& grid);
