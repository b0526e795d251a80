// Query: C-FIND on the worklist peer of the "WL SCP" page; the records go
// into the requested-procedure grid.
#include "AppDelegate.h"

#include "grids.h"
#include "outcome.h"
#include "peer.h"
#include "wlscu.h"
#include "queryidentifier.h"

#include <wx/datectrl.h>
#include <wx/intl.h>
#include <wx/timectrl.h>

#include <iostream>
#include <numeric>

StartFilter AppDelegate::startFilter() const {
    StartFilter filter;
    filter.exactDate = dicomDate(m_dateExact->GetValue());
    filter.fromDate = dicomDate(m_dateFrom->GetValue());
    filter.toDate = dicomDate(m_dateTo->GetValue());
    filter.time = dicomTime(m_timeExact->GetValue());
    filter.beforeTime = m_checkBeforeTime->GetValue();
    filter.afterTime = m_checkAfterTime->GetValue();
    return filter;
}

DcmSequenceOfItems* AppDelegate::getSequence_0040_0100_sps() {
    return scheduledStepQuerySequence(m_textModality->GetValue(), m_textStation->GetValue(),
                                      startFilter());
}

void AppDelegate::OnQuery(wxCommandEvent&) {
    if (refuseWithoutPort(*this, m_textWlPort)) return;
    const std::unique_ptr<DcmDataset> identifier =
        worklistQueryIdentifier(getSequence_0040_0100_sps());
    runQuery(*identifier,
             peerFromFields(m_textWlAet, m_textWlHost, m_textWlPort, m_textScuAet));
}

void AppDelegate::OnRepeatQuery(wxCommandEvent& event) {
    if (!m_lastQuery) {
        OnQuery(event);
        return;
    }
    // runQuery replaces what it repeats.
    const DcmDataset identifier(*m_lastQuery);
    const PeerParams peer = m_lastQueryPeer;
    runQuery(identifier, peer);
}

void AppDelegate::OnToday(wxCommandEvent&) { m_dateExact->SetValue(wxDateTime::Today()); }

void AppDelegate::runQuery(const DcmDataset& query, const PeerParams& peer) {
    m_lastQuery = std::make_unique<DcmDataset>(query);
    m_lastQueryPeer = peer;
    DcmDataset identifier(query);
    const OFCondition cond =
        WLSCU::query(&identifier, peer.callingAETitle.c_str(),
                     peer.calledAETitle.c_str(), peer.host.c_str(), peer.port);
    if (cond.bad()) {
        // The grids and the records behind them stay as they were: what
        // arrived before the failure is another, partial list, and a row
        // must never lead to a record it does not show.
        reportFailure(*this, std::cout, "Query error\n", cond, _("Query failed"));
        return;
    }

    rememberPeer(PeerRole::Worklist, peer);
    m_records = WLSCU::queryResults;
    m_rpRowRecord.resize(m_records.size());
    std::iota(m_rpRowRecord.begin(), m_rpRowRecord.end(), 0);
    m_stepRowRecord.clear();
    clearMppsRows();
    worklistgrid::showQueryResults(*m_gridRP, *m_gridSPS, *m_gridMPPS, m_records);
    // A list the operator sorted stays sorted when it is fetched again.
    applySort(*m_gridRP);
    // A new result starts at its first row, wherever the last one was
    // scrolled to.
    for (wxGrid* grid : {m_gridRP, m_gridSPS, m_gridMPPS}) grid->Scroll(0, 0);
    const int records = static_cast<int>(m_records.size());
    showStatus(wxString::Format(wxPLURAL("Query: %d worklist entry received",
                                         "Query: %d worklist entries received", records),
                                records));
}
