// SPDX-License-Identifier: Apache-2.0
// A profile chosen with the keyboard in the real window fills the peer
// fields, and Verify, clicked with the mouse, reaches the profile's peer.
// Save As, Rename and Delete are clicked and their dialogs answered with
// real key presses.
#include "AppDelegate.h"
#include "capture.h"
#include "gui.h"
#include "mppsprovider.h"
#include "process.h"

#include <gtest/gtest.h>

#include <wx/evtloop.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/timer.h>
#include <wx/uiaction.h>
#include <wx/utils.h>

#include <filesystem>
#include <functional>
#include <vector>

using namespace zwltest;

namespace {

// The window is on the display and laid out.
bool shown(AppDelegate* window) {
    return pumpEventsUntil([&] { return window->IsShownOnScreen() && window->GetSize().x > 1; });
}

// The display has put the pointer where it was moved.
bool pointerAt(const wxPoint& where) {
    return pumpEventsUntil([&] { return wxGetMousePosition() == where; });
}

std::string settingsFile() { return testHome() + "/.zenti-wl-scu/zenti-wl.conf"; }

std::string readSettings() {
    return std::filesystem::exists(settingsFile()) ? readFile(settingsFile()) : std::string();
}

wxPoint middleOf(const wxWindow* control) {
    return control->GetScreenRect().GetPosition() + control->GetSize() / 2;
}

// What the operator types into one dialog.
using Answer = std::function<void(wxUIActionSimulator&)>;

Answer typed(const char* text) {
    return [text](wxUIActionSimulator& keys) {
        keys.Text(text);
        keys.Char(WXK_RETURN);
    };
}

Answer pressed(int key, int modifiers = wxMOD_NONE) {
    return [key, modifiers](wxUIActionSimulator& keys) { keys.Char(key, modifiers); };
}

// Clicks a button of the window and answers the modal dialogs it opens,
// one answer each, with real key presses once the dialog is up; returns
// what each dialog asked (its message, or its title) once the last one
// closed. The dialogs open centred on the window, so the pointer is put
// there: the display has no window manager, and the keys go where the
// pointer is.
std::vector<wxString> clickAndAnswer(AppDelegate& window, wxWindowID button,
                                     const std::vector<Answer>& answers) {
    struct Hook : wxModalDialogHook {
        std::vector<wxString> asked;
        wxDialog* open = nullptr;
        int ticksOpen = 0;
        int closed = 0;
        int Enter(wxDialog* dialog) override {
            const auto* message = dynamic_cast<wxMessageDialogBase*>(dialog);
            asked.push_back(message != nullptr ? message->GetMessage() : dialog->GetTitle());
            open = dialog;
            ticksOpen = 0;
            return wxID_NONE;
        }
        void Exit(wxDialog*) override {
            open = nullptr;
            ++closed;
        }
    } hook;
    hook.Register();

    wxUIActionSimulator input;
    wxWindow* target = window.FindWindow(button);
    const auto click = [&] {
        window.Raise();
        input.MouseMove(middleOf(target));
        if (pointerAt(middleOf(target))) input.MouseClick();
    };
    wxGUIEventLoop loop;
    wxTimer poll;
    int ticks = 0;
    poll.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        ++ticks;
        if (hook.open == nullptr) {
            // Ends when the last answer closed its dialog, or nothing came
            // of the click.
            if (hook.closed == static_cast<int>(answers.size()) || ticks > 500) loop.Exit();
            return;
        }
        // Pressed once the dialog had time to take the input, and again
        // now and then should the keys have gone elsewhere.
        if (++hook.ticksOpen % 50 != 10) return;
        const size_t index = hook.asked.size() - 1;
        input.MouseMove(middleOf(&window));
        // A dialog not foreseen, or one the answer does not close, is
        // closed with Esc, so that the test fails instead of hanging.
        if (index < answers.size() && ticks <= 500) answers[index](input);
        else input.Char(WXK_ESCAPE);
    });
    poll.Start(20);
    window.CallAfter(click);
    loop.Run();
    poll.Stop();
    pumpEvents();
    return hook.asked;
}

}  // namespace

TEST(PeerProfiles, ChosenByKeyboardFillsTheFieldsThatVerifyUses) {
    MppsProvider mpps;
    const std::string port = std::to_string(mpps.port());
    std::filesystem::create_directories(testHome() + "/.zenti-wl-scu");
    writeFile(testHome() + "/.zenti-wl-scu/zenti-wl.conf",
              std::string("[Profiles/Local MPPS]\nMppsAET=") + MppsProvider::kAETitle +
                  "\nMppsHost=127.0.0.1\nMppsPort=" + port + "\nCallingAET=CT_PROFILE\n");
    AppDelegate* window = openMainWindow();
    window->Raise();
    ASSERT_TRUE(shown(window));
    wxChoice* choice = window->choiceProfile();
    EXPECT_EQ(choice->GetStringSelection(), "Last used");
    EXPECT_EQ(window->textMppsPort()->GetValue(), "11116");

    choice->SetFocus();
    ASSERT_TRUE(pumpEventsUntil([&] { return wxWindow::FindFocus() == choice; }));
    wxUIActionSimulator sim;
    sim.Char(WXK_DOWN);
    ASSERT_TRUE(pumpEventsUntil([&] { return choice->GetStringSelection() == "Local MPPS"; }));
    EXPECT_EQ(window->textMppsAet()->GetValue(), MppsProvider::kAETitle);
    EXPECT_EQ(window->textMppsHost()->GetValue(), "127.0.0.1");
    EXPECT_EQ(window->textMppsPort()->GetValue(), port);
    EXPECT_EQ(window->textScuAet()->GetValue(), "CT_PROFILE");
    // Values the profile does not hold are the defaults.
    EXPECT_EQ(window->textWlAet()->GetValue(), "OFFIS");

    window->notebook()->SetSelection(1);
    wxWindow* verify = window->FindWindow(ID_VERIFY);
    for (wxWindow* child : window->notebook()->GetPage(1)->GetChildren())
        if (child->GetId() == ID_VERIFY) verify = child;
    ASSERT_NE(verify, nullptr);
    ASSERT_TRUE(pumpEventsUntil([&] { return verify->IsShownOnScreen(); }));
    {
        StreamCapture quiet;
        sim.MouseMove(middleOf(verify));
        ASSERT_TRUE(pointerAt(middleOf(verify)));
        sim.MouseClick();
        ASSERT_TRUE(pumpEventsUntil([&] { return window->statusText().StartsWith("Verify"); }));
    }
    EXPECT_EQ(window->statusText(), wxString::Format("Verify: %s at 127.0.0.1:%s answered",
                                                     MppsProvider::kAETitle, port));
    closeWindow(window);

    // The next start shows the profile again.
    AppDelegate* next = openMainWindow();
    EXPECT_EQ(next->choiceProfile()->GetStringSelection(), "Local MPPS");
    EXPECT_EQ(next->textMppsPort()->GetValue(), port);
    closeWindow(next);
}

// Each dialog as the operator answers it: Esc cancels and writes nothing, a
// name typed and Enter saves or renames, a refused name is explained, and
// Delete's question is answered No, then Yes.
TEST(PeerProfiles, SaveAsRenameAndDeleteAnsweredWithTheKeyboard) {
    std::filesystem::create_directories(testHome() + "/.zenti-wl-scu");
    const std::string before = "ProtocolName=P\n";
    writeFile(settingsFile(), before);
    AppDelegate* window = openMainWindow();
    ASSERT_TRUE(shown(window));
    window->textWlAet()->ChangeValue("TEST_RIS");
    wxChoice* choice = window->choiceProfile();
    const auto enabled = [&](wxWindowID id) { return window->FindWindow(id)->IsEnabled(); };
    EXPECT_FALSE(enabled(ID_PROFILE_RENAME));
    EXPECT_FALSE(enabled(ID_PROFILE_DELETE));

    EXPECT_EQ(clickAndAnswer(*window, ID_PROFILE_SAVE, {pressed(WXK_ESCAPE)}),
              std::vector<wxString>{"Save Profile"});
    EXPECT_EQ(readSettings(), before);

    EXPECT_EQ(clickAndAnswer(*window, ID_PROFILE_SAVE, {typed("Ward")}),
              std::vector<wxString>{"Save Profile"});
    EXPECT_NE(readSettings().find("[Profiles/Ward]\nWorklistAET=TEST_RIS\n"), std::string::npos)
        << readSettings();
    EXPECT_NE(readSettings().find("Profile=Ward\n"), std::string::npos) << readSettings();
    EXPECT_EQ(choice->GetStringSelection(), "Ward");
    EXPECT_TRUE(enabled(ID_PROFILE_RENAME));
    EXPECT_TRUE(enabled(ID_PROFILE_DELETE));
    const std::string named = readSettings();

    EXPECT_EQ(clickAndAnswer(*window, ID_PROFILE_RENAME, {pressed(WXK_ESCAPE)}),
              std::vector<wxString>{"Rename Profile"});
    EXPECT_EQ(readSettings(), named);
    // The refusal is shown and confirmed; the file stays.
    EXPECT_EQ(clickAndAnswer(*window, ID_PROFILE_RENAME,
                             {typed("Last used"), pressed(WXK_RETURN)}),
              (std::vector<wxString>{"Rename Profile", "A profile \"Last used\" exists already"}));
    EXPECT_EQ(readSettings(), named);
    EXPECT_EQ(window->statusText(), "A profile \"Last used\" exists already");

    // The old name is offered selected: what is typed replaces it.
    EXPECT_EQ(clickAndAnswer(*window, ID_PROFILE_RENAME, {typed("Ward 2")}),
              std::vector<wxString>{"Rename Profile"});
    std::string renamed = named;
    renamed.replace(renamed.find("[Profiles/Ward]"), 15, "[Profiles/Ward 2]");
    renamed.replace(renamed.find("Profile=Ward\n"), 13, "Profile=Ward 2\n");
    EXPECT_EQ(readSettings(), renamed);
    EXPECT_EQ(choice->GetStringSelection(), "Ward 2");
    EXPECT_EQ(window->textWlAet()->GetValue(), "TEST_RIS");

    const wxString question = "Remove the profile \"Ward 2\"?";
    // Esc answers No.
    EXPECT_EQ(clickAndAnswer(*window, ID_PROFILE_DELETE, {pressed(WXK_ESCAPE)}),
              std::vector<wxString>{question});
    EXPECT_EQ(readSettings(), renamed);
    // No is the default answer.
    EXPECT_EQ(clickAndAnswer(*window, ID_PROFILE_DELETE, {pressed(WXK_RETURN)}),
              std::vector<wxString>{question});
    EXPECT_EQ(readSettings(), renamed);
    EXPECT_EQ(clickAndAnswer(*window, ID_PROFILE_DELETE,
                             {pressed('y', wxMOD_ALT)}),
              std::vector<wxString>{question});
    EXPECT_EQ(readSettings().find("Profile"), std::string::npos) << readSettings();
    EXPECT_EQ(choice->GetStringSelection(), "Last used");
    EXPECT_FALSE(enabled(ID_PROFILE_DELETE));
    EXPECT_EQ(window->textWlAet()->GetValue(), "TEST_RIS");
    closeWindow(window);
}
