// SPDX-License-Identifier: Apache-2.0
// Verify: the C-ECHO of the page showing, told by the page's colour and the
// status bar, against wlmscpfs and against a port where nothing listens.
#include "capture.h"
#include "process.h"
#include "window.h"
#include "worklist.h"

#include <gtest/gtest.h>

using zwltest::MainWindow;
using zwltest::StreamCapture;
using zwltest::WorklistServer;

namespace {

const wxColour kAnswered(64, 127, 64);
const wxColour kFailed(127, 64, 64);

// The diagnostics of a C-ECHO to a port where nothing listens.
const char* const kRefusedOut = "ASC_requestAssociation() failed\n";
const char* const kRefusedErr =
    "Verify error\n0006:031c TCP Initialization Error: Connection refused\n";

struct PeerFields {
    wxTextCtrl* aet;
    wxTextCtrl* host;
    wxTextCtrl* port;
};

PeerFields fieldsOfPage(const MainWindow& window, int page) {
    if (page == 0) return {window->textWlAet(), window->textWlHost(), window->textWlPort()};
    return {window->textMppsAet(), window->textMppsHost(), window->textMppsPort()};
}

}  // namespace

// Every page index but 0 verifies the MPPS peer; the other peer page keeps
// its colour.
TEST(Verify, ThePageShowingTurnsGreenOrRedAndTheStatusBarSaysWhy) {
    WorklistServer server;
    ASSERT_TRUE(server.start());
    const int down = zwltest::freePort();
    struct Case {
        int page;
        bool peerUp;
    };
    for (const Case c : {Case{0, true}, Case{0, false}, Case{1, true}, Case{1, false},
                         Case{2, true}}) {
        SCOPED_TRACE(testing::Message() << "page " << c.page << (c.peerUp ? " up" : " down"));
        MainWindow window;
        const int port = c.peerUp ? server.port() : down;
        // The unused peer's fields point at the other port, so a wrong
        // choice of fields shows as the wrong outcome.
        const PeerFields used = fieldsOfPage(window, c.page);
        const PeerFields unused = fieldsOfPage(window, c.page == 0 ? 1 : 0);
        used.aet->SetValue(wxT("OFFIS"));
        used.host->SetValue(wxT("127.0.0.1"));
        used.port->SetValue(wxString::Format(wxT("%d"), port));
        unused.host->SetValue(wxT("127.0.0.1"));
        unused.port->SetValue(wxString::Format(wxT("%d"), c.peerUp ? down : server.port()));

        wxNotebook* notebook = window->notebook();
        const int otherPage = c.page == 0 ? 1 : 0;
        const wxColour otherBefore = notebook->GetPage(otherPage)->GetBackgroundColour();
        notebook->SetSelection(c.page);

        StreamCapture cap;
        window.press(ID_VERIFY);

        const wxColour colour = notebook->GetPage(c.page)->GetBackgroundColour();
        EXPECT_EQ(colour, c.peerUp ? kAnswered : kFailed);
        EXPECT_EQ(colour.Alpha(), wxALPHA_OPAQUE);
        EXPECT_EQ(notebook->GetPage(otherPage)->GetBackgroundColour(), otherBefore);
        const wxString peer = wxString::Format(wxT("OFFIS at 127.0.0.1:%d"), port);
        if (c.peerUp) {
            EXPECT_EQ(cap.out(), "INFO: Received Echo Response (Success)\n");
            EXPECT_EQ(cap.err(), "");
            EXPECT_EQ(window.status(), wxT("Verify: ") + peer + wxT(" answered"));
        } else {
            EXPECT_EQ(cap.out(), kRefusedOut);
            EXPECT_EQ(cap.err(), kRefusedErr);
            EXPECT_EQ(window.status(),
                      wxT("Verify: ") + peer +
                          wxT(" did not answer: TCP Initialization Error: Connection refused"));
        }
        EXPECT_TRUE(window->IsEnabled());
    }
}

// The port field is read like strtol in base 10; the parsed number is the
// one the status bar names. No port (nothing, or a number out of range) is
// refused before anything is sent, and the page keeps its colour.
TEST(Verify, PortFieldIsReadUpToTheFirstNonDigit) {
    WorklistServer server;
    ASSERT_TRUE(server.start());
    const wxString port = wxString::Format(wxT("%d"), server.port());
    struct Case {
        wxString text;
        bool answered;
        int parsed;  // 0: refused
    };
    for (const Case& c : {Case{wxT(""), false, 0}, Case{port + wxT("abc"), true, server.port()},
                          Case{wxT(" ") + port, true, server.port()},
                          Case{wxT("-5"), false, 0}}) {
        SCOPED_TRACE(c.text);
        MainWindow window;
        window->textWlAet()->SetValue(wxT("OFFIS"));
        window->textWlHost()->SetValue(wxT("127.0.0.1"));
        window->textWlPort()->SetValue(c.text);
        window->notebook()->SetSelection(0);
        const wxColour before = window->notebook()->GetPage(0)->GetBackgroundColour();
        StreamCapture cap;
        window.press(ID_VERIFY);
        if (c.parsed == 0) {
            const wxString refusal = wxT("The port on the WL SCP page, \"") + c.text +
                                     wxT("\", is not a number from 1 to 65535: nothing was sent");
            EXPECT_EQ(window.status(), refusal);
            EXPECT_EQ(cap.err(), refusal.ToStdString() + "\n");
            EXPECT_EQ(window->notebook()->GetPage(0)->GetBackgroundColour(), before);
            continue;
        }
        EXPECT_EQ(window->notebook()->GetPage(0)->GetBackgroundColour(),
                  c.answered ? kAnswered : kFailed);
        EXPECT_TRUE(window.status().StartsWith(
            wxString::Format(wxT("Verify: OFFIS at 127.0.0.1:%d "), c.parsed)))
            << window.status();
        EXPECT_EQ(cap.err().rfind("Verify error\n", 0) == 0, !c.answered) << cap.err();
    }
}
