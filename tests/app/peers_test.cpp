// SPDX-License-Identifier: Apache-2.0
// Remembered peers: the defaults on a fresh install, the peer of every
// command that succeeded kept in the settings file's own group, and shown
// by the next window.
#include "AppDelegate.h"
#include "DefaultsController.h"
#include "capture.h"
#include "gui.h"
#include "mppsprovider.h"
#include "process.h"
#include "worklist.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sstream>

using namespace zwltest;

namespace {

std::string settingsFile() { return testHome() + "/.zenti-wl-scu/zenti-wl.conf"; }

// The seven peer fields, in notebook order.
std::vector<wxString> peerFields(AppDelegate* w) {
    return {w->textWlAet()->GetValue(),   w->textWlHost()->GetValue(),
            w->textWlPort()->GetValue(),  w->textMppsAet()->GetValue(),
            w->textMppsHost()->GetValue(), w->textMppsPort()->GetValue(),
            w->textScuAet()->GetValue()};
}

void press(AppDelegate* w, int id) {
    wxCommandEvent event(wxEVT_BUTTON, id);
    w->GetEventHandler()->ProcessEvent(event);
    pumpEvents();
}

const std::vector<wxString> kDefaults{"OFFIS",   "localhost", "11114",     "DCM4CHE",
                                      "localhost", "11116",   "DUZAZURORU"};

}  // namespace

TEST(RememberedPeers, DefaultsShowWhenNothingIsStored) {
    std::filesystem::create_directories(testHome() + "/.zenti-wl-scu");
    AppDelegate* window = openMainWindow();
    EXPECT_EQ(peerFields(window), kDefaults);
    closeWindow(window);
    // Reading wrote nothing, not even an empty group.
    const std::string file =
        std::filesystem::exists(settingsFile()) ? readFile(settingsFile()) : std::string();
    EXPECT_EQ(file.find("[Peers]"), std::string::npos) << file;
}

// Verify on either page and Query keep the peer they reached and the
// calling AE title; a command that fails keeps nothing; the next window
// shows what was kept.
TEST(RememberedPeers, ThePeerOfASucceedingCommandIsKeptForTheNextStart) {
    std::filesystem::create_directories(testHome() + "/.zenti-wl-scu");
    ScriptedPeer worklist;
    ASSERT_TRUE(worklist.start());
    MppsProvider mpps;
    const wxString wlPort = wxString::Format("%d", worklist.port());
    const wxString mppsPort = wxString::Format("%d", mpps.port());
    const wxString deadPort = wxString::Format("%d", freePort());

    struct Case {
        const char* name;
        std::function<void(AppDelegate*)> command;
        std::vector<wxString> kept;  // what the next window shows
    };
    const Case cases[] = {
        {"verify the worklist peer",
         [&](AppDelegate* w) {
             w->textWlHost()->SetValue("127.0.0.1");
             w->textWlPort()->SetValue(wlPort);
             w->textScuAet()->SetValue("CT_ROOM_1");
             w->notebook()->SetSelection(0);
             press(w, ID_VERIFY);
         },
         {"OFFIS", "127.0.0.1", wlPort, "DCM4CHE", "localhost", "11116", "CT_ROOM_1"}},
        {"query the worklist peer",
         [&](AppDelegate* w) {
             w->textWlAet()->SetValue("RIS");
             w->textWlHost()->SetValue("127.0.0.1");
             w->textWlPort()->SetValue(wlPort);
             press(w, ID_QUERY);
         },
         {"RIS", "127.0.0.1", wlPort, "DCM4CHE", "localhost", "11116", "DUZAZURORU"}},
        {"verify the MPPS peer",
         [&](AppDelegate* w) {
             w->textMppsAet()->SetValue(MppsProvider::kAETitle);
             w->textMppsHost()->SetValue("127.0.0.1");
             w->textMppsPort()->SetValue(mppsPort);
             w->notebook()->SetSelection(1);
             press(w, ID_VERIFY);
         },
         {"OFFIS", "localhost", "11114", MppsProvider::kAETitle, "127.0.0.1", mppsPort,
          "DUZAZURORU"}},
        {"a verification that fails",
         [&](AppDelegate* w) {
             w->textWlHost()->SetValue("127.0.0.1");
             w->textWlPort()->SetValue(deadPort);
             w->notebook()->SetSelection(0);
             press(w, ID_VERIFY);
         },
         kDefaults},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh install for each case: no file, and a store that reads
        // anew (forgetting it saves it first).
        DefaultsController::ResetInstance();
        std::filesystem::remove(settingsFile());
        AppDelegate* window = openMainWindow();
        {
            StreamCapture quiet;
            c.command(window);
        }
        // On disk at once, not only when the window closes.
        const std::string file = std::filesystem::exists(settingsFile())
                                     ? readFile(settingsFile())
                                     : std::string();
        const size_t group = file.find("[Peers]\n");
        if (c.kept != kDefaults) {
            ASSERT_NE(group, std::string::npos) << file;
            EXPECT_NE(file.find("\nCallingAET=" + c.kept[6].ToStdString() + "\n", group),
                      std::string::npos)
                << file;
            // The root keeps the MPPS defaults only.
            std::istringstream root(file.substr(0, group));
            std::string line;
            while (std::getline(root, line))
                EXPECT_TRUE(line.rfind("SopiudByScu=", 0) == 0 ||
                            line.rfind("PerformingPhysicianName=", 0) == 0 ||
                            line.rfind("OperatorsName=", 0) == 0 ||
                            line.rfind("ProtocolName=", 0) == 0)
                    << line;
        } else {
            EXPECT_EQ(group, std::string::npos) << file;
        }
        AppDelegate* next = openMainWindow();
        EXPECT_EQ(peerFields(next), c.kept);
        closeWindow(next);
        closeWindow(window);
    }
}

// The port fields take 1 to 65535, read as strtol reads them; anything else
// is no port (0). The cast to a port used to wrap 113137 round to 47601.
TEST(PortField, OnlyOneTo65535IsAPort) {
    const struct {
        const char* text;
        int port;
    } cases[] = {
        {"104", 104},     {"1", 1},       {"65535", 65535}, {" 11112", 11112}, {"+104", 104},
        {"104abc", 104},  {"0", 0},       {"", 0},          {"abc", 0},        {"-1", 0},
        {"65536", 0},     {"113137", 0},  {"4294967400", 0}, {"99999999999999999999999", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(parsePort(c.text), c.port) << '"' << c.text << '"';
}

// A port that wraps round to a listening peer's reaches nobody: the command
// stops before it connects, and the status bar names the field.
TEST(PortField, AnyOtherValueIsRefusedBeforeConnecting) {
    ScriptedPeer peer;
    ASSERT_TRUE(peer.start());
    const wxString wrapped = wxString::Format("%d", peer.port() + 65536);
    AppDelegate* window = openMainWindow();
    window->textWlHost()->SetValue("127.0.0.1");
    window->textWlPort()->SetValue(wrapped);
    window->textMppsHost()->SetValue("127.0.0.1");
    window->textMppsPort()->SetValue(wrapped);
    const struct {
        const char* name;
        int page;
        int button;
        const char* pageTitle;
    } commands[] = {
        {"verify", 0, ID_VERIFY, "WL SCP"},
        {"query", 0, ID_QUERY, "WL SCP"},
        {"verify the MPPS peer", 1, ID_VERIFY, "MPPS SCP"},
    };
    for (const auto& c : commands) {
        SCOPED_TRACE(c.name);
        window->SetStatusText(wxString(), 0);
        window->notebook()->SetSelection(c.page);
        StreamCapture capture;
        press(window, c.button);
        const std::string text = std::string("The port on the ") + c.pageTitle + " page, \"" +
                                 wrapped.ToStdString() +
                                 "\", is not a number from 1 to 65535: nothing was sent";
        EXPECT_EQ(window->GetStatusBar()->GetStatusText(0), text);
        EXPECT_EQ(capture.err(), text + "\n");
    }
    closeWindow(window);
    EXPECT_EQ(peer.output().find("A-ASSOCIATE-RQ"), std::string::npos) << peer.output();
}
