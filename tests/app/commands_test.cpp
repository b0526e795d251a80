// SPDX-License-Identifier: Apache-2.0
// One command at a time in the real main window: a command, a Quit or a
// close that arrives while a command runs never runs inside it, and the
// window is never destroyed under a running handler.
#include "AppDelegate.h"
#include "capture.h"
#include "gui.h"
#include "mppsprovider.h"
#include "mppstable.h"
#include "peerlistener.h"
#include "window.h"
#include "worklist.h"

#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/statusbr.h>
#include <wx/timer.h>
#include <wx/weakref.h>

#include <functional>
#include <memory>

using namespace zwltest;

namespace {

// What is queued for the window while (or just before) a command runs.
enum class Queued { Quit, Close, Query };

const char* nameOf(Queued queued) {
    switch (queued) {
    case Queued::Quit: return "Quit";
    case Queued::Close: return "close";
    case Queued::Query: return "Query";
    }
    return "";
}

void queue(AppDelegate* window, Queued queued) {
    switch (queued) {
    case Queued::Quit:
        window->GetEventHandler()->QueueEvent(new wxCommandEvent(wxEVT_MENU, wxID_EXIT));
        return;
    case Queued::Close:
        // As the close box asks: a close that may be refused.
        window->CallAfter([window] { window->Close(); });
        return;
    case Queued::Query: {
        wxWindow* button = window->FindWindow(ID_QUERY);
        auto* click = new wxCommandEvent(wxEVT_BUTTON, ID_QUERY);
        click->SetEventObject(button);
        button->GetEventHandler()->QueueEvent(click);
        return;
    }
    }
}

void setPeer(wxTextCtrl* host, wxTextCtrl* port, int number) {
    host->SetValue(wxT("127.0.0.1"));
    port->SetValue(wxString::Format(wxT("%d"), number));
}

void selectWholeRow(wxGrid* grid, int row) {
    grid->SelectBlock(row, 0, row, grid->GetNumberCols() - 1);
    pumpEvents();
}

// A window of its own per case: the case may close it.
class Window {
public:
    Window() : m_window(openMainWindow()), m_alive(m_window) {}
    ~Window() {
        if (m_alive) closeWindow(m_window);
    }
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;
    AppDelegate* operator->() const { return m_window; }
    AppDelegate* get() const { return m_window; }
    bool alive() const { return m_alive.get() != nullptr; }
    wxString status() const { return m_window->GetStatusBar()->GetStatusText(0); }

    // Runs a command as its button or key hands it to the window, without
    // letting anything else run after it.
    void run(int id, wxEventType type = wxEVT_BUTTON) const {
        wxCommandEvent event(type, id);
        wxWindow* control = m_window->FindWindow(id);
        event.SetEventObject(control != nullptr ? control : m_window);
        (control != nullptr ? control : m_window)->GetEventHandler()->ProcessEvent(event);
    }

private:
    AppDelegate* m_window;
    wxWeakRef<AppDelegate> m_alive;
};

}  // namespace

// Verify once handed out the queued events before anything guarded it: a
// Quit or close destroyed the window under the handler, and a Query ran
// inside the verification.
TEST(CommandGuard, QueuedBeforeVerifyWaitsForItsEnd) {
    ScriptedPeer peer;
    ASSERT_TRUE(peer.start());
    for (const Queued queued : {Queued::Quit, Queued::Close, Queued::Query}) {
        SCOPED_TRACE(nameOf(queued));
        Window window;
        setPeer(window->textWlHost(), window->textWlPort(), peer.port());
        queue(window.get(), queued);
        window.run(ID_VERIFY);
        ASSERT_TRUE(window.alive());
        EXPECT_EQ(window.status(),
                  wxString::Format(wxT("Verify: OFFIS at 127.0.0.1:%d answered"), peer.port()));
        pumpEvents();
        wxTheApp->ProcessIdle();
        EXPECT_EQ(window.alive(), queued == Queued::Query);
        if (queued == Queued::Query) {
            // Refused while Verify ran, not carried out later.
            EXPECT_TRUE(window.status().StartsWith(wxT("Verify: ")));
            EXPECT_EQ(peer.output().find("C-FIND-RQ"), std::string::npos) << peer.output();
        }
    }
}

// Every command that waits for a peer, with a Quit, a close or another
// command arriving meanwhile: the command ends (a Quit or close gives its
// wait up), and then the window closes or stays as it was told.
TEST(CommandGuard, CommandsTimesWhatArrivesWhileTheyRun) {
    ScriptedPeer worklist;
    ASSERT_TRUE(worklist.start({"--generate", "1"}));
    PeerListener hung("127.0.0.1", 0);  // accepts and never answers
    struct Command {
        const char* name;
        int id;
        wxEventType type;
        const char* failure;  // how the status line begins when it gave up
    };
    const Command commands[] = {
        {"Verify", ID_VERIFY, wxEVT_BUTTON, "Verify: "},
        {"Query", ID_QUERY, wxEVT_BUTTON, "Query failed: "},
        {"F5", AppDelegate::ID_REPEAT_QUERY, wxEVT_MENU, "Query failed: "},
        {"Start", ID_START, wxEVT_BUTTON, "Start of step "},
        {"Complete", ID_COMPLETE, wxEVT_BUTTON, "Complete of step "},
        {"Abort", ID_ABORT, wxEVT_BUTTON, "Abort of step "},
    };
    // Started here, so that Complete and Abort have a step to end.
    MppsProvider provider;
    const FreshMppsTable freshTable;
    for (const Command& command : commands) {
        for (const Queued queued : {Queued::Quit, Queued::Close, Queued::Query}) {
            SCOPED_TRACE(testing::Message() << command.name << " + " << nameOf(queued));
            FreshMppsTable::forget();
            Window window;
            if (command.id == ID_START || command.id == ID_COMPLETE || command.id == ID_ABORT) {
                setPeer(window->textWlHost(), window->textWlPort(), worklist.port());
                window.run(ID_QUERY);
                pumpEvents();
                selectWholeRow(window->gridRP(), 0);
                selectWholeRow(window->gridSPS(), 0);
                selectWholeRow(window->gridMPPS(), 0);
                if (command.id != ID_START) {
                    window->textMppsAet()->SetValue(provider.aeTitle());
                    setPeer(window->textMppsHost(), window->textMppsPort(), provider.port());
                    {
                        StreamCapture quiet;
                        window.run(ID_START);
                    }
                    pumpEvents();
                    ASSERT_TRUE(window.status().StartsWith(wxT("Step "))) << window.status();
                    selectWholeRow(window->gridMPPS(), 0);
                }
                setPeer(window->textMppsHost(), window->textMppsPort(), hung.port());
            } else {
                setPeer(window->textWlHost(), window->textWlPort(), hung.port());
            }
            // Queued once the command waits for the peer (Verify hands out
            // events once before that, too).
            bool queuedWhileWaiting = false;
            wxTimer poll;
            poll.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
                if (!window->commandRunning() || !wxIsBusy()) return;
                poll.Stop();
                queuedWhileWaiting = true;
                queue(window.get(), queued);
                // Esc once the queued click has been handed out.
                if (queued == Queued::Query)
                    window->CallAfter([&] {
                        wxKeyEvent esc(wxEVT_CHAR_HOOK);
                        esc.m_keyCode = WXK_ESCAPE;
                        window->GetEventHandler()->ProcessEvent(esc);
                    });
            });
            poll.Start(10);
            StreamCapture capture;
            window.run(command.id, command.type);
            ASSERT_TRUE(window.alive());
            EXPECT_TRUE(queuedWhileWaiting);
            EXPECT_FALSE(window->commandRunning());
            EXPECT_TRUE(window.status().StartsWith(command.failure)) << window.status();
            EXPECT_NE(window.status().Find(wxT("cancelled by the operator")), wxNOT_FOUND)
                << window.status();
            pumpEvents();
            wxTheApp->ProcessIdle();
            EXPECT_EQ(window.alive(), queued == Queued::Query);
        }
    }
}

namespace {

// Ends each dialog with Cancel (No) once what was queued before it has run.
class CancelDialogs : public wxModalDialogHook {
public:
    CancelDialogs() { Register(); }
    ~CancelDialogs() override { Unregister(); }
    int shown = 0;

protected:
    int Enter(wxDialog* dialog) override {
        ++shown;
        // A message box is GTK's own dialog, answered as its No button does.
        if (dynamic_cast<wxMessageDialog*>(dialog) != nullptr)
            dialog->CallAfter([dialog] {
                gtk_dialog_response(GTK_DIALOG(dialog->GetHandle()), GTK_RESPONSE_NO);
            });
        else
            dialog->CallAfter([dialog] { dialog->EndModal(wxID_CANCEL); });
        return wxID_NONE;
    }
    void Exit(wxDialog*) override {}
};

}  // namespace

// The profile row's dialogs hand out events like any other: a Quit or
// close queued before one waits until it has ended.
TEST(CommandGuard, QueuedBeforeAProfileDialogWaitsForItsEnd) {
    for (const int id : {ID_PROFILE_SAVE, ID_PROFILE_RENAME, ID_PROFILE_DELETE}) {
        for (const Queued queued : {Queued::Quit, Queued::Close}) {
            SCOPED_TRACE(std::to_string(id) + " " + nameOf(queued));
            Window window;
            CancelDialogs dialogs;
            queue(window.get(), queued);
            window.run(id);
            EXPECT_EQ(dialogs.shown, 1);
            ASSERT_TRUE(window.alive());
            pumpEvents();
            wxTheApp->ProcessIdle();
            EXPECT_FALSE(window.alive());
        }
    }
}
