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

// Where a window placed at window.GetTopLeft() goes so that it lies in the
// work area: moved in as little as it takes, and with its top left corner
// (the title bar) in the area when it is larger than the area.
wxPoint insideWorkArea(const wxRect& window, const wxRect& area);
