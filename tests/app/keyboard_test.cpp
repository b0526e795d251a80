// Real keyboard input. The key goes to whichever window has the focus on
// the display that all test processes share, so this suite runs alone.
#include "AppDelegate.h"
#include "gui.h"

#include <gtest/gtest.h>

#include <wx/uiaction.h>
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
    for (int i = 0; i < 20 && about + help == 0; ++i) {
        wxMilliSleep(20);
        zwltest::pumpEvents();
    }
    EXPECT_EQ(about, 1);
    EXPECT_EQ(help, 0);
    zwltest::closeWindow(window);
}
