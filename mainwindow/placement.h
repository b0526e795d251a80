// SPDX-License-Identifier: Apache-2.0
// Where the main window opens: the size it asks for within the screen's
// work area, or the place the operator last left it, when that is still on
// a screen.
#pragma once

#include <wx/gdicmn.h>
#include <wx/string.h>

#include <optional>
#include <vector>

// "x y width height"; nothing for a text that is not four integers with a
// positive width and height.
std::optional<wxRect> parseGeometry(const wxString& text);
wxString geometryText(const wxRect& rect);

struct Placement {
    wxSize size;
    std::optional<wxPoint> position;  // none: centred by the window
};

// The size of a first start: the preferred size grown to nine tenths of
// the work area, but not past the largest first size, where wide grids only
// spread their columns apart.
inline constexpr int kLargestFirstWidth = 1600;
inline constexpr int kLargestFirstHeight = 1000;
wxSize firstWindowSize(const wxSize& preferred, const wxRect& workArea);

// A remembered position is kept only when the window's top left corner and
// the start of its title bar lie in one of the work areas: a display that
// has gone must not leave the window out of reach. The size is the
// remembered one (else firstWindowSize()) cut to that work area (else to
// workArea, the one the window opens on) and never below the minimum.
Placement placeWindow(const std::optional<wxRect>& remembered, const wxSize& preferred,
                      const wxSize& minimum, const wxRect& workArea,
                      const std::vector<wxRect>& allWorkAreas);

// A secondary window's frame (outer rectangle) moved and, if it must be,
// shrunk so that all of it lies in the work area: no part of it, the title
// bar and the buttons at its foot included, is ever out of reach.
wxRect insideWorkArea(const wxRect& wanted, const wxRect& workArea);

class wxTopLevelWindow;
// Puts a secondary window, not shown yet, at the centre of its parent (or
// of the screen) and inside the work area of the display it opens on.
void placeInsideWorkArea(wxTopLevelWindow& window);
