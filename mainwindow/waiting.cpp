// SPDX-License-Identifier: Apache-2.0
#include "waiting.h"

#include <wx/app.h>
#include <wx/frame.h>
#include <wx/intl.h>
#include <wx/menu.h>
#include <wx/utils.h>

#include <algorithm>

namespace {

// The status line changes at most this often, however fast responses come.
constexpr std::chrono::milliseconds kStatusInterval(250);

// 2314 as "2,314".
wxString withThousands(std::size_t number) {
    wxString digits = wxString::Format(wxT("%zu"), number);
    for (int at = static_cast<int>(digits.length()) - 3; at > 0; at -= 3)
        digits.insert(static_cast<size_t>(at), wxT(","));
    return digits;
}

// The windows that watch operations, newest last. The client has one hook
// for the process; it serves the newest window (in practice the only one).
std::vector<ExchangeWatch*>& liveWatches() {
    static std::vector<ExchangeWatch*> watches;
    return watches;
}

}  // namespace

wxString waitingText(const wlscu::WaitProgress& progress) {
    const wxString peer = wxString::Format(
        wxT("%s at %s:%d"), wxString::FromUTF8(progress.calledAETitle.c_str()),
        wxString::FromUTF8(progress.peerHost.c_str()), progress.peerPort);
    using wlscu::Awaiting;
    wxString text;
    switch (progress.waitingFor) {
    case Awaiting::Association:
        // Two waits with different causes: a host that does not take the
        // connection, and a DICOM application that does not answer.
        text = progress.connected
                   ? wxString::Format(_("Connected to %s, waiting for its answer to the "
                                        "association request"),
                                      peer)
                   : wxString::Format(_("Connecting to %s, no answer from the host yet"), peer);
        break;
    case Awaiting::EchoResponse:
        text = wxString::Format(_("Verifying %s"), peer);
        break;
    case Awaiting::FindResponse:
        text = wxString::Format(_(wxT("Querying %s \u2014 %s entries received")), peer,
                                withThousands(progress.responses));
        break;
    case Awaiting::FindCancel:
        text = wxString::Format(_("Cancelling the query at %s"), peer);
        break;
    case Awaiting::Release:
        text = wxString::Format(_("Closing the association with %s"), peer);
        break;
    case Awaiting::NCreateResponse:
    case Awaiting::NSetResponse:
    case Awaiting::NGetResponse:
        text = wxString::Format(_("Waiting for the %s of %s"),
                                wxString::FromUTF8(wlscu::awaitingName(progress.waitingFor)),
                                peer);
        break;
    }
    return text + wxString::Format(_(" (%ld s; Esc cancels)"),
                                   std::max(0L, progress.elapsedMs) / 1000);
}

ExchangeWatch::ExchangeWatch(wxFrame& frame, std::vector<wxWindow*> commands)
    : m_frame(frame), m_commands(std::move(commands)) {
    if (liveWatches().empty())
        wlscu::setWaitHook([](const wlscu::WaitProgress& progress) {
            return liveWatches().back()->onWait(progress);
        });
    liveWatches().push_back(this);
    m_frame.Bind(wxEVT_IDLE, &ExchangeWatch::OnIdle, this);
    m_frame.Bind(wxEVT_CLOSE_WINDOW, &ExchangeWatch::OnClose, this);
}

ExchangeWatch::~ExchangeWatch() {
    if (m_waiting) end();
    auto& watches = liveWatches();
    watches.erase(std::remove(watches.begin(), watches.end(), this), watches.end());
    if (watches.empty()) wlscu::setWaitHook(wlscu::WaitHook());
    m_frame.Unbind(wxEVT_IDLE, &ExchangeWatch::OnIdle, this);
    m_frame.Unbind(wxEVT_CLOSE_WINDOW, &ExchangeWatch::OnClose, this);
}

wlscu::WaitDecision ExchangeWatch::onWait(const wlscu::WaitProgress& progress) {
    if (!m_waiting) begin();
    const auto now = std::chrono::steady_clock::now();
    if (!m_shownWaitingFor || progress.waitingFor != *m_shownWaitingFor ||
        now - m_lastStatus >= kStatusInterval) {
        m_showingProgress = true;
        m_frame.SetStatusText(waitingText(progress), 0);
        m_showingProgress = false;
        m_shownWaitingFor = progress.waitingFor;
        m_lastStatus = now;
    }
    // Paint what changed and read the operator's keys; every other input
    // is swallowed by the filter meanwhile.
    m_inHook = true;
    wxTheApp->Yield(true);
    m_inHook = false;
    return m_cancel ? wlscu::WaitDecision::Cancel : wlscu::WaitDecision::Continue;
}

void ExchangeWatch::begin() {
    m_waiting = true;
    m_cancel = false;
    m_shownWaitingFor.reset();
    wxWindow* const focus = wxWindow::FindFocus();
    for (wxWindow* command : m_commands) {
        if (!command->IsEnabled()) continue;
        command->Disable();
        m_disabled.push_back(command);
    }
    // A disabled button keeps the focus but hears no key, and Esc would
    // go nowhere. The frame itself cannot hold it: the toolkit passes it on
    // to a child, or keeps it where no key arrives. So the control before
    // the button that stays enabled (the fields or the table it acts on)
    // holds it meanwhile.
    if (std::find(m_commands.begin(), m_commands.end(), focus) != m_commands.end()) {
        m_focusBefore = focus;
        if (!focus->Navigate(wxNavigationKeyEvent::IsBackward)) m_frame.SetFocus();
        m_focusHolder = wxWindow::FindFocus();
    }
    if (wxMenuBar* bar = m_frame.GetMenuBar()) {
        for (size_t menu = 0; menu < bar->GetMenuCount(); ++menu) {
            if (!bar->IsEnabledTop(menu)) continue;
            bar->EnableTop(menu, false);
            m_disabledMenus.push_back(menu);
        }
    }
    wxBeginBusyCursor();
    wxEvtHandler::AddFilter(this);
}

// The operation has returned and its command has written its outcome.
void ExchangeWatch::end() {
    wxEvtHandler::RemoveFilter(this);
    wxEndBusyCursor();
    for (wxWindow* command : m_disabled) command->Enable();
    m_disabled.clear();
    if (wxMenuBar* bar = m_frame.GetMenuBar())
        for (size_t menu : m_disabledMenus) bar->EnableTop(menu, true);
    m_disabledMenus.clear();
    if (m_focusBefore != nullptr && m_focusBefore->IsEnabled() &&
        wxWindow::FindFocus() == m_focusHolder)
        m_focusBefore->SetFocus();
    m_focusBefore = nullptr;
    m_focusHolder = nullptr;
    m_waiting = false;
}

// The first idle time outside the hook comes once the command that ran the
// operation has returned: the hook is called only while the operation runs,
// and nothing else handles events meanwhile.
void ExchangeWatch::OnIdle(wxIdleEvent& event) {
    event.Skip();
    if (m_waiting && !m_inHook) end();
}

// Closing the window while an operation runs gives the operation up; the
// window stays, so that the command can say how it ended.
void ExchangeWatch::OnClose(wxCloseEvent& event) {
    if (m_waiting && event.CanVeto()) {
        m_cancel = true;
        event.Veto();
        return;
    }
    event.Skip();
}

int ExchangeWatch::FilterEvent(wxEvent& event) {
    if (!m_waiting) return Event_Skip;
    const wxEventType type = event.GetEventType();
    if (type == wxEVT_CHAR_HOOK || type == wxEVT_KEY_DOWN) {
        if (static_cast<wxKeyEvent&>(event).GetKeyCode() == WXK_ESCAPE) m_cancel = true;
        return Event_Processed;
    }
    // Quit is let through: the window defers it until the command has
    // ended, and gives the operation up meanwhile.
    if (type == wxEVT_MENU && event.GetId() == wxID_EXIT) return Event_Skip;
    if (event.GetEventCategory() == wxEVT_CATEGORY_USER_INPUT) return Event_Processed;
    return Event_Skip;
}
