// SPDX-License-Identifier: Apache-2.0
// A profile chosen with the keyboard in the real window fills the peer
// fields, and Verify, clicked with the mouse, reaches the profile's peer.
#include "AppDelegate.h"
#include "capture.h"
#include "gui.h"
#include "mppsprovider.h"
#include "process.h"

#include <gtest/gtest.h>

#include <wx/uiaction.h>
#include <wx/utils.h>

#include <filesystem>

using namespace zwltest;

namespace {

void settle() {
    for (int i = 0; i < 10; ++i) {
        wxMilliSleep(20);
        pumpEvents();
    }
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
    settle();
    wxChoice* choice = window->choiceProfile();
    EXPECT_EQ(choice->GetStringSelection(), "Last used");
    EXPECT_EQ(window->textMppsPort()->GetValue(), "11116");

    choice->SetFocus();
    settle();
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
    settle();
    wxWindow* verify = window->FindWindow(ID_VERIFY);
    for (wxWindow* child : window->notebook()->GetPage(1)->GetChildren())
        if (child->GetId() == ID_VERIFY) verify = child;
    ASSERT_NE(verify, nullptr);
    {
        StreamCapture quiet;
        sim.MouseMove(verify->GetScreenRect().GetPosition() + verify->GetSize() / 2);
        settle();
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
