// SPDX-License-Identifier: Apache-2.0
// Verify: C-ECHO to the peer of the notebook page showing; a text beside
// the button tells the outcome until a field of the page changes.
#include "AppDelegate.h"

#include "client.h"
#include "outcome.h"
#include "peer.h"
#include "wlscu.h"

#include <wx/app.h>
#include <wx/busyinfo.h>
#include <wx/utils.h>

#include <iostream>

// Reads the notebook page once and lets it decide the fields, the peer role and the result label,
// so all three belong to the same peer. The outcome goes to the status bar and, through
// showVerifyResult, to the label; clearVerifyResult takes text and colours back.
void AppDelegate::OnVerify(wxCommandEvent&) {
    const CommandGuard::Scope guarded = m_commandGuard.enter();
    // The scope object lives until the method returns, so it also covers the events handled by the
    // Yield below.
    if (!guarded) return;
    const int pageIndex = m_notebook->GetSelection();
    // Page 0 is the worklist peer; any other index is treated as the MPPS peer.
    const bool worklistPeer = pageIndex == 0;
    wxTextCtrl* const aet = worklistPeer ? m_textWlAet : m_textMppsAet;
    wxTextCtrl* const host = worklistPeer ? m_textWlHost : m_textMppsHost;
    wxTextCtrl* const port = worklistPeer ? m_textWlPort : m_textMppsPort;
    if (refuseWithoutPort(*this, port)) return;

    // The window takes no command meanwhile (see waiting.h), but hears Esc.
    wxBusyInfo busy(_("Please wait, verifying server..."), this);
    // Handles pending events, so that the busy window can be painted before the exchange starts.
    wxTheApp->Yield();

    const PeerParams peer = peerFromFields(aet, host, port, m_textScuAet);
    wlscu::AssociationParameters parameters;
    if (!commandParameters(*this, worklistPeer ? PeerRole::Worklist : PeerRole::Mpps, peer,
                           m_networkLimits, parameters))
        return;
    wlscu::ExchangeReport report;
    const OFCondition cond = wlscu::verify(parameters, &report);

    if (cond.bad()) {
        reportFailure(*this, std::cerr, "Verify error\n", cond, _("Verify"), peer, &report);
    } else {
        // Only a peer that answered is remembered.
        rememberPeer(worklistPeer ? PeerRole::Worklist : PeerRole::Mpps, peer);
        showStatus(_("Verify: ") + peerText(peer) + _(" answered") + overTls(parameters));
    }
    // Runs after success and failure alike, while the early returns above leave the label as it
    // was.
    showVerifyResult(worklistPeer ? m_labelWlResult : m_labelMppsResult, peerAnswer(cond));
}

void AppDelegate::showVerifyResult(wxStaticText* label, PeerAnswer answer) {
    const VerifyResultLook look = verifyResultLook(answer);
    label->SetLabel(look.text);
    label->SetForegroundColour(look.foreground);
    label->SetBackgroundColour(look.background);
    label->Refresh();
}

void AppDelegate::clearVerifyResult(wxStaticText* label) {
    // An empty label counts as already cleared, which saves the repaint.
    if (label->GetLabel().empty()) return;
    label->SetLabel(wxString());
    // The null colour drops the label's own colour, so the default one applies again.
    label->SetForegroundColour(wxNullColour);
    label->SetBackgroundColour(wxNullColour);
    label->Refresh();
}
