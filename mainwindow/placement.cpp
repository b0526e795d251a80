// SPDX-License-Identifier: Apache-2.0
#include "placement.h"

#include <algorithm>

namespace {

// How much of the title bar, from the left, must be on a screen for the
// operator to grab it.
constexpr int kGrabbableWidth = 100;

// The work area that holds the window's top left corner and the start of
// its title bar, or nothing.
const wxRect* screenOf(const wxRect& rect, const std::vector<wxRect>& workAreas) {
    const wxPoint corner = rect.GetTopLeft();
    // The last pixel that must be visible, hence the -1: a window 60 wide at x 10 is tested at 69,
    // one 800 wide at x 1850 at 1949.
    const wxPoint grab(corner.x + std::min(rect.GetWidth(), kGrabbableWidth) - 1, corner.y);
    // Both points must lie in the same area, so a title bar whose start straddles two screens is
    // not accepted. The result points into the caller's vector and lives no longer than it.
    for (const wxRect& area : workAreas)
        if (area.Contains(corner) && area.Contains(grab)) return &area;
    return nullptr;
}

}  // namespace

std::optional<wxRect> parseGeometry(const wxString& text) {
    long values[4];
    wxString rest = text;
    for (long& value : values) {
        rest.Trim(false);
        const wxString word = rest.BeforeFirst(wxT(' '));
        // A missing number leaves an empty word, which fails here just as "12px" does.
        if (!word.ToLong(&value)) return std::nullopt;
        rest = rest.Mid(word.length());
    }
    // Rejects a fifth word. Negative x and y pass, as a screen left of or above the main one has
    // such coordinates.
    if (!rest.Trim(false).empty() || values[2] <= 0 || values[3] <= 0) return std::nullopt;
    return wxRect(static_cast<int>(values[0]), static_cast<int>(values[1]),
                  static_cast<int>(values[2]), static_cast<int>(values[3]));
}

wxString geometryText(const wxRect& rect) {
    return wxString::Format(wxT("%d %d %d %d"), rect.x, rect.y, rect.width, rect.height);
}

wxSize firstWindowSize(const wxSize& preferred, const wxRect& workArea) {
    const auto grown = [](int wanted, int area, int largest) {
        // Never smaller than wanted: 900 on a 1920 wide area gives min(1728, 1600) = 1600, while
        // 1200 on a 1280 wide area stays 1200 although nine tenths is 1152.
        return std::max(wanted, std::min(area * 9 / 10, largest));
    };
    return {grown(preferred.GetWidth(), workArea.GetWidth(), kLargestFirstWidth),
            grown(preferred.GetHeight(), workArea.GetHeight(), kLargestFirstHeight)};
}

Placement placeWindow(const std::optional<wxRect>& remembered, const wxSize& preferred,
                      const wxSize& minimum, const wxRect& workArea,
                      const std::vector<wxRect>& allWorkAreas) {
    const wxRect* home = remembered ? screenOf(*remembered, allWorkAreas) : nullptr;
    const wxRect& area = home != nullptr ? *home : workArea;
    const wxSize wanted = remembered ? remembered->GetSize() : firstWindowSize(preferred, area);
    Placement placement;
    // The minimum is applied last and so wins over the area: with a minimum of 900, a wanted 1600
    // becomes 1280 on a 1280 wide area but 900 on an 800 wide one.
    placement.size.SetWidth(
        std::max(minimum.GetWidth(), std::min(wanted.GetWidth(), area.GetWidth())));
    placement.size.SetHeight(
        std::max(minimum.GetHeight(), std::min(wanted.GetHeight(), area.GetHeight())));
    // A remembered size is used even when its position is dropped.
    if (home != nullptr) placement.position = remembered->GetTopLeft();
    return placement;
}

wxPoint insideWorkArea(const wxRect& window, const wxRect& area) {
    const auto within = [](int at, int length, int start, int areaLength) {
        // The start is applied last, so an oversized window keeps its top left corner inside:
        // length 1000 at 200 in an area of 800 from 0 gives max(0, -200) = 0. Length 300 at 700
        // moves to 500.
        return std::max(start, std::min(at, start + areaLength - length));
    };
    return {within(window.x, window.width, area.x, area.width),
            within(window.y, window.height, area.y, area.height)};
}
