// SPDX-License-Identifier: Apache-2.0
// Real keyboard and mouse input. A key goes to whichever window has the
// focus, and a click to whichever window is on top, on the display that
// all test processes share, so this suite runs alone.
#include "AppDelegate.h"
#include "gui.h"
#include "peerlistener.h"
#include "mppsprovider.h"
#include "mppstable.h"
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
#include <string>
#include <utility>
#include <vector>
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

// F5, Ctrl+T and Ctrl+M reach their commands from a filter field.
TEST(Keyboard, F5CtrlTAndCtrlMReachTheirCommands) {
    const std::pair<int, int> cases[] = {
        {WXK_F5, AppDelegate::ID_REPEAT_QUERY},
        {'T', AppDelegate::ID_TODAY},
        {'M', AppDelegate::ID_RECENT_MESSAGES},
    };
    AppDelegate* window = zwltest::openMainWindow();
    std::map<int, int> reached;
    window->Bind(wxEVT_MENU, [&](wxCommandEvent& event) { ++reached[event.GetId()]; },
                 AppDelegate::ID_REPEAT_QUERY, AppDelegate::ID_RECENT_MESSAGES);
    for (const auto& [key, command] : cases) {
        SCOPED_TRACE(command);
        reached.clear();
        focusAndSettle(window->textModality());
        wxUIActionSimulator sim;
        sim.Char(key, key == WXK_F5 ? wxMOD_NONE : wxMOD_CONTROL);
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

// Runs the window in an event loop of its own, as the program does (inside
// the harness's own Yield a command could not yield), while begin() starts
// a command with a real key or click; a real Esc is pressed once the
// window waits for the peer. Returns the number of Esc presses, after the
// command has ended (or ten seconds have passed).
int escapeWhileWaiting(AppDelegate* window, const std::function<void()>& begin) {
    wxUIActionSimulator keys;
    int escapes = 0;
    wxTimer poll;
    poll.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        if (!window->commandRunning() || !wxIsBusy()) return;
        poll.Stop();
        ++escapes;
        keys.Char(WXK_ESCAPE);
    });
    wxGUIEventLoop loop;
    wxTimer done;
    int ticks = 0;
    done.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        if ((escapes > 0 && !window->commandRunning()) || ++ticks > 500) loop.Exit();
    });
    poll.Start(10);
    done.Start(20);
    begin();
    loop.Run();
    // Their handlers read the window, which the caller closes.
    done.Stop();
    poll.Stop();
    zwltest::pumpEvents();
    return escapes;
}

}  // namespace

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
        wxWindow* control = window->FindWindow(button);
        wxUIActionSimulator mouse;
        mouse.MouseMove(control->GetScreenRect().GetPosition() + control->GetSize() / 2);
        zwltest::pumpEvents();
        EXPECT_EQ(escapeWhileWaiting(window, [&] { mouse.MouseClick(); }), 1);
        EXPECT_FALSE(window->commandRunning());
        const wxString status = window->GetStatusBar()->GetStatusText(0);
        EXPECT_NE(status.Find(wxT("cancelled by the operator")), wxNOT_FOUND) << status;
        EXPECT_TRUE(control->IsEnabled());
        zwltest::closeWindow(window);
    }
}

// The commands on a step come after the table whose row they act on: Tab
// goes from the worklist through the steps and the MPPS rows to Start,
// Complete and Abort, and Shift+Tab back the same way.
TEST(Keyboard, TabGoesFromTheStepsThroughTheMppsRowsToTheirCommands) {
    AppDelegate* window = zwltest::openMainWindow();
    window->Raise();
    const std::vector<wxWindow*> order = {
        window->gridRP(), window->gridSPS(), window->gridMPPS(), window->FindWindow(ID_START),
        window->FindWindow(ID_COMPLETE), window->FindWindow(ID_ABORT)};
    focusAndSettle(window->gridRP()->GetGridWindow());
    wxUIActionSimulator keys;
    const auto press = [&](int modifiers, wxWindow* expected) {
        const wxWindow* before = wxWindow::FindFocus();
        keys.Char(WXK_TAB, modifiers);
        waitFor([&] { return wxWindow::FindFocus() != before; });
        EXPECT_TRUE(focusIn(expected)) << expected->GetName();
    };
    for (size_t next = 1; next < order.size(); ++next) press(wxMOD_NONE, order[next]);
    for (size_t back = order.size() - 1; back-- > 0;) press(wxMOD_SHIFT, order[back]);
    zwltest::closeWindow(window);
}

namespace {

// The SOP Instance UID shown in an MPPS row, and the patient of its step.
std::string uidOfMppsRow(AppDelegate* window, int row) {
    return std::string(window->gridMPPS()->GetCellValue(row, 1).utf8_str());
}
std::string patientOfMppsRow(AppDelegate* window, int row) {
    const int record = window->recordOfMppsRow(row);
    return record == AppDelegate::kNoRecord ? std::string()
                                            : window->worklist().record(record).PatientID.c_str();
}

}  // namespace

// A whole session without the mouse: a filter typed and Enter, two
// entries and both their steps chosen with Shift+Down, each step started
// from its MPPS row, one completed and the other aborted, and a query to a
// peer that never answers given up with Esc. The MPPS provider receives
// exactly the messages for the steps the keys chose, and the window shows
// them.
TEST(Keyboard, WholeSessionWithKeysOnly) {
    const zwltest::FreshMppsTable freshTable;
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
    zwltest::PeerListener hung("127.0.0.1", 0);  // accepts and never answers

    AppDelegate* window = zwltest::openMainWindow();
    window->textWlHost()->SetValue(wxT("127.0.0.1"));
    window->textWlPort()->SetValue(wxString::Format(wxT("%d"), worklist.port()));
    window->textMppsAet()->SetValue(provider.aeTitle());
    window->textMppsHost()->SetValue(wxT("127.0.0.1"));
    window->textMppsPort()->SetValue(wxString::Format(wxT("%d"), provider.port()));
    window->Raise();
    zwltest::pumpEvents();
    // The first key goes into the filters.
    EXPECT_TRUE(focusIn(window->textStation()));
    wxUIActionSimulator keys;
    const auto idle = [&] { return !window->commandRunning(); };
    const auto press = [&](int key, int modifiers = wxMOD_NONE) {
        keys.Char(key, modifiers);
        zwltest::pumpEvents();
    };
    wxGrid* rp = window->gridRP();
    wxGrid* sps = window->gridSPS();
    wxGrid* mpps = window->gridMPPS();
    wxWindow* start = window->FindWindow(ID_START);
    wxWindow* complete = window->FindWindow(ID_COMPLETE);
    wxWindow* abort = window->FindWindow(ID_ABORT);
    const auto status = [&] { return window->GetStatusBar()->GetStatusText(0); };

    // Query by typing.
    ASSERT_TRUE(tabTo(window->textPatientName()));
    keys.Text("Keys*");
    press(WXK_RETURN);
    waitFor([&] { return idle() && window->displayedRecords().size() == 2; });
    ASSERT_EQ(window->displayedRecords().size(), 2u);
    ASSERT_EQ(window->recordOfWorklistRow(2), AppDelegate::kNoRecord);

    // Both entries: the first row, then Shift+Down.
    ASSERT_TRUE(tabTo(rp));
    while (rp->GetGridCursorRow() > 0) press(WXK_UP);
    if (!rp->IsInSelection(0, 0)) press(WXK_SPACE, wxMOD_SHIFT);
    press(WXK_DOWN, wxMOD_SHIFT);
    waitFor([&] { return window->recordOfStepRow(1) != AppDelegate::kNoRecord; });
    ASSERT_EQ(window->worklist().stepRows().size(), 2u);

    // Both steps: the MPPS table shows two rows and chooses neither.
    ASSERT_TRUE(tabTo(sps));
    while (sps->GetGridCursorRow() > 0) press(WXK_UP);
    if (!sps->IsInSelection(0, 0)) press(WXK_SPACE, wxMOD_SHIFT);
    press(WXK_DOWN, wxMOD_SHIFT);
    waitFor([&] { return window->recordOfMppsRow(1) != AppDelegate::kNoRecord; });
    ASSERT_EQ(window->worklist().mppsRows().size(), 2u);
    EXPECT_TRUE(mpps->GetSelectedRows().IsEmpty());
    EXPECT_TRUE(sps->IsInSelection(0, 0) && sps->IsInSelection(1, 0));
    const std::string patient0 = patientOfMppsRow(window, 0);
    const std::string patient1 = patientOfMppsRow(window, 1);
    ASSERT_NE(patient0, patient1);

    // Start the step of the first MPPS row: select the row, Tab on to Start.
    ASSERT_TRUE(tabTo(mpps));
    while (mpps->GetGridCursorRow() > 0) press(WXK_UP);
    press(WXK_SPACE, wxMOD_SHIFT);
    ASSERT_EQ(mpps->GetSelectedRows(), wxArrayInt(1, 0));
    ASSERT_TRUE(tabTo(start));
    press(WXK_SPACE);
    waitFor([&] { return idle() && provider.messages().size() == 1; });
    EXPECT_EQ(status(), "Step " + mpps->GetCellValue(0, 0) + " in progress: MPPS " +
                            mpps->GetCellValue(0, 1));

    // Start, disabled now, hands the focus back to the table: the next
    // row, and Start again.
    waitFor([&] { return !start->IsEnabled() && focusIn(mpps); });
    ASSERT_TRUE(focusIn(mpps));
    press(WXK_DOWN);
    waitFor([&] { return mpps->GetSelectedRows() == wxArrayInt(1, 1); });
    ASSERT_EQ(mpps->GetSelectedRows(), wxArrayInt(1, 1));
    ASSERT_TRUE(tabTo(start));
    press(WXK_SPACE);
    waitFor([&] { return idle() && provider.messages().size() == 2; });

    // The first row again: Start is not possible there any more, so Tab
    // goes straight on to Complete.
    ASSERT_TRUE(tabTo(mpps, wxMOD_SHIFT));
    press(WXK_UP);
    waitFor([&] { return mpps->GetSelectedRows() == wxArrayInt(1, 0); });
    ASSERT_EQ(mpps->GetSelectedRows(), wxArrayInt(1, 0));
    waitFor([&] { return !start->IsEnabled(); });
    EXPECT_FALSE(start->IsEnabled());
    press(WXK_TAB);
    ASSERT_TRUE(focusIn(complete));
    press(WXK_SPACE);
    waitFor([&] { return idle() && provider.messages().size() == 3; });

    // The second row: Abort.
    ASSERT_TRUE(tabTo(mpps, wxMOD_SHIFT));
    press(WXK_DOWN);
    waitFor([&] { return mpps->GetSelectedRows() == wxArrayInt(1, 1); });
    ASSERT_EQ(mpps->GetSelectedRows(), wxArrayInt(1, 1));
    ASSERT_TRUE(tabTo(abort));
    press(WXK_SPACE);
    waitFor([&] { return idle() && provider.messages().size() == 4; });
    EXPECT_EQ(status(), "Step " + mpps->GetCellValue(1, 0) + " discontinued: MPPS " +
                            mpps->GetCellValue(1, 1));

    // F5 sends the query again, now to a peer that never answers, and Esc
    // gives up (the focus is back in the table).
    window->textWlPort()->SetValue(wxString::Format(wxT("%d"), hung.port()));
    EXPECT_EQ(escapeWhileWaiting(window, [&] { keys.Char(WXK_F5); }), 1);
    EXPECT_FALSE(window->commandRunning());
    EXPECT_NE(status().Find(wxT("cancelled by the operator")), wxNOT_FOUND) << status();

    // At the provider: two starts and the two ends, for the steps chosen.
    const std::vector<zwltest::ProviderMessage> messages = provider.messages();
    ASSERT_EQ(messages.size(), 4u) << provider.log();
    const std::string uid0 = uidOfMppsRow(window, 0), uid1 = uidOfMppsRow(window, 1);
    ASSERT_FALSE(uid0.empty());
    ASSERT_FALSE(uid1.empty());
    struct Expected {
        const char* type;
        std::string patient;  // N-CREATE: in the dataset
        std::string uid;      // N-SET: the instance it changes
        const char* state;
    };
    const Expected expected[] = {
        {"N-CREATE-RQ", patient0, "", "IN PROGRESS"},
        {"N-CREATE-RQ", patient1, "", "IN PROGRESS"},
        {"N-SET-RQ", "", uid0, "COMPLETED"},
        {"N-SET-RQ", "", uid1, "DISCONTINUED"},
    };
    for (size_t i = 0; i < messages.size(); ++i) {
        SCOPED_TRACE(i);
        const Expected& e = expected[i];
        EXPECT_EQ(messages[i].type, e.type);
        EXPECT_NE(messages[i].dataset.find(std::string("[") + e.state + "]"), std::string::npos)
            << messages[i].dataset;
        if (!e.patient.empty())
            EXPECT_NE(messages[i].dataset.find("[" + e.patient + "]"), std::string::npos);
        if (!e.uid.empty()) EXPECT_EQ(messages[i].field("RequestedSOPInstanceUID"), e.uid);
    }

    // In the window: the worklist of the last query that answered, both
    // steps still marked, and their ends.
    EXPECT_EQ(window->displayedRecords().size(), 2u);
    EXPECT_EQ(rp->GetCellValue(0, 0).Left(4), wxT("Keys"));
    EXPECT_EQ(rp->GetCellValue(1, 0).Left(4), wxT("Keys"));
    EXPECT_TRUE(sps->IsInSelection(0, 0) && sps->IsInSelection(1, 0));
    EXPECT_EQ(mpps->GetCellValue(0, 2), wxT("completed"));
    EXPECT_EQ(mpps->GetCellValue(1, 2), wxT("discontinued"));
    EXPECT_TRUE(window->FindWindow(ID_QUERY)->IsEnabled());
    zwltest::closeWindow(window);
}
