// SPDX-License-Identifier: Apache-2.0
// The main window while a network operation runs: it repaints, shows a
// busy cursor and a status line naming what it waits for, takes no command
// and no close, and Esc gives up. The network client calls the window
// through its waiting hook; the command that started the operation still
// returns only after it has ended.
#pragma once

#include "wlscu.h"

#include <wx/event.h>
#include <wx/eventfilter.h>
#include <wx/string.h>

#include <chrono>
#include <optional>
#include <vector>

class wxFrame;
class wxWindow;

class ExchangeWatch : public wxEventFilter {
public:
    // Installs the waiting hook for frame; commands are the controls that
    // start commands (disabled while an operation runs).
    ExchangeWatch(wxFrame& frame, std::vector<wxWindow*> commands);
    ~ExchangeWatch() override;
    ExchangeWatch(const ExchangeWatch&) = delete;
    ExchangeWatch& operator=(const ExchangeWatch&) = delete;

    bool waiting() const { return m_waiting; }
    // True while the watch itself writes its passing text into the status
    // bar.
    bool showingProgress() const { return m_showingProgress; }
    // Gives up the running operation, as Esc does.
    void cancel() { m_cancel = true; }
    // The command that ran the operation has returned and written its
    // outcome.
    void commandEnded() {
        if (m_waiting && !m_inHook) end();
    }

    // Swallows the operator's input while an operation runs; Esc asks it
    // to end.
    int FilterEvent(wxEvent& event) override;

    // What the client's hook calls while an operation of this window runs.
    wlscu::WaitDecision onWait(const wlscu::WaitProgress& progress);

private:
    void begin();
    void end();
    void OnIdle(wxIdleEvent& event);
    void OnClose(wxCloseEvent& event);

    wxFrame& m_frame;
    std::vector<wxWindow*> m_commands;
    std::vector<wxWindow*> m_disabled;
    std::vector<size_t> m_disabledMenus;
    wxWindow* m_focusBefore = nullptr;  // the button that had the focus
    wxWindow* m_focusHolder = nullptr;  // where the focus went meanwhile
    bool m_waiting = false;
    bool m_showingProgress = false;
    bool m_inHook = false;
    bool m_cancel = false;
    std::chrono::steady_clock::time_point m_lastStatus;
    std::optional<wlscu::Awaiting> m_shownWaitingFor;  // none since the start
};

// The status line for an operation's progress: what is awaited and the
// seconds since the operation started, for example "Querying OFFIS at
// 127.0.0.1:11114 — 2,314 entries received (12 s; Esc cancels)".
wxString waitingText(const wlscu::WaitProgress& progress);
