// SPDX-License-Identifier: Apache-2.0
// How the worklist grids draw their selected cells and their sorting.
#pragma once

#include <wx/colour.h>

class wxGrid;

// The background of selected cells in every grid. Dark enough that the
// selected text colours (cyan, yellow) and white stand out on it.
wxColour selectionBackground();

// The outline of the row that holds the cell cursor of a focused grid:
// at least 3:1 against white, the selection background and a dark theme's
// cell background.
wxColour keyboardRowColour();
// Its width in pixels.
constexpr int kKeyboardRowWidth = 2;

// Draws the selected cells of grid with text in textColour on
// selectionBackground(), whether the grid has the focus or not. (The
// toolkit draws an unfocused selection on its light button shadow colour,
// on which light text cannot be read.) A row without text is never drawn
// selected: it holds nothing a command could act on. While the grid has
// the focus, the row of its cell cursor is outlined in keyboardRowColour();
// a grid without the focus shows no cursor at all.
void showSelectionAs(wxGrid& grid, const wxColour& textColour);

// Draws the unselected filled cells of a grid styled by showSelectionAs as
// earlier results (grey italic text on a grey background) or, again, as
// current ones.
void showResultsAsEarlier(wxGrid& grid, bool earlier);
bool showsEarlierResults(const wxGrid& grid);
// The colours of earlier results' cells.
wxColour earlierResultsBackground();
wxColour earlierResultsText();

// Marks the label of the grid's sorting column (wxGrid::GetSortingColumn)
// with a small triangle right of its text, pointing up for an ascending and
// down for a descending order. The toolkit marks it only in a native
// header, which draws the labels differently. Call before any cell
// attribute of the grid is set.
void showSortingColumn(wxGrid& grid);
