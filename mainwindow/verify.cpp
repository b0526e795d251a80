// SPDX-License-Identifier: Apache-2.0
// Verify: C-ECHO to the peer of the notebook page showing; the page's
// colour tells the outcome.
#include "AppDelegate.h"

#include "exchange.h"
#include "outcome.h"
#include "peer.h"
#include "wlscu.h"

#include <wx/app.h>
#include <wx/busyinfo.h>
#include <wx/utils.h>

#include <iostream>

void AppDelegate::OnVerify(wxCommandEvent&) {
    const CommandGuard::Scope guarded = m_commandGuard.enter();
    if (!guarded) return;
    const int pageIndex = m_notebook->GetSelection();
    const bool worklistPeer = pageIndex == 0;
    wxTextCtrl* const aet = worklistPeer ? m_textWlAet : m_textMppsAet;
    wxTextCtrl* const host = worklistPeer ? m_textWlHost : m_textMppsHost;
    wxTextCtrl* const port = worklistPeer ? m_textWlPort : m_textMppsPort;
    if (refuseWithoutPort(*this, port)) return;

    // The window takes no command meanwhile (see waiting.h), but hears Esc.
    wxBusyInfo busy(_("Please wait, verifying server..."), this);
    wxTheApp->Yield();

    const PeerParams peer = peerFromFields(aet, host, port, m_textScuAet);
    wlscu::AssociationParameters parameters;
    if (!commandParameters(*this, worklistPeer ? PeerRole::Worklist : PeerRole::Mpps, peer,
                           m_networkLimits, parameters))
        return;
    const OFCondition cond = wlscu::verify(parameters);

    wxWindow* page = m_notebook->GetPage(pageIndex);
    if (cond.bad()) {
        page->SetBackgroundColour(wxColour(127, 64, 64, wxALPHA_OPAQUE));
        reportFailure(*this, std::cerr, "Verify error\n", cond,
                      wxString::Format(_("Verify: %s at %s:%d did not answer"),
                                       aet->GetValue(), host->GetValue(), peer.port));
    } else {
        rememberPeer(worklistPeer ? PeerRole::Worklist : PeerRole::Mpps, peer);
        page->SetBackgroundColour(wxColour(64, 127, 64, wxALPHA_OPAQUE));
        showStatus(wxString::Format(_("Verify: %s at %s:%d answered"), aet->GetValue(),
                                    host->GetValue(), peer.port) +
                   overTls(parameters));
    }
    page->Refresh(true);
}
