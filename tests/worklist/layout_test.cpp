// SPDX-License-Identifier: Apache-2.0
// The main window's layout at several sizes and after the relayouts that
// a query, an edit or a resize cause: every control stays inside the
// window, nothing overlaps, and the grids show their rows.
#include "gridstyle.h"
#include "window.h"
#include "worklist.h"

#include <gtest/gtest.h>

#include <wx/dcmemory.h>
#include <wx/display.h>
#include <wx/image.h>
#include <wx/statusbr.h>
#include <wx/settings.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

using zwltest::MainWindow;

namespace {

// Rows of a grid that fit into its visible cell area.
int visibleRows(wxGrid* grid) {
    return grid->GetGridWindow()->GetClientSize().GetHeight() / grid->GetDefaultRowSize();
}

// The controls of the window from top to bottom, in screen coordinates.
struct Placed {
    const char* name;
    wxWindow* control;
};

std::vector<Placed> stackedControls(const MainWindow& window) {
    return {
        {"Query", window->FindWindow(ID_QUERY)},
        {"notebook", window->notebook()},
        {"worklist grid", window->gridRP()},
        {"step grid", window->gridSPS()},
        {"MPPS grid", window->gridMPPS()},
        {"Start", window->FindWindow(ID_START)},
        {"Complete", window->FindWindow(ID_COMPLETE)},
        {"Abort", window->FindWindow(ID_ABORT)},
    };
}

// Everything the operator needs is inside the client area (the status bar
// inside the frame), and the rows of the sizer follow each other without
// overlap: the query group and the notebook above the worklist grid, then
// the step grid, the MPPS grid and below it Start, Complete and Abort side
// by side.
void expectAllVisible(const MainWindow& window) {
    const wxRect client(window->ClientToScreen(wxPoint(0, 0)), window->GetClientSize());
    for (const Placed& p : stackedControls(window)) {
        SCOPED_TRACE(p.name);
        ASSERT_NE(p.control, nullptr);
        const wxRect r = p.control->GetScreenRect();
        EXPECT_TRUE(p.control->IsShownOnScreen());
        EXPECT_GT(r.GetWidth(), 0);
        EXPECT_GT(r.GetHeight(), 0);
        EXPECT_TRUE(client.Contains(r)) << "control " << r.x << "," << r.y << " " << r.width
                                        << "x" << r.height << " client " << client.x << ","
                                        << client.y << " " << client.width << "x"
                                        << client.height;
    }
    const wxRect status = window->GetStatusBar()->GetScreenRect();
    EXPECT_TRUE(window->GetScreenRect().Contains(status));
    EXPECT_GE(status.GetTop(), client.GetBottom());

    const auto top = [](wxWindow* w) { return w->GetScreenRect().GetTop(); };
    const auto bottom = [](wxWindow* w) { return w->GetScreenRect().GetBottom(); };
    const auto stack = stackedControls(window);
    const int aboveGrids = std::max(bottom(stack[0].control), bottom(stack[1].control));
    EXPECT_LT(aboveGrids, top(window->gridRP()));
    EXPECT_LT(bottom(window->gridRP()), top(window->gridSPS()));
    EXPECT_LT(bottom(window->gridSPS()), top(window->gridMPPS()));
    for (size_t button = 5; button < stack.size(); ++button) {
        EXPECT_LT(bottom(window->gridMPPS()), top(stack[button].control)) << stack[button].name;
        EXPECT_EQ(top(stack[button].control), top(stack[5].control)) << stack[button].name;
    }
    EXPECT_LT(stack[5].control->GetScreenRect().GetRight(), stack[6].control->GetScreenRect().GetLeft());
    EXPECT_LT(stack[6].control->GetScreenRect().GetRight(), stack[7].control->GetScreenRect().GetLeft());
}

// The step and MPPS grids show their fixed number of rows; the worklist
// grid at least its minimum.
void expectRowsShown(const MainWindow& window) {
    EXPECT_EQ(visibleRows(window->gridSPS()), kStepRowsShown);
    EXPECT_EQ(visibleRows(window->gridMPPS()), kMppsRowsShown);
    EXPECT_GE(visibleRows(window->gridRP()), kMinimumWorklistRows);
}

// Sizes the window and lets the toolkit lay it out. The display confirms a
// new size a moment later; the status bar moves only then.
void resize(const MainWindow& window, const wxSize& size) {
    window->SetSize(size);
    const wxSize minimum = window->GetMinSize();
    const wxSize expected(std::max(size.x, minimum.x), std::max(size.y, minimum.y));
    const auto settled = [&] {
        return window->GetSize() == expected &&
               window->GetStatusBar()->GetScreenRect().GetBottom() ==
                   window->GetScreenRect().GetBottom() &&
               window->gridSPS()->GetSize().GetWidth() ==
                   window->GetClientSize().GetWidth() - 2 * kGridBorder;
    };
    for (int i = 0; i < 200 && !settled(); ++i) {
        zwltest::pumpEvents();
        wxMilliSleep(10);
    }
    zwltest::pumpEvents();
}

// Where each control sits, to compare two layouts.
std::vector<wxRect> geometry(const MainWindow& window) {
    std::vector<wxRect> rects;
    for (const Placed& p : stackedControls(window)) rects.push_back(p.control->GetRect());
    return rects;
}

const wxSize kScreens[] = {{1280, 720}, {1366, 768}, {1400, 1000}, {1920, 1080}};

}  // namespace

TEST(Layout, FirstSizeFitsTheWorkAreaAndShowsEverything) {
    MainWindow window;
    const wxRect area = wxDisplay(0u).GetClientArea();
    EXPECT_TRUE(area.Contains(window->GetScreenRect()));
    expectAllVisible(window);
    expectRowsShown(window);
}

// The smallest window still shows every control and five worklist rows,
// and it fits the smallest of the common screens, 1280 x 720, below a
// desktop's panel and above its own title bar (together about 70 pixels).
TEST(Layout, MinimumSizeKeepsEveryControlAndFitsSmallScreens) {
    MainWindow window;
    const wxSize minimum = window->GetMinSize();
    EXPECT_LE(minimum.GetWidth(), 1280);
    EXPECT_LE(minimum.GetHeight(), 720 - 70);

    resize(window, wxSize(400, 300));
    EXPECT_EQ(window->GetSize(), minimum);
    expectAllVisible(window);
    expectRowsShown(window);
    EXPECT_EQ(visibleRows(window->gridRP()), kMinimumWorklistRows);
}

// Taller windows give every extra pixel to the worklist grid; wider ones
// widen the grids and the notebook.
TEST(Layout, ScreenSizesGiveTheExtraHeightToTheWorklistGrid) {
    MainWindow window;
    resize(window, window->GetMinSize());
    const int minimumHeight = window->gridRP()->GetSize().GetHeight();
    const int stepHeight = window->gridSPS()->GetSize().GetHeight();
    const int mppsHeight = window->gridMPPS()->GetSize().GetHeight();
    for (const wxSize& screen : kScreens) {
        SCOPED_TRACE(std::to_string(screen.x) + "x" + std::to_string(screen.y));
        resize(window, screen);
        expectAllVisible(window);
        expectRowsShown(window);
        EXPECT_EQ(window->gridSPS()->GetSize().GetHeight(), stepHeight);
        EXPECT_EQ(window->gridMPPS()->GetSize().GetHeight(), mppsHeight);
        EXPECT_EQ(window->gridRP()->GetSize().GetHeight() - minimumHeight,
                  window->GetSize().GetHeight() - window->GetMinSize().GetHeight());
        EXPECT_EQ(window->gridSPS()->GetSize().GetWidth(),
                  window->GetClientSize().GetWidth() - 2 * kGridBorder);
    }
}

// A query with many entries and a selection of all of them fill the step
// grid with as many rows; the relayouts that follow (widening by one pixel,
// editing a State cell, another query) keep every height.
TEST(Layout, ManyEntriesChangeNoHeightAtAnySize) {
    MainWindow window;
    const auto peer = zwltest::serve(window, {"--generate", "40"});
    for (const wxSize& screen : {window->GetMinSize(), kScreens[0], kScreens[1]}) {
        SCOPED_TRACE(std::to_string(screen.x) + "x" + std::to_string(screen.y));
        resize(window, screen);
        const std::vector<wxRect> before = geometry(window);

        window.query();
        ASSERT_EQ(window->gridRP()->GetNumberRows(), 40);
        window.selectRows(window->gridRP(), 0, 39);
        ASSERT_GE(window->gridSPS()->GetNumberRows(), 40);
        window->SendSizeEvent();
        zwltest::pumpEvents();
        EXPECT_EQ(geometry(window), before);
        expectAllVisible(window);
        expectRowsShown(window);

        resize(window, screen + wxSize(1, 0));
        expectAllVisible(window);
        expectRowsShown(window);

        wxGrid* mpps = window->gridMPPS();
        mpps->SetGridCursor(0, 2);
        mpps->EnableCellEditControl();
        zwltest::pumpEvents();
        mpps->DisableCellEditControl();
        zwltest::pumpEvents();
        expectAllVisible(window);
        expectRowsShown(window);

        // The first rows of a new result are in view even after scrolling
        // to the end of the previous one.
        window->gridRP()->MakeCellVisible(39, 0);
        window.query();
        EXPECT_TRUE(window->gridRP()->IsVisible(0, 0, false));
        expectAllVisible(window);
        expectRowsShown(window);
    }
}

// WCAG 2 contrast of two colours: (L1 + 0.05) / (L2 + 0.05) of their
// relative luminances, the lighter one first.
double luminance(const wxColour& c) {
    const auto channel = [](unsigned char v) {
        const double s = v / 255.0;
        return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.Red()) + 0.7152 * channel(c.Green()) + 0.0722 * channel(c.Blue());
}

double contrast(const wxColour& a, const wxColour& b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

TEST(Contrast, FormulaMatchesKnownValues) {
    EXPECT_NEAR(contrast(*wxBLACK, *wxWHITE), 21.0, 1e-9);
    EXPECT_NEAR(contrast(wxColour(0, 255, 255), wxColour(0, 255, 255)), 1.0, 1e-9);
    // The light grey the toolkit used for an unfocused selection.
    EXPECT_LT(contrast(wxColour(0, 255, 255), wxColour(0xd6, 0xd6, 0xd6)), 1.5);
}

// A selected cell as the grid draws it: its background pixel, with the grid
// focused or not.
wxColour drawnSelectionBackground(wxGrid* grid, int row, int col) {
    const wxRect cell(0, 0, 40, 20);
    wxBitmap bitmap(cell.GetSize());
    {
        wxMemoryDC dc(bitmap);
        wxGridCellAttr* attr = grid->GetOrCreateCellAttr(row, col);
        wxGridCellRenderer* renderer = grid->GetCellRenderer(row, col);
        renderer->Draw(*grid, *attr, dc, cell, row, col, true);
        renderer->DecRef();
        attr->DecRef();
    }
    const wxImage image = bitmap.ConvertToImage();
    const int x = cell.GetRight() - 1, y = cell.GetBottom() - 1;
    return wxColour(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y));
}

// Selected text is readable on the selection background: at least 4.5:1,
// whether the grid has the focus or another control has it.
TEST(Contrast, SelectedTextIsReadableFocusedOrNot) {
    MainWindow window;
    const auto peer = zwltest::serve(window, {"--generate", "3"});
    window.query();
    window.selectRows(window->gridRP(), 0, 0);
    // A row without text is never drawn selected: every grid shows one.
    window.selectRows(window->gridSPS(), 0, 0);
    struct Case {
        const char* name;
        wxGrid* grid;
        wxColour text;
    };
    const Case cases[] = {
        {"worklist", window->gridRP(), wxColour(0, 255, 255)},
        {"steps", window->gridSPS(), wxColour(0, 255, 255)},
        {"MPPS", window->gridMPPS(), wxColour(255, 255, 0)},
    };
    for (bool focused : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (focused ? " focused" : " unfocused"));
            // The keyboard's row is outlined: the cursor stands elsewhere.
            c.grid->SetGridCursor(1, 0);
            if (focused)
                c.grid->GetGridWindow()->SetFocus();
            else
                window->textModality()->SetFocus();
            zwltest::pumpEvents();
            EXPECT_EQ(c.grid->GetSelectionForeground(), c.text);
            EXPECT_GE(contrast(c.grid->GetSelectionForeground(), c.grid->GetSelectionBackground()),
                      4.5);
            const wxColour drawn = drawnSelectionBackground(c.grid, 0, 0);
            EXPECT_EQ(drawn, selectionBackground());
            EXPECT_GE(contrast(c.grid->GetSelectionForeground(), drawn), 4.5);
        }
    }
}
