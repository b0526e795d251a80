// SPDX-License-Identifier: Apache-2.0
// A site presets the peers in the system-wide settings file; a value the
// user's own file holds wins. The harness keeps the site file in the test
// case's own directory.
#include "AppDelegate.h"
#include "gui.h"
#include "process.h"

#include <gtest/gtest.h>

#include <filesystem>

using zwltest::testHome;

TEST(RememberedPeers, TheSiteFilePresetsThemAndTheUsersFileOverrides) {
    const std::string global = zwltest::systemSettingsFile();
    zwltest::writeFile(global,
                       "[Peers]\nWorklistAET=SITE_RIS\nWorklistHost=ris.site\nWorklistPort=104\n"
                       "MppsAET=SITE_MPPS\nCallingAET=SITE_CT\n");
    std::filesystem::create_directories(testHome() + "/.zenti-wl-scu");
    zwltest::writeFile(testHome() + "/.zenti-wl-scu/zenti-wl.conf",
                       "[Peers]\nWorklistHost=ris.local\nCallingAET=CT_ROOM_2\n");
    AppDelegate* window = zwltest::openMainWindow();
    const std::vector<wxString> fields{
        window->textWlAet()->GetValue(),   window->textWlHost()->GetValue(),
        window->textWlPort()->GetValue(),  window->textMppsAet()->GetValue(),
        window->textMppsHost()->GetValue(), window->textMppsPort()->GetValue(),
        window->textScuAet()->GetValue()};
    zwltest::closeWindow(window);
    EXPECT_EQ(fields, (std::vector<wxString>{"SITE_RIS", "ris.local", "104", "SITE_MPPS",
                                             "localhost", "11116", "CT_ROOM_2"}));
}
