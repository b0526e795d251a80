// SPDX-License-Identifier: Apache-2.0
// How the worklist grids draw their selected cells and their sorting.
#pragma once

#include <wx/colour.h>

class wxGrid;

// The background of selected cells in every grid. Dark enough that the
// selected text colours (cyan, yellow) and white stand out on it.
wxColour selectionBackground();

// Draws the selected cells of grid with text in textColour on
// selectionBackground(), whether the grid has the focus or not. (The
// toolkit draws an unfocused selection on its light button shadow colour,
// on which light text cannot be read.)
void showSelectionAs(wxGrid& grid, const wxColour& textColour);

// Marks the label of the grid's sorting column (wxGrid::GetSortingColumn)
// with a small triangle right of its text, pointing up for an ascending and
// down for a descending order. The toolkit marks it only in a native
// header, which draws the labels differently. Call before any cell
// attribute of the grid is set.
void showSortingColumn(wxGrid& grid);
