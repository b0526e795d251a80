// How the worklist grids draw their selected cells.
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
