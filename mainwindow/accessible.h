// SPDX-License-Identifier: Apache-2.0
// What a screen reader gets of the grids and the status bar. The toolkit
// draws both itself, so the desktop's accessibility layer sees unnamed
// panels; these give it a table (rows, columns, header and cell texts,
// the selected rows, the cursor's cell) and a status bar with its text,
// read from the controls whenever asked.
#pragma once

class wxGrid;
class wxStatusBar;
class wxString;

namespace accessible {

// The grid is a table named name. Call before the window is shown. The
// rows are those from the first to the last filled one.
void exposeGrid(wxGrid& grid, const wxString& name);
// The grid's selection or cursor changed: tell whoever listens.
void gridChanged(wxGrid& grid);

// The status bar is one, with the texts of its fields as its name.
void exposeStatusBar(wxStatusBar& bar);
// Its text changed: the new name is announced.
void statusChanged(wxStatusBar& bar);

}  // namespace accessible
