// Query: C-FIND on the worklist peer of the "WL SCP" page; the records go
// into the requested-procedure grid.
#include "AppDelegate.h"

#include "grids.h"
#include "outcome.h"
#include "peer.h"
#include "wlscu.h"
#include "queryidentifier.h"

#include "dcmtk/dcmnet/dimse.h"

#include <wx/intl.h>

#include <iostream>

DcmSequenceOfItems* AppDelegate::getSequence_0040_0100_sps() {
    return scheduledStepQuerySequence(m_textModality->GetValue(), m_textStation->GetValue());
}

void AppDelegate::OnQuery(wxCommandEvent&) {
    const std::unique_ptr<DcmDataset> identifier =
        worklistQueryIdentifier(getSequence_0040_0100_sps());
    const PeerParams peer = peerFromFields(m_textWlAet, m_textWlHost, m_textWlPort, m_textScuAet);
    const OFCondition cond =
        WLSCU::query(identifier.get(), peer.callingAETitle.c_str(),
                     peer.calledAETitle.c_str(), peer.host.c_str(), peer.port);
    if (cond.bad()) {
        std::cout << "Query error\n";
        DimseCondition::dump(cond);
        // The grids keep the previous result; only this line says it is stale.
        showStatus(wxString::Format(_("Query failed: %s"), conditionText(cond)));
        return;
    }

    worklistgrid::showQueryResults(*m_gridRP, *m_gridSPS, *m_gridMPPS, WLSCU::queryResults);
    const int records = static_cast<int>(WLSCU::queryResults.size());
    showStatus(wxString::Format(wxPLURAL("Query: %d worklist entry received",
                                         "Query: %d worklist entries received", records),
                                records));
}
