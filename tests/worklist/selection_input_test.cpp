// SPDX-License-Identifier: Apache-2.0
// Selections made with the real mouse and keyboard. A click goes to
// whichever window is on top of the display that all test processes
// share, so this suite runs alone.
#include "mppsprovider.h"
#include "mppstable.h"
#include "window.h"
#include "worklist.h"

#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/uiaction.h>

using zwltest::MainWindow;
using zwltest::rowTexts;
using zwltest::serve;

namespace {

// Holds Ctrl and clicks the row's label, which adds the row to the
// selection; returns once the grid shows it.
void ctrlClickRowLabel(wxGrid* grid, int row) {
    grid->GetParent()->Raise();
    wxWindow* labels = grid->GetGridRowLabelWindow();
    const wxPoint point(grid->GetRowLabelSize() / 2, grid->CellToRect(row, 0).GetTop() + 2);
    wxUIActionSimulator input;
    input.MouseMove(labels->ClientToScreen(point));
    zwltest::pumpEvents();
    input.KeyDown(WXK_CONTROL);
    input.MouseClick();
    input.KeyUp(WXK_CONTROL);
    zwltest::pumpEventsUntil([&] { return grid->IsInSelection(row, 0); });
    ASSERT_TRUE(grid->IsInSelection(row, 0)) << row;
}

}  // namespace

// Two blocks of worklist rows (Ctrl+click), then a block of step rows: the
// MPPS rows are the steps of that block across both worklist blocks, the
// step block stays selected, and Start on an MPPS row starts its step at
// the provider; the buttons follow the step's state.
TEST(Selection, TwoWorklistBlocksAndAStepBlockReachTheProvider) {
    const zwltest::FreshMppsTable freshTable;
    zwltest::MppsProvider provider;
    MainWindow window;
    window.useMppsPeer(provider.aeTitle(), provider.port());
    const auto peer = serve(window, {"--generate", "6"});
    window.query();
    wxGrid* rp = window->gridRP();
    wxGrid* sps = window->gridSPS();
    wxGrid* mpps = window->gridMPPS();
    window.selectRows(rp, 0, 1);
    ctrlClickRowLabel(rp, 4);
    ctrlClickRowLabel(rp, 5);
    std::vector<wxString> stepIds;
    for (int row = 0; row < 5; ++row) stepIds.push_back(sps->GetCellValue(row, 6));
    EXPECT_EQ(stepIds, (std::vector<wxString>{wxT("SPS1"), wxT("SPS2"), wxT("SPS5"), wxT("SPS6"), ""}));

    window.selectRows(sps, 1, 3);
    std::vector<wxString> mppsIds;
    for (int row = 0; row < 4; ++row) mppsIds.push_back(mpps->GetCellValue(row, 0));
    EXPECT_EQ(mppsIds, (std::vector<wxString>{wxT("SPS2"), wxT("SPS5"), wxT("SPS6"), ""}));
    EXPECT_EQ(sps->GetSelectedRows().size(), 3u);

    mpps->SelectRow(2);
    window.press(ID_START);
    const auto messages = provider.messages();
    ASSERT_EQ(messages.size(), 1u) << provider.log();
    EXPECT_NE(messages[0].dataset.find("[SPS6]"), std::string::npos) << messages[0].dataset;
    EXPECT_EQ(rowTexts(mpps, 2)[2], wxT("in progress"));
    EXPECT_EQ(sps->GetSelectedRows().size(), 3u);

    // Buttons: a step in progress can be completed or aborted, not started.
    wxTheApp->ProcessIdle();
    EXPECT_FALSE(window->FindWindow(ID_START)->IsEnabled());
    EXPECT_TRUE(window->FindWindow(ID_COMPLETE)->IsEnabled());
    EXPECT_TRUE(window->FindWindow(ID_ABORT)->IsEnabled());
    mpps->SelectRow(0);
    wxTheApp->ProcessIdle();
    EXPECT_TRUE(window->FindWindow(ID_START)->IsEnabled());
    EXPECT_FALSE(window->FindWindow(ID_COMPLETE)->IsEnabled());
    EXPECT_FALSE(window->FindWindow(ID_ABORT)->IsEnabled());
}
