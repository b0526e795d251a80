// SPDX-License-Identifier: Apache-2.0
// Where the main window opens, from the work areas of the displays and the
// remembered geometry: a plain function, no display.
#include "placement.h"

#include <gtest/gtest.h>

TEST(Placement, StoredGeometryIsReadOnlyWhenWhole) {
    struct Case {
        const char* text;
        std::optional<wxRect> rect;
    };
    const Case cases[] = {
        {"10 20 1200 700", wxRect(10, 20, 1200, 700)},
        {"-1900 0 1280 720", wxRect(-1900, 0, 1280, 720)},
        {"  10 20 1200 700", wxRect(10, 20, 1200, 700)},
        {"", std::nullopt},
        {"10 20 1200", std::nullopt},
        {"10 20 1200 700 5", std::nullopt},
        {"10 20 0 700", std::nullopt},
        {"10 20 wide 700", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parseGeometry(c.text), c.rect);
        if (c.rect) EXPECT_EQ(parseGeometry(geometryText(*c.rect)), c.rect);
    }
}

// A 1280 x 720 screen with a panel of 32 at the top, and a second screen of
// 1920 x 1080 to its right.
TEST(Placement, SizeFitsTheWorkAreaAndOnlyAReachablePositionIsKept) {
    const wxRect laptop(0, 32, 1280, 688);
    const wxRect monitor(1280, 0, 1920, 1080);
    const wxSize minimum(900, 600);
    const wxSize preferred(1500, 900);
    struct Case {
        const char* name;
        std::optional<wxRect> remembered;
        std::vector<wxRect> screens;
        wxSize size;
        std::optional<wxPoint> position;
    };
    const Case cases[] = {
        {"first start", std::nullopt, {laptop}, wxSize(1280, 688), std::nullopt},
        {"remembered on the laptop", wxRect(40, 60, 1000, 650), {laptop}, wxSize(1000, 650),
         wxPoint(40, 60)},
        {"remembered larger than the screen", wxRect(0, 32, 1900, 1000), {laptop},
         wxSize(1280, 688), wxPoint(0, 32)},
        {"remembered below the minimum", wxRect(0, 32, 300, 200), {laptop}, minimum,
         wxPoint(0, 32)},
        {"on the monitor, still there", wxRect(1400, 100, 1200, 700), {laptop, monitor},
         wxSize(1200, 700), wxPoint(1400, 100)},
        {"on the monitor, which has gone", wxRect(1400, 100, 1200, 700), {laptop},
         wxSize(1200, 688), std::nullopt},
        {"title bar under the panel", wxRect(100, 0, 1000, 650), {laptop}, wxSize(1000, 650),
         std::nullopt},
        {"only a sliver on the screen", wxRect(1230, 100, 1000, 650), {laptop},
         wxSize(1000, 650), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Placement placement =
            placeWindow(c.remembered, preferred, minimum, laptop, c.screens);
        EXPECT_EQ(placement.size, c.size);
        EXPECT_EQ(placement.position, c.position);
    }
}

// A first start fills most of a small screen, so that no column is cut,
// and stops growing on a large one.
TEST(Placement, FirstSizeGrowsWithTheWorkArea) {
    struct Case {
        const char* name;
        wxSize preferred;
        wxRect workArea;
        wxSize size;
    };
    const Case cases[] = {
        {"1280x720 under a panel", wxSize(824, 600), wxRect(0, 32, 1280, 688), wxSize(1152, 619)},
        {"1366x768", wxSize(824, 600), wxRect(0, 0, 1366, 768), wxSize(1229, 691)},
        {"1920x1080", wxSize(824, 600), wxRect(0, 0, 1920, 1080), wxSize(1600, 972)},
        {"2560x1440", wxSize(824, 600), wxRect(0, 0, 2560, 1440), wxSize(1600, 1000)},
        {"preferred larger than that", wxSize(1700, 1100), wxRect(0, 0, 2560, 1440),
         wxSize(1700, 1100)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(firstWindowSize(c.preferred, c.workArea), c.size);
        const Placement placement =
            placeWindow(std::nullopt, c.preferred, wxSize(600, 400), c.workArea, {c.workArea});
        EXPECT_EQ(placement.size, c.size);
        EXPECT_FALSE(placement.position);
    }
}

// A secondary window is moved, and shrunk only where it must be, so that
// all of it lies in the work area: never its foot below a 768 px screen.
TEST(Placement, SecondaryWindowsStayInsideTheWorkArea) {
    struct Case {
        const char* name;
        wxRect wanted;
        wxRect workArea;
        wxRect placed;
    };
    const Case cases[] = {
        {"inside already", wxRect(100, 100, 720, 560), wxRect(0, 0, 1366, 768),
         wxRect(100, 100, 720, 560)},
        {"below the foot of a 768 px screen", wxRect(300, 223, 720, 560),
         wxRect(0, 0, 1366, 768), wxRect(300, 208, 720, 560)},
        {"above a top panel and left of the screen", wxRect(-50, 0, 720, 560),
         wxRect(0, 32, 1280, 688), wxRect(0, 32, 720, 560)},
        {"taller than the work area", wxRect(10, 10, 720, 800), wxRect(0, 32, 1280, 688),
         wxRect(10, 32, 720, 688)},
        {"on a second screen, past its right edge", wxRect(3700, 100, 720, 560),
         wxRect(1920, 0, 1920, 1080), wxRect(3120, 100, 720, 560)},
        // 1280x720 under a panel
        {"under the panel", wxRect(100, 10, 600, 400), wxRect(0, 32, 1280, 688),
         wxRect(100, 32, 600, 400)},
        {"past the bottom right", wxRect(900, 500, 600, 400), wxRect(0, 32, 1280, 688),
         wxRect(680, 320, 600, 400)},
        {"centred on a main window on another screen", wxRect(1400, 100, 600, 400),
         wxRect(0, 32, 1280, 688), wxRect(680, 100, 600, 400)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(insideWorkArea(c.wanted, c.workArea), c.placed);
    }
}
