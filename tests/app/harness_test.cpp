// SPDX-License-Identifier: Apache-2.0
// The window harness itself: a toolkit assertion fails the case that
// caused it, instead of passing silently.
#include "gui.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <wx/frame.h>
#include <wx/grid.h>

#include <string>

namespace {

wxGrid* g_grid = nullptr;

void writeFarOutsideTheGrid() { g_grid->SetCellValue(100000, 0, "x"); }

}  // namespace

TEST(Harness, AToolkitAssertionFailsTheTest) {
    auto* frame = new wxFrame(nullptr, wxID_ANY, "grid");
    g_grid = new wxGrid(frame, wxID_ANY);
    g_grid->CreateGrid(2, 2);
    testing::TestPartResultArray failures;
    {
        const testing::ScopedFakeTestPartResultReporter catcher(
            testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD,
            &failures);
        writeFarOutsideTheGrid();
    }
    // The grid asserts on reading and on writing the cell.
    ASSERT_GE(failures.size(), 1);
    for (int i = 0; i < failures.size(); ++i)
        EXPECT_NE(std::string(failures.GetTestPartResult(i).message()).find("toolkit assertion"),
                  std::string::npos);
    for (int i = 0; i < failures.size(); ++i)
        EXPECT_NE(std::string(failures.GetTestPartResult(i).message())
                      .find("(row >= 0 && row < GetNumberRows())"),
                  std::string::npos)
            << failures.GetTestPartResult(i).message();
    g_grid = nullptr;
    frame->Destroy();
    zwltest::pumpEvents();
}
