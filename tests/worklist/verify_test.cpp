// SPDX-License-Identifier: Apache-2.0
// Verify: the C-ECHO of the page showing, told by the text beside its
// button and the status bar, against wlmscpfs, the project's MPPS provider,
// a scripted peer and a port where nothing listens.
#include "capture.h"
#include "mppsprovider.h"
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
const wxColour kWhite(255, 255, 255);

// The result beside the Verify button of a page: its text, and the
// colours it is drawn in when there is one.
void expectResult(const MainWindow& window, int page, const wxString& text) {
    const wxStaticText* result = window->verifyResult(page);
    EXPECT_EQ(result->GetLabel(), text);
    if (text.empty()) return;
    EXPECT_EQ(result->GetForegroundColour(), kWhite);
    EXPECT_EQ(result->GetBackgroundColour(), text == wxT("answered") ? kAnswered : kFailed);
}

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
// its result.
TEST(Verify, ThePageShowingTellsTheResultAndTheStatusBarSaysWhy) {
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
        notebook->SetSelection(c.page);

        StreamCapture cap;
        window.press(ID_VERIFY);

        const int shown = c.page == 0 ? 0 : 1;
        expectResult(window, shown, c.peerUp ? wxT("answered") : wxT("no answer"));
        expectResult(window, shown == 0 ? 1 : 0, wxString());
        // The page itself keeps the toolkit's colours: its labels must stay
        // readable.
        EXPECT_FALSE(notebook->GetPage(c.page)->UseBgCol());
        EXPECT_FALSE(notebook->GetPage(otherPage)->UseBgCol());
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
        StreamCapture cap;
        window.press(ID_VERIFY);
        if (c.parsed == 0) {
            const wxString refusal = wxT("The port on the WL SCP page, \"") + c.text +
                                     wxT("\", is not a number from 1 to 65535: nothing was sent");
            EXPECT_EQ(window.status(), refusal);
            EXPECT_EQ(cap.err(), refusal.ToStdString() + "\n");
            expectResult(window, 0, wxString());
            continue;
        }
        expectResult(window, 0, c.answered ? wxT("answered") : wxT("no answer"));
        EXPECT_TRUE(window.status().StartsWith(
            wxString::Format(wxT("Verify: OFFIS at 127.0.0.1:%d "), c.parsed)))
            << window.status();
        EXPECT_EQ(cap.err().rfind("Verify error\n", 0) == 0, !c.answered) << cap.err();
    }
}

// A peer that turns the request down is told apart from one that does not
// answer, by its reason, naming the peer: a wrong called AE title at
// wlmscpfs and at the MPPS provider, and a C-ECHO refused by status.
TEST(Verify, ARefusalSaysWhoRefusedAndWhy) {
    WorklistServer worklist;
    ASSERT_TRUE(worklist.start());
    zwltest::MppsProvider mpps;
    zwltest::ScriptedPeer refusing;
    ASSERT_TRUE(refusing.start({"--echo-status", "0x0122"}));
    struct Case {
        int page;
        wxString aet;
        int port;
        const char* cause;
    };
    const Case cases[] = {
        {0, wxT("WRONG"), worklist.port(),
         "rejected the association: Called AE Title Not Recognized"},
        {1, wxT("WRONG"), mpps.port(), "rejected the association: Called AE Title Not Recognized"},
        {0, wxT("OFFIS"), refusing.port(),
         "refused the verification: status 0x0122: Refused: SOP Class Not Supported"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cause);
        MainWindow window;
        const PeerFields fields = fieldsOfPage(window, c.page);
        fields.aet->SetValue(c.aet);
        fields.host->SetValue(wxT("127.0.0.1"));
        fields.port->SetValue(wxString::Format(wxT("%d"), c.port));
        window->notebook()->SetSelection(c.page);
        StreamCapture cap;
        window.press(ID_VERIFY);
        const wxString text = wxString::Format(wxT("Verify: %s at 127.0.0.1:%d "), c.aet, c.port) +
                              wxString(c.cause);
        EXPECT_EQ(window.status(), text);
        expectResult(window, c.page, wxT("rejected"));
        // The whole text, however narrow the status bar.
        EXPECT_EQ(window->messageHistory().messages().front(), text);
    }
}

// A result tells about the fields it was obtained with: a change to any
// field of its page (or to the calling AE title) takes it away, a change
// on the other page does not.
TEST(Verify, TheResultGoesWhenAFieldOfItsPageChanges) {
    WorklistServer server;
    ASSERT_TRUE(server.start());
    struct Case {
        const char* name;
        wxTextCtrl* (AppDelegate::*field)() const;
        bool clears;
    };
    const Case cases[] = {
        {"WL AET", &AppDelegate::textWlAet, true},
        {"WL host", &AppDelegate::textWlHost, true},
        {"WL port", &AppDelegate::textWlPort, true},
        {"SCU AET", &AppDelegate::textScuAet, true},
        {"MPPS AET", &AppDelegate::textMppsAet, false},
        {"MPPS host", &AppDelegate::textMppsHost, false},
        {"MPPS port", &AppDelegate::textMppsPort, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MainWindow window;
        window->textWlAet()->SetValue(wxT("OFFIS"));
        window->textWlHost()->SetValue(wxT("127.0.0.1"));
        window->textWlPort()->SetValue(wxString::Format(wxT("%d"), server.port()));
        window->notebook()->SetSelection(0);
        {
            StreamCapture quiet;
            window.press(ID_VERIFY);
        }
        expectResult(window, 0, wxT("answered"));
        wxTextCtrl* field = ((*window).*c.field)();
        field->AppendText(wxT("X"));
        expectResult(window, 0, c.clears ? wxString() : wxString(wxT("answered")));
    }
}
