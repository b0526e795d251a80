// SPDX-License-Identifier: Apache-2.0
// The main window while a peer keeps it waiting: it says what it waits
// for, takes no command, and Esc ends the wait within a second; the next
// command works.
#include "capture.h"
#include "rawpeer.h"
#include "waiting.h"
#include "window.h"

#include <gtest/gtest.h>

#include <wx/menu.h>

#include <chrono>

using namespace zwltest;

namespace {

// What the window looked like while the operation ran.
struct Seen {
    bool waiting = false;
    wxString status;
    bool queryEnabled = true;
    bool menusEnabled = true;
    bool busyCursor = false;
};

}  // namespace

// A peer that accepts the connection and never answers the association
// request: Esc gives up, the command reports the cancel, and the window
// takes commands again. The exchange waits in slices of a twentieth of a
// second, so the program ends it well within a second of the Esc; what a
// busy machine adds on top is not the program's. The test tells the two
// apart by the path that ended the exchange (the cancel, not the
// association's own deadline) and by the time taken from the moment the
// window handled the Esc, which must stay far below that deadline.
TEST(WaitingWindow, EscEndsAHungExchangeWithinASecond) {
    MainWindow window;
    RawPeer hung("drain\n");
    ASSERT_TRUE(hung.listening());
    window.useWorklistPeer(hung.port());

    int queries = 0;
    window->Bind(wxEVT_BUTTON, [&](wxCommandEvent& event) {
        ++queries;
        event.Skip();
    }, ID_QUERY);
    Seen seen;
    std::chrono::steady_clock::time_point escaped{};
    // Runs inside the wait, the first time the window handles events.
    window->CallAfter([&] {
        seen.waiting = true;
        seen.status = window.status();
        seen.queryEnabled = window->FindWindow(ID_QUERY)->IsEnabled();
        seen.menusEnabled = window->GetMenuBar()->IsEnabledTop(0);
        seen.busyCursor = wxIsBusy();
        // A click on Query meanwhile is swallowed, not queued.
        wxCommandEvent again(wxEVT_BUTTON, ID_QUERY);
        window->FindWindow(ID_QUERY)->GetEventHandler()->ProcessEvent(again);
        wxKeyEvent esc(wxEVT_CHAR_HOOK);
        esc.m_keyCode = WXK_ESCAPE;
        window->GetEventHandler()->ProcessEvent(esc);
        escaped = std::chrono::steady_clock::now();
    });

    {
        StreamCapture cap;
        window.press(ID_QUERY);
        EXPECT_NE(cap.out().find("Query error\n"), std::string::npos) << cap.out();
    }
    ASSERT_NE(escaped, std::chrono::steady_clock::time_point{});
    const auto afterEsc = std::chrono::steady_clock::now() - escaped;
    RecordProperty("msAfterEsc", static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(afterEsc).count()));
    EXPECT_LT(afterEsc, std::chrono::milliseconds(window->networkLimits().timeouts.associateMs / 2));

    EXPECT_EQ(queries, 1);
    EXPECT_TRUE(seen.waiting);
    // The peer took the connection: its answer is what is awaited (for
    // however many seconds the wait had taken by then).
    EXPECT_TRUE(seen.status.StartsWith(wxString::Format(
        wxT("Connected to OFFIS at 127.0.0.1:%d, waiting for its answer to the association "
            "request ("),
        hung.port())))
        << seen.status;
    EXPECT_TRUE(seen.status.EndsWith(wxT(" s; Esc cancels)"))) << seen.status;
    EXPECT_FALSE(seen.queryEnabled);
    EXPECT_FALSE(seen.menusEnabled);
    EXPECT_TRUE(seen.busyCursor);
    // The cancel ended it, not a deadline.
    EXPECT_NE(window.status().Find(wxT("cancelled by the operator")), wxNOT_FOUND)
        << window.status();
    EXPECT_EQ(window.status().Find(wxT("within")), wxNOT_FOUND) << window.status();
    EXPECT_TRUE(window->FindWindow(ID_QUERY)->IsEnabled());
    EXPECT_TRUE(window->GetMenuBar()->IsEnabledTop(0));
    EXPECT_FALSE(wxIsBusy());

    auto sound = serve(window, {"--generate", "2"});
    StreamCapture cap;
    window.query();
    EXPECT_EQ(window->gridRP()->GetCellValue(1, 0), wxT("Patient, 2"));
}

// What is awaited, from whom, and for how long: the connection and the
// answer to the association request read differently.
TEST(WaitingWindow, StatusLineNamesWhatIsAwaited) {
    struct Case {
        wlscu::Awaiting waitingFor;
        bool connected;
        std::size_t responses;
        long elapsedMs;
        const char* text;
    };
    const Case cases[] = {
        {wlscu::Awaiting::Association, false, 0, 0,
         "Connecting to OFFIS at 127.0.0.1:11114, no answer from the host yet (0 s; Esc cancels)"},
        {wlscu::Awaiting::Association, true, 0, 12999,
         "Connected to OFFIS at 127.0.0.1:11114, waiting for its answer to the association "
         "request (12 s; Esc cancels)"},
        {wlscu::Awaiting::EchoResponse, true, 0, 1000,
         "Verifying OFFIS at 127.0.0.1:11114 (1 s; Esc cancels)"},
        {wlscu::Awaiting::FindResponse, true, 2314, 61000,
         "Querying OFFIS at 127.0.0.1:11114 \u2014 2,314 entries received (61 s; Esc cancels)"},
        {wlscu::Awaiting::FindResponse, true, 7, 0,
         "Querying OFFIS at 127.0.0.1:11114 \u2014 7 entries received (0 s; Esc cancels)"},
        {wlscu::Awaiting::FindResponse, true, 1234567, 0,
         "Querying OFFIS at 127.0.0.1:11114 \u2014 1,234,567 entries received (0 s; Esc cancels)"},
        {wlscu::Awaiting::FindCancel, true, 0, 0,
         "Cancelling the query at OFFIS at 127.0.0.1:11114 (0 s; Esc cancels)"},
        {wlscu::Awaiting::NCreateResponse, true, 0, 0,
         "Waiting for the N-CREATE response of OFFIS at 127.0.0.1:11114 (0 s; Esc cancels)"},
        {wlscu::Awaiting::NSetResponse, true, 0, 0,
         "Waiting for the N-SET response of OFFIS at 127.0.0.1:11114 (0 s; Esc cancels)"},
        {wlscu::Awaiting::NGetResponse, true, 0, 0,
         "Waiting for the N-GET response of OFFIS at 127.0.0.1:11114 (0 s; Esc cancels)"},
        {wlscu::Awaiting::Release, true, 0, 0,
         "Closing the association with OFFIS at 127.0.0.1:11114 (0 s; Esc cancels)"},
    };
    for (const Case& c : cases) {
        wlscu::WaitProgress progress{c.waitingFor, "OFFIS",      "127.0.0.1", 11114,
                                     c.responses,  c.elapsedMs, c.connected};
        EXPECT_EQ(waitingText(progress), wxString::FromUTF8(c.text));
    }
}
