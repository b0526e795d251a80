// Query: C-FIND on the worklist peer of the "WL SCP" page; the records go
// into the requested-procedure grid.
#include "AppDelegate.h"

#include "grids.h"
#include "outcome.h"
#include "peer.h"
#include "wlscu.h"
#include "queryidentifier.h"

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
        // The grids and the records behind them stay as they were: what
        // arrived before the failure is another, partial list, and a row
        // must never lead to a record it does not show.
        reportFailure(*this, std::cout, "Query error\n", cond, _("Query failed"));
        return;
    }

    m_records = WLSCU::queryResults;
    m_stepRowRecord.clear();
    clearMppsRows();
    worklistgrid::showQueryResults(*m_gridRP, *m_gridSPS, *m_gridMPPS, m_records);
    // A new result starts at its first row, wherever the last one was
    // scrolled to.
    for (wxGrid* grid : {m_gridRP, m_gridSPS, m_gridMPPS}) grid->Scroll(0, 0);
    const int records = static_cast<int>(m_records.size());
    showStatus(wxString::Format(wxPLURAL("Query: %d worklist entry received",
                                         "Query: %d worklist entries received", records),
                                records));
}
