// SPDX-License-Identifier: Apache-2.0
// Real keyboard and mouse input. A key goes to whichever window has the
// focus, and a click to whichever window is on top, on the display that
// all test processes share, so this suite runs alone.
#include "AppDelegate.h"
#include "gui.h"
#include "peerlistener.h"
#include "mppsprovider.h"
#include "worklist.h"

#include <gtest/gtest.h>

#include <wx/grid.h>
#include <wx/uiaction.h>
#include <wx/statusbr.h>
#include <wx/textctrl.h>
#include <wx/evtloop.h>
#include <wx/timer.h>

#include <functional>
#include <map>
#include <utility>
#include <wx/utils.h>

TEST(Keyboard, F1OpensTheAboutBox) {
    AppDelegate* window = zwltest::openMainWindow();
    int about = 0, help = 0;
    window->Bind(wxEVT_MENU, [&](wxCommandEvent&) { ++about; }, wxID_ABOUT);
    window->Bind(wxEVT_MENU, [&](wxCommandEvent&) { ++help; }, wxID_HELP);
    window->Raise();
    window->SetFocus();
    zwltest::pumpEvents();
    wxUIActionSimulator sim;
    sim.KeyDown(WXK_F1);
    sim.KeyUp(WXK_F1);
    zwltest::pumpEventsUntil([&] { return about + help > 0; });
    EXPECT_EQ(about, 1);
    EXPECT_EQ(help, 0);
    zwltest::closeWindow(window);
}

namespace {

// Counts the button commands that reach the window, instead of running
// them.
struct Commands {
    explicit Commands(AppDelegate* window) {
        window->Bind(wxEVT_BUTTON, [this](wxCommandEvent& event) { ++count[event.GetId()]; });
    }
    std::map<int, int> count;
};

void focusAndSettle(wxWindow* control) {
    control->GetParent()->Raise();
    control->SetFocus();
    zwltest::pumpEvents();
}

void waitFor(const std::function<bool()>& done) { zwltest::pumpEventsUntil(done); }

}  // namespace

// Typing a filter and pressing Enter queries; Enter elsewhere does not.
TEST(Keyboard, EnterInAFilterFieldRunsQuery) {
    AppDelegate* window = zwltest::openMainWindow();
    Commands commands(window);
    window->Raise();
    struct Case {
        wxTextCtrl* field;
        int key;
        int queries;
    };
    const Case cases[] = {
        {window->textStation(), WXK_RETURN, 1},
        {window->textModality(), WXK_RETURN, 1},
        {window->textModality(), WXK_NUMPAD_ENTER, 1},
        {window->textPatientName(), WXK_RETURN, 1},
        {window->textPatientId(), WXK_RETURN, 1},
        {window->textAccessionNumber(), WXK_NUMPAD_ENTER, 1},
        {window->textWlAet(), WXK_RETURN, 0},
    };
    for (const Case& c : cases) {
        commands.count.clear();
        focusAndSettle(c.field);
        wxUIActionSimulator sim;
        sim.Char(c.key);
        waitFor([&] { return commands.count[ID_QUERY] > 0; });
        EXPECT_EQ(commands.count[ID_QUERY], c.queries);
    }
    zwltest::closeWindow(window);
}

// Alt and the marked letter press the button.
TEST(Keyboard, ButtonsAnswerToTheirAccessKeys) {
    AppDelegate* window = zwltest::openMainWindow();
    Commands commands(window);
    window->Raise();
    focusAndSettle(window->gridRP());
    const std::pair<char, int> keys[] = {
        {'q', ID_QUERY}, {'v', ID_VERIFY}, {'s', ID_START}, {'c', ID_COMPLETE}, {'a', ID_ABORT},
    };
    for (const auto& [letter, id] : keys) {
        SCOPED_TRACE(letter);
        commands.count.clear();
        wxUIActionSimulator sim;
        sim.Char(letter, wxMOD_ALT);
        waitFor([&] { return commands.count[id] > 0; });
        EXPECT_EQ(commands.count[id], 1);
        EXPECT_EQ(commands.count.size(), 1u);
    }
    zwltest::closeWindow(window);
}

// F5 and Ctrl+T reach their commands from a filter field.
TEST(Keyboard, F5AndCtrlTReachTheirCommands) {
    const std::pair<int, int> cases[] = {
        {WXK_F5, AppDelegate::ID_REPEAT_QUERY},
        {'T', AppDelegate::ID_TODAY},
    };
    AppDelegate* window = zwltest::openMainWindow();
    std::map<int, int> reached;
    window->Bind(wxEVT_MENU, [&](wxCommandEvent& event) { ++reached[event.GetId()]; },
                 AppDelegate::ID_REPEAT_QUERY, AppDelegate::ID_TODAY);
    for (const auto& [key, command] : cases) {
        SCOPED_TRACE(command);
        reached.clear();
        focusAndSettle(window->textModality());
        wxUIActionSimulator sim;
        sim.Char(key, key == 'T' ? wxMOD_CONTROL : wxMOD_NONE);
        waitFor([&] { return !reached.empty(); });
        EXPECT_EQ(reached, (std::map<int, int>{{command, 1}}));
    }
    zwltest::closeWindow(window);
}

// Real clicks on a column label: the first sorts, a second one soon after
// (which the toolkit reports as a double click) reverses the order, and a
// click on a row label still selects its row and sorts nothing.
TEST(Mouse, LabelClicksSortAndReverse) {
    AppDelegate* window = zwltest::openMainWindow();
    window->Raise();
    zwltest::pumpEvents();
    wxGrid* grid = window->gridRP();
    // Clicks, then lets the events run until the click shows.
    const auto click = [&](const wxPoint& inLabels, wxWindow* labels,
                           const std::function<bool()>& shown) {
        wxUIActionSimulator mouse;
        mouse.MouseMove(labels->ClientToScreen(inLabels));
        zwltest::pumpEvents();
        mouse.MouseClick();
        zwltest::pumpEventsUntil(shown);
    };
    const wxPoint idLabel(grid->CellToRect(0, 1).GetLeft() + grid->GetColSize(1) / 2,
                          grid->GetColLabelSize() / 2);
    const std::pair<int, bool> expected[] = {{1, true}, {1, false}, {1, true}};
    for (const auto& [column, ascending] : expected) {
        click(idLabel, grid->GetGridColLabelWindow(), [&, column = column, ascending = ascending] {
            return grid->GetSortingColumn() == column &&
                   grid->IsSortOrderAscending() == ascending;
        });
        EXPECT_EQ(grid->GetSortingColumn(), column);
        EXPECT_EQ(grid->IsSortOrderAscending(), ascending);
    }
    click(wxPoint(grid->GetRowLabelSize() / 2, grid->CellToRect(2, 0).GetTop() + 2),
          grid->GetGridRowLabelWindow(), [&] { return grid->IsInSelection(2, 0); });
    EXPECT_TRUE(grid->IsInSelection(2, 0));
    EXPECT_EQ(grid->GetSortingColumn(), 1);
    EXPECT_TRUE(grid->IsSortOrderAscending());
    zwltest::closeWindow(window);
}

// Tab (and Ctrl+Tab, the desktop's way out of a control that uses Tab
// itself) leaves each grid for the next control and Shift+Tab for the one
// before, wherever the cell cursor is; the arrow keys stay for the cells.
TEST(Keyboard, TabAndShiftTabLeaveEveryGrid) {
    AppDelegate* window = zwltest::openMainWindow();
    window->Raise();
    const auto inside = [](wxGrid* grid) {
        const wxWindow* focus = wxWindow::FindFocus();
        return focus != nullptr && (focus == grid || grid->IsDescendant(const_cast<wxWindow*>(focus)));
    };
    for (wxGrid* grid : {window->gridRP(), window->gridSPS(), window->gridMPPS()}) {
        for (const int modifiers :
             {int{wxMOD_NONE}, int{wxMOD_SHIFT}, int{wxMOD_CONTROL}, wxMOD_CONTROL | wxMOD_SHIFT}) {
            SCOPED_TRACE(testing::Message() << grid->GetName() << " modifiers " << modifiers);
            grid->SetGridCursor(0, 1);
            focusAndSettle(grid->GetGridWindow());
            ASSERT_TRUE(inside(grid));
            wxUIActionSimulator sim;
            sim.Char(WXK_TAB, modifiers);
            waitFor([&] { return !inside(grid); });
            EXPECT_FALSE(inside(grid));
            EXPECT_NE(wxWindow::FindFocus(), nullptr);
        }
    }
    zwltest::closeWindow(window);
}

// A click on Query or Start leaves the focus on a button that is disabled
// while the peer keeps the window waiting; a real Esc still gives up.
TEST(Keyboard, EscCancelsAnOperationStartedWithTheMouse) {
    zwltest::ScriptedPeer worklist;
    ASSERT_TRUE(worklist.start({"--generate", "1"}));
    zwltest::PeerListener hung("127.0.0.1", 0);  // accepts and never answers
    const auto point = [](wxTextCtrl* host, wxTextCtrl* port, int number) {
        host->SetValue(wxT("127.0.0.1"));
        port->SetValue(wxString::Format(wxT("%d"), number));
    };
    for (const int button : {ID_QUERY, ID_START}) {
        SCOPED_TRACE(button);
        AppDelegate* window = zwltest::openMainWindow();
        window->Raise();
        if (button == ID_START) {
            point(window->textWlHost(), window->textWlPort(), worklist.port());
            wxCommandEvent query(wxEVT_BUTTON, ID_QUERY);
            window->GetEventHandler()->ProcessEvent(query);
            for (wxGrid* grid : {window->gridRP(), window->gridSPS(), window->gridMPPS()}) {
                grid->SelectBlock(0, 0, 0, grid->GetNumberCols() - 1);
                zwltest::pumpEvents();
            }
            point(window->textMppsHost(), window->textMppsPort(), hung.port());
            ASSERT_EQ(window->recordOfMppsRow(0), 0);
            ASSERT_EQ(window->gridMPPS()->GetSelectedRows().size(), 1u);
        } else {
            point(window->textWlHost(), window->textWlPort(), hung.port());
        }
        // Esc is pressed once the window waits for the peer.
        wxUIActionSimulator keys;
        int escapes = 0;
        wxTimer poll;
        poll.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
            if (!window->commandRunning() || !wxIsBusy()) return;
            poll.Stop();
            ++escapes;
            keys.Char(WXK_ESCAPE);
        });
        wxWindow* control = window->FindWindow(button);
        wxUIActionSimulator mouse;
        mouse.MouseMove(control->GetScreenRect().GetPosition() + control->GetSize() / 2);
        zwltest::pumpEvents();
        // The click is handled by a running event loop, as in the program:
        // inside the harness's own Yield the command could not yield.
        wxGUIEventLoop loop;
        wxTimer done;
        int ticks = 0;
        done.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
            if ((escapes > 0 && !window->commandRunning()) || ++ticks > 500) loop.Exit();
        });
        poll.Start(10);
        done.Start(20);
        mouse.MouseClick();
        loop.Run();
        // Their handlers read the window, which is closed below.
        done.Stop();
        poll.Stop();
        zwltest::pumpEvents();
        EXPECT_EQ(escapes, 1);
        EXPECT_FALSE(window->commandRunning());
        const wxString status = window->GetStatusBar()->GetStatusText(0);
        EXPECT_NE(status.Find(wxT("cancelled by the operator")), wxNOT_FOUND) << status;
        EXPECT_TRUE(control->IsEnabled());
        zwltest::closeWindow(window);
    }
}

namespace {

// Where the focus is: the control itself or one of its parts (a grid's
// cell window).
bool focusIn(wxWindow* control) {
    const wxWindow* focus = wxWindow::FindFocus();
    return focus != nullptr &&
           (focus == control || control->IsDescendant(const_cast<wxWindow*>(focus)));
}

// Presses Tab (Shift+Tab: backwards) until the focus reaches the control;
// false when it never does within one round of the window's controls.
bool tabTo(wxWindow* control, int modifiers = wxMOD_NONE) {
    wxUIActionSimulator keys;
    for (int presses = 0; presses < 40 && !focusIn(control); ++presses) {
        const wxWindow* before = wxWindow::FindFocus();
        keys.Char(WXK_TAB, modifiers);
        waitFor([&] { return wxWindow::FindFocus() != before; });
    }
    return focusIn(control);
}

}  // namespace

// A whole session without the mouse: filter, query, drill down to a step,
// start it and complete it, checked at the MPPS provider.
TEST(Keyboard, WholeSessionWithKeysOnly) {
    zwltest::WorklistServer worklist;
    zwltest::WorklistEntry first, second, other;
    first.patientName = "Keys^Anna";
    second.patientName = "Keys^Bert";
    second.patientId = "PID2";
    second.studyInstanceUid = "1.2.3.4.5.2";
    second.requestedProcedureId = "RP2";
    second.steps[0].id = "SPS2";
    other.patientName = "Mouse^Carl";
    other.patientId = "PID3";
    other.studyInstanceUid = "1.2.3.4.5.3";
    other.requestedProcedureId = "RP3";
    other.steps[0].id = "SPS3";
    for (const auto& e : {first, second, other}) worklist.add(e);
    ASSERT_TRUE(worklist.start());
    zwltest::MppsProvider provider;

    AppDelegate* window = zwltest::openMainWindow();
    window->textWlHost()->SetValue(wxT("127.0.0.1"));
    window->textWlPort()->SetValue(wxString::Format(wxT("%d"), worklist.port()));
    window->textMppsAet()->SetValue(provider.aeTitle());
    window->textMppsHost()->SetValue(wxT("127.0.0.1"));
    window->textMppsPort()->SetValue(wxString::Format(wxT("%d"), provider.port()));
    window->Raise();
    zwltest::pumpEvents();
    wxUIActionSimulator keys;
    const auto idle = [&] { return !window->commandRunning(); };

    ASSERT_TRUE(tabTo(window->textPatientName()));
    keys.Text("Keys*");
    zwltest::pumpEvents();
    keys.Char(WXK_RETURN);
    waitFor([&] { return idle() && window->gridRP()->GetNumberRows() >= 2 &&
                         !window->gridRP()->GetCellValue(1, 0).empty(); });
    wxGrid* rp = window->gridRP();
    ASSERT_TRUE(rp->GetCellValue(2, 0).empty()) << rp->GetCellValue(2, 0);

    ASSERT_TRUE(tabTo(rp));
    const int target = rp->GetGridCursorRow() == 0 ? 1 : 0;
    keys.Char(target == 1 ? WXK_DOWN : WXK_UP);
    waitFor([&] { return rp->GetGridCursorRow() == target; });
    ASSERT_EQ(rp->GetGridCursorRow(), target);
    const int record = window->recordOfWorklistRow(target);
    ASSERT_GE(record, 0);

    wxGrid* sps = window->gridSPS();
    ASSERT_TRUE(tabTo(sps));
    // The grid's own key for the row under the cursor: with one step the
    // arrows have nowhere to go.
    keys.Char(WXK_SPACE, wxMOD_SHIFT);
    waitFor([&] { return window->recordOfMppsRow(0) == record; });
    ASSERT_EQ(window->recordOfMppsRow(0), record);

    // Start acts on the selected MPPS row, which comes after it in the
    // Tab order: select the row, then go back.
    wxGrid* mpps = window->gridMPPS();
    ASSERT_TRUE(tabTo(mpps));
    keys.Char(WXK_SPACE, wxMOD_SHIFT);
    waitFor([&] { return mpps->GetSelectedRows().size() == 1; });
    ASSERT_EQ(mpps->GetSelectedRows().size(), 1u);
    wxWindow* start = window->FindWindow(ID_START);
    ASSERT_TRUE(tabTo(start, wxMOD_SHIFT));
    keys.Char(WXK_SPACE);
    waitFor([&] { return idle() && !provider.messages().empty(); });

    ASSERT_TRUE(tabTo(mpps));
    wxWindow* complete = window->FindWindow(ID_COMPLETE);
    waitFor([&] { return complete->IsEnabled(); });
    ASSERT_TRUE(tabTo(complete));
    keys.Char(WXK_SPACE);
    waitFor([&] { return idle() && provider.messages().size() >= 2; });

    const std::vector<zwltest::ProviderMessage> messages = provider.messages();
    ASSERT_EQ(messages.size(), 2u) << provider.log();
    EXPECT_EQ(messages[0].type, "N-CREATE-RQ");
    EXPECT_NE(messages[0].dataset.find("[IN PROGRESS]"), std::string::npos);
    // The step of the entry that the arrow key chose.
    wxString chosen;
    for (int col = 0; col < rp->GetNumberCols(); ++col) chosen += rp->GetCellValue(target, col) + wxT(" ");
    const std::string patientId = chosen.Contains(wxT("PID2")) ? "PID2" : "PID1";
    ASSERT_TRUE(chosen.Contains(wxString(patientId))) << chosen;
    EXPECT_NE(messages[0].dataset.find("[" + patientId + "]"), std::string::npos);
    EXPECT_EQ(messages[1].type, "N-SET-RQ");
    EXPECT_NE(messages[1].dataset.find("[COMPLETED]"), std::string::npos);
    zwltest::closeWindow(window);
}
