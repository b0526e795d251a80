// SPDX-License-Identifier: Apache-2.0
// Query: C-FIND on the worklist peer of the "WL SCP" page; the records go
// into the requested-procedure grid.
#include "AppDelegate.h"

#include "auditevents.h"
#include "client.h"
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

PatientFilter AppDelegate::patientFilter() const {
    return PatientFilter{m_textPatientName->GetValue(), m_textPatientId->GetValue(),
                         m_textAccessionNumber->GetValue()};
}

DcmSequenceOfItems* AppDelegate::getSequence_0040_0100_sps() {
    return scheduledStepQuerySequence(m_textModality->GetValue(), m_textStation->GetValue(),
                                      startFilter());
}

void AppDelegate::OnQuery(wxCommandEvent&) {
    const CommandGuard::Scope guarded = m_commandGuard.enter();
    if (guarded) queryWithFields();
}

// F5 once sent the last identifier again, while the window showed other
// filters whose results it then seemed to show; what is on screen is what
// is asked.
void AppDelegate::OnRepeatQuery(wxCommandEvent& event) { OnQuery(event); }

void AppDelegate::OnToday(wxCommandEvent&) {
    const CommandGuard::Scope guarded = m_commandGuard.enter();
    if (guarded) m_dateExact->SetValue(wxDateTime::Today());
}

void AppDelegate::queryWithFields() {
    if (refuseWithoutPort(*this, m_textWlPort)) return;
    const std::unique_ptr<DcmDataset> identifier =
        worklistQueryIdentifier(getSequence_0040_0100_sps(), patientFilter());
    runQuery(*identifier,
             peerFromFields(m_textWlAet, m_textWlHost, m_textWlPort, m_textScuAet));
}

void AppDelegate::runQuery(DcmDataset& identifier, const PeerParams& peer) {
    wlscu::AssociationParameters parameters;
    if (!commandParameters(*this, PeerRole::Worklist, peer, m_networkLimits, parameters)) return;
    wlscu::QueryResult result = wlscu::queryWorklist(&identifier, parameters);
    const OFCondition& cond = result.condition;
    auditQuery(peer, identifier, cond);
    if (cond.bad()) {
        // The grids and the records behind them stay as they were: what
        // arrived before the failure is another, partial list, and a row
        // must never lead to a record it does not show.
        reportFailure(*this, std::cout, "Query error\n", cond, _("Query failed"), peer,
                      &result.report);
        showEarlierResults(true);
        return;
    }

    rememberPeer(PeerRole::Worklist, peer);
    // A list the operator sorted stays sorted when it is fetched again:
    // the model keeps the order.
    m_worklist.takeRecords(result.records);
    worklistgrid::showQueryResults(*m_gridRP, *m_gridSPS, *m_gridMPPS, m_worklist.records(),
                                   m_worklist.worklistRows());
    writeMppsRows();
    // A new result starts at its first row, wherever the last one was
    // scrolled to.
    for (wxGrid* grid : {m_gridRP, m_gridSPS, m_gridMPPS}) grid->Scroll(0, 0);
    m_resultsTime = wxDateTime::Now();
    showEarlierResults(false);
    enterResults();
    const int records = static_cast<int>(m_worklist.records().size());
    showStatus(wxString::Format(wxPLURAL("Query: %d worklist entry received",
                                         "Query: %d worklist entries received", records),
                                records) +
               overTls(parameters));
}
