// SPDX-License-Identifier: Apache-2.0
// The windows opened from the main window, worked with real keys only: Tab
// goes round every control and out of every table, the access keys reach
// their buttons, Esc closes, and the window lies in the work area. The
// display has no window manager, so the keys go to the window under the
// pointer: the pointer is put on the window first. Runs alone, as the
// keyboard focus is shared by every test process.
#include "AppDelegate.h"
#include "capture.h"
#include "gui.h"
#include "mppsprovider.h"
#include "mppstable.h"
#include "performedstepswindow.h"
#include "profiles.h"
#include "window.h"
#include "worklist.h"
#include "worklistmenu.h"

#include <gtest/gtest.h>

#include <wx/display.h>
#include <wx/evtloop.h>
#include <wx/grid.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include <functional>
#include <string>
#include <vector>

using namespace zwltest;

namespace {

bool focusIn(wxWindow* control) {
    const wxWindow* focus = wxWindow::FindFocus();
    return focus != nullptr &&
           (focus == control || control->IsDescendant(const_cast<wxWindow*>(focus)));
}

// The keys go to the window under the pointer.
void pointAt(wxWindow* window) {
    wxUIActionSimulator mouse;
    mouse.MouseMove(window->GetScreenRect().GetPosition() + window->GetSize() / 2);
    pumpEvents();
}

// One key, then the events until the focus has moved (or the bound ran
// out).
void pressAndSettle(int key, int modifiers = wxMOD_NONE) {
    const wxWindow* before = wxWindow::FindFocus();
    wxUIActionSimulator keys;
    keys.Char(key, modifiers);
    pumpEventsUntil([&] { return wxWindow::FindFocus() != before; });
}

// Tab through the controls, expecting each in turn, and Shift+Tab back.
void tabRoundTrip(const std::vector<wxWindow*>& order) {
    ASSERT_TRUE(focusIn(order.front()));
    for (std::size_t next = 1; next < order.size(); ++next) {
        pressAndSettle(WXK_TAB);
        EXPECT_TRUE(focusIn(order[next])) << "Tab to " << next;
    }
    for (std::size_t back = order.size() - 1; back-- > 0;) {
        pressAndSettle(WXK_TAB, wxMOD_SHIFT);
        EXPECT_TRUE(focusIn(order[back])) << "Shift+Tab to " << back;
    }
}

bool insideWorkArea(const wxWindow* window) {
    const int display = wxDisplay::GetFromWindow(window);
    const wxRect area =
        wxDisplay(display == wxNOT_FOUND ? 0u : static_cast<unsigned>(display)).GetClientArea();
    return area.Contains(window->GetScreenRect());
}

// A key pressed while the window runs in an event loop of its own, as in
// the program (a command it starts yields while it waits for the peer);
// returns once done() holds and no command runs, or ten seconds passed.
void pressUntil(AppDelegate& app, int key, int modifiers, const std::function<bool()>& done) {
    wxUIActionSimulator keys;
    wxGUIEventLoop loop;
    wxTimer poll;
    int ticks = 0;
    poll.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        if (app.commandRunning()) return;
        if (done() || ++ticks > 500) loop.Exit();
    });
    poll.Start(20);
    app.CallAfter([&] { keys.Char(key, modifiers); });
    loop.Run();
    poll.Stop();
    pumpEvents();
}

// Answers every modal dialog itself, without showing it.
class DialogAnswers : public wxModalDialogHook {
public:
    explicit DialogAnswers(int answer) : m_answer(answer) { Register(); }
    std::vector<wxString> asked;

protected:
    int Enter(wxDialog* dialog) override {
        const auto* message = dynamic_cast<wxMessageDialogBase*>(dialog);
        asked.push_back(message != nullptr ? message->GetMessage() : dialog->GetTitle());
        return m_answer;
    }
    void Exit(wxDialog*) override {}

private:
    int m_answer;
};

int selectedRow(wxGrid* grid) {
    const wxArrayInt rows = grid->GetSelectedRows();
    return rows.size() == 1 ? rows[0] : -1;
}

}  // namespace

// Two steps that left the worklist are ended in the "Performed Steps"
// window with keys alone: the window opens with the focus on a highlighted
// step, Tab goes round the list and the four buttons, the arrows move the
// highlight, typing edits nothing, Alt+L, Alt+C and Alt+A reach their
// commands (the MPPS provider receives the two N-SETs for the steps the
// keys chose), and Esc closes the window.
TEST(SecondaryWindows, PerformedStepsWithKeysOnly) {
    const FreshMppsTable freshTable;
    WorklistServer worklist;
    WorklistEntry first, second;
    first.patientName = "Keys^Anna";
    second.patientName = "Keys^Bert";
    second.patientId = "PID2";
    second.studyInstanceUid = "1.2.3.4.5.2";
    second.requestedProcedureId = "RP2";
    second.steps[0].id = "SPS2";
    worklist.add(first);
    worklist.add(second);
    ASSERT_TRUE(worklist.start());
    MppsProvider provider;
    MainWindow window;
    window.useWorklistPeer(worklist.port());
    window.useMppsPeer(provider.aeTitle(), provider.port());
    {
        StreamCapture quiet;
        window.query();
        for (int row = 0; row < 2; ++row) {
            window.selectRows(window->gridRP(), row, row);
            window.selectRows(window->gridSPS(), 0, 0);
            window.selectRows(window->gridMPPS(), 0, 0);
            window.press(ID_START);
        }
    }
    ASSERT_EQ(provider.messages().size(), 2u) << provider.log();

    wxCommandEvent open(wxEVT_MENU, worklistmenu::ID_PERFORMED_STEPS);
    window->ProcessWindowEvent(open);
    auto* steps = dynamic_cast<PerformedStepsWindow*>(
        wxWindow::FindWindowByName(PerformedStepsWindow::kName, &*window));
    ASSERT_NE(steps, nullptr);
    wxGrid* grid = steps->grid();
    pointAt(steps);
    ASSERT_TRUE(pumpEventsUntil([&] { return focusIn(grid); }));
    ASSERT_EQ(grid->GetNumberRows(), 2);
    EXPECT_EQ(selectedRow(grid), 0);
    EXPECT_TRUE(insideWorkArea(steps)) << steps->GetScreenRect().x << ","
                                       << steps->GetScreenRect().y;

    steps->UpdateWindowUI(wxUPDATE_UI_RECURSE);
    tabRoundTrip({grid, steps->FindWindow(PerformedStepsWindow::ID_STEP_COMPLETE),
                  steps->FindWindow(PerformedStepsWindow::ID_STEP_ABORT),
                  steps->FindWindow(PerformedStepsWindow::ID_STEP_END_LOCALLY),
                  steps->FindWindow(PerformedStepsWindow::ID_STEP_CLOSE), grid});

    // Keys that would edit a cell edit nothing: the Down after them (the
    // keys arrive in order) finds no editor.
    const wxString uidBefore = grid->GetCellValue(0, 5);
    wxUIActionSimulator keys;
    keys.Char(WXK_F2);
    keys.Char('x');
    keys.Char(WXK_DOWN);
    pumpEventsUntil([&] { return selectedRow(grid) == 1; });
    EXPECT_EQ(selectedRow(grid), 1);
    EXPECT_FALSE(grid->IsCellEditControlShown());
    EXPECT_EQ(grid->GetCellValue(0, 5), uidBefore);
    keys.Char(WXK_UP);
    pumpEventsUntil([&] { return selectedRow(grid) == 0; });
    ASSERT_EQ(selectedRow(grid), 0);

    // Alt+L asks before marking; answered No, nothing changes.
    {
        DialogAnswers no(wxID_NO);
        pressUntil(*window, 'l', wxMOD_ALT, [&] { return !no.asked.empty(); });
        EXPECT_EQ(no.asked.size(), 1u);
    }
    EXPECT_EQ(provider.messages().size(), 2u);

    const std::string completed(grid->GetCellValue(0, 5).utf8_str());
    {
        StreamCapture quiet;
        pressUntil(*window, 'c', wxMOD_ALT, [&] { return provider.messages().size() == 3; });
    }
    EXPECT_TRUE(steps->IsShown());
    // The ended step stays highlighted; the focus is back in the list.
    pumpEventsUntil([&] { return focusIn(grid); });
    ASSERT_TRUE(focusIn(grid));
    EXPECT_EQ(grid->GetCellValue(selectedRow(grid), 6), "completed");
    keys.Char(WXK_UP);
    pumpEventsUntil([&] { return selectedRow(grid) == 0; });
    ASSERT_EQ(selectedRow(grid), 0);
    EXPECT_EQ(grid->GetCellValue(0, 6), "in progress");
    const std::string aborted(grid->GetCellValue(0, 5).utf8_str());
    {
        StreamCapture quiet;
        pressUntil(*window, 'a', wxMOD_ALT, [&] { return provider.messages().size() == 4; });
    }

    const std::vector<ProviderMessage> messages = provider.messages();
    ASSERT_EQ(messages.size(), 4u) << provider.log();
    EXPECT_EQ(messages[2].type, "N-SET-RQ");
    EXPECT_EQ(messages[2].field("RequestedSOPInstanceUID"), completed);
    EXPECT_NE(messages[2].dataset.find("[COMPLETED]"), std::string::npos);
    EXPECT_EQ(messages[3].type, "N-SET-RQ");
    EXPECT_EQ(messages[3].field("RequestedSOPInstanceUID"), aborted);
    EXPECT_NE(messages[3].dataset.find("[DISCONTINUED]"), std::string::npos);
    EXPECT_NE(completed, aborted);

    pressAndSettle(WXK_ESCAPE);
    pumpEventsUntil([&] { return !steps->IsShown(); });
    EXPECT_FALSE(steps->IsShown());
}

namespace {

// Runs the window in an event loop of its own while open() opens a modal
// dialog, and check(dialog) once the dialog is up under the pointer; check
// is to close it. A dialog it leaves open is closed, so that the test fails
// instead of hanging. Returns whether a dialog came up.
bool withModalDialog(AppDelegate& app, const std::function<void()>& open,
                     const std::function<void(wxDialog&)>& check) {
    bool seen = false, checking = false;
    int ticks = 0;
    wxGUIEventLoop loop;
    wxTimer poll;
    poll.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        if (checking) return;
        wxDialog* dialog = nullptr;
        for (wxWindow* top : wxTopLevelWindows) {
            auto* candidate = dynamic_cast<wxDialog*>(top);
            if (candidate != nullptr && candidate->IsModal()) dialog = candidate;
        }
        if (dialog == nullptr) {
            if ((seen && !app.commandRunning()) || ++ticks > 500) loop.Exit();
            return;
        }
        if (seen) return;  // closing
        seen = checking = true;
        pointAt(dialog);
        pumpEventsUntil([&] { return focusIn(dialog); });
        check(*dialog);
        if (dialog->IsModal()) dialog->EndModal(wxID_CANCEL);
        checking = false;
    });
    poll.Start(20);
    app.CallAfter(open);
    loop.Run();
    poll.Stop();
    pumpEvents();
    return seen;
}

template <typename Control>
Control* childOf(wxWindow& parent) {
    for (wxWindow* child : parent.GetChildren())
        if (auto* found = dynamic_cast<Control*>(child)) return found;
    return nullptr;
}

// Esc closes the dialog.
void escapeCloses(wxDialog& dialog) {
    pressAndSettle(WXK_ESCAPE);
    pumpEventsUntil([&] { return !dialog.IsModal(); });
    EXPECT_FALSE(dialog.IsModal());
}

}  // namespace

// Ctrl+M opens Recent Messages with the focus on the messages; Tab goes
// to Close and back into the messages, and Esc closes it.
TEST(SecondaryWindows, RecentMessagesWithKeysOnly) {
    MainWindow window;
    window->showStatus("A message to read again");
    pointAt(&*window);
    window->textModality()->SetFocus();
    pumpEvents();
    const bool opened = withModalDialog(
        *window, [] { wxUIActionSimulator().Char('M', wxMOD_CONTROL); },
        [](wxDialog& dialog) {
            EXPECT_EQ(dialog.GetTitle(), "Recent Messages");
            EXPECT_TRUE(insideWorkArea(&dialog));
            wxTextCtrl* messages = childOf<wxTextCtrl>(dialog);
            ASSERT_NE(messages, nullptr);
            EXPECT_TRUE(messages->GetValue().StartsWith("A message to read again"));
            tabRoundTrip({messages, dialog.FindWindow(wxID_CLOSE), messages});
            escapeCloses(dialog);
        });
    EXPECT_TRUE(opened);
}

// Save As and Rename ask in a dialog whose field and buttons Tab goes
// round; Esc cancels and leaves the profiles as they were.
TEST(SecondaryWindows, ProfileDialogsWithKeysOnly) {
    MainWindow window;
    const wxString aeTitle = window->textWlAet()->GetValue();
    window->textWlAet()->ChangeValue("TEST_RIS");
    const unsigned profilesBefore = window->choiceProfile()->GetCount();
    // Rename is possible on an own profile only.
    const bool saved = withModalDialog(
        *window, [&] { window.press(ID_PROFILE_SAVE); },
        [](wxDialog& dialog) {
            wxUIActionSimulator keys;
            keys.Text("Keys");
            keys.Char(WXK_RETURN);
            pumpEventsUntil([&] { return !dialog.IsModal(); });
        });
    ASSERT_TRUE(saved);
    ASSERT_EQ(window->choiceProfile()->GetStringSelection(), "Keys");
    for (const int button : {ID_PROFILE_SAVE, ID_PROFILE_RENAME}) {
        SCOPED_TRACE(button);
        const bool opened = withModalDialog(
            *window, [&] { window.press(button); },
            [](wxDialog& dialog) {
                EXPECT_TRUE(insideWorkArea(&dialog));
                wxTextCtrl* name = childOf<wxTextCtrl>(dialog);
                ASSERT_NE(name, nullptr);
                EXPECT_TRUE(focusIn(name));
                // The field, then both buttons, then the field again.
                std::vector<wxWindow*> visited;
                for (int press = 0; press < 3; ++press) {
                    pressAndSettle(WXK_TAB);
                    visited.push_back(wxWindow::FindFocus());
                }
                ASSERT_EQ(visited.size(), 3u);
                EXPECT_TRUE(visited[0] == dialog.FindWindow(wxID_OK) ||
                            visited[0] == dialog.FindWindow(wxID_CANCEL));
                EXPECT_TRUE(visited[1] == dialog.FindWindow(wxID_OK) ||
                            visited[1] == dialog.FindWindow(wxID_CANCEL));
                EXPECT_NE(visited[0], visited[1]);
                EXPECT_TRUE(focusIn(name));
                escapeCloses(dialog);
            });
        EXPECT_TRUE(opened);
        EXPECT_EQ(window->choiceProfile()->GetCount(), profilesBefore + 1);
        EXPECT_EQ(window->choiceProfile()->GetStringSelection(), "Keys");
    }
    // The next test's window opens as this one did.
    profiles::remove("Keys");
    window->textWlAet()->ChangeValue(aeTitle);
}
