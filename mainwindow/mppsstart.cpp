// SPDX-License-Identifier: Apache-2.0
// Start: N-CREATE of a performed procedure step IN PROGRESS for the step
// of the selected MPPS row.
#include "AppDelegate.h"

#include "auditevents.h"
#include "dimsestatus.h"
#include "mppsdata.h"
#include "outcome.h"
#include "exchange.h"
#include "logdetail.h"
#include "nrequest.h"
#include "peer.h"
#include "steptexts.h"
#include "wlscu.h"

#include <wx/intl.h>
#include <wx/statusbr.h>

#include <iostream>
#include <memory>

// Carries one Start from the selected row to the status bar. The guard, the selection, the port
// check and beginStep can each end it before anything is sent. createStep then sends the N-CREATE
// with the UID that beginStep put in the request, and finishStep hands the result to the workflow,
// which decides the answer. Audit, messages and the remembered peer all depend on that answer, so
// they come after finishStep.
void AppDelegate::OnStart(wxCommandEvent&) {
    const CommandGuard::Scope guarded = m_commandGuard.enter();
    if (!guarded) return;
    int index = 0;
    if (!selectedStep(mpps::StepCommand::Start, index)) return;
    // A copy: the displayed list may be replaced while the exchange runs.
    const WLSCU::rpResults record = m_worklist.record(index);
    if (refuseWithoutPort(*this, m_textMppsPort)) return;
    StepRequest request;
    if (!beginStep(mpps::StepCommand::Start, subjectOf(record), request)) return;
    const wxString spsId = mpps::stepTexts(record).spsId;

    // The sequence is handed over in a unique_ptr, so nCreateAttributes takes ownership of it. The
    // finished dataset stays owned here and is only lent to createStep through get().
    const std::unique_ptr<DcmDataset> attributes = mpps::nCreateAttributes(
        record, toLocal8(m_textScuAet->GetValue()), mpps::now(),
        mpps::newPerformedProcedureStepId(), std::unique_ptr<DcmSequenceOfItems>(getSequence_0040_0270_ssa(index)));

    // Set before the exchange and read again after it, so the outcome carries whatever UID the
    // member holds once createStep has returned.
    m_sopInstanceUid = request.request.sent.sopInstanceUid.c_str();
    const PeerParams peer =
        peerFromFields(m_textMppsAet, m_textMppsHost, m_textMppsPort, m_textScuAet);
    wlscu::AssociationParameters parameters;
    if (!commandParameters(*this, PeerRole::Mpps, peer, m_networkLimits, parameters)) return;
    wlscu::ExchangeReport report;
    wlscu::NResponse response;
    OFCondition cond = wlscu::createStep(attributes.get(), parameters, m_sopInstanceUid,
                                         &report, &response);
    // Sent, answered and status are kept apart because a request that went out without an answer
    // (sent true, answered false) is a different case from one that never left.
    mpps::RequestOutcome outcome;
    outcome.sent = report.requestSent;
    outcome.answered = response.received;
    outcome.status = response.status;
    // With an unusable UID in the response, the outcome's UID stays empty instead of passing on a
    // value that cannot address the instance.
    if (!response.unusableUid) outcome.sopInstanceUid = m_sopInstanceUid.c_str();
    mpps::Finish finished;
    const wxString unsaved = finishStep(request, outcome, finished);
    const mpps::Answer answer = finished.answer;
    // What reached the provider is audited, whatever came back.
    if (outcome.sent)
        auditStepStarted(peer, auditStep(request.request.key, finished.after.sopInstanceUid.empty()
                                                                  ? request.request.sent
                                                                  : finished.after),
                         answer == mpps::Answer::Done || answer == mpps::Answer::AlreadyStarted
                             ? audit::Outcome::Success
                             : audit::Outcome::MinorFailure);
    // Without a UID nobody could ever address the instance again; but the
    // provider may hold it.
    if (finished.noUid) cond = windowFailure("the MPPS provider returned no SOP Instance UID");
    // Taken from the state the workflow settled on, so the message names the same UID that
    // finishStep put in the grid.
    const wxString uid = fromLocal8(finished.after.sopInstanceUid);
    switch (answer) {
    case mpps::Answer::Done:
    case mpps::Answer::AlreadyStarted: break;
    case mpps::Answer::Uncertain:
        reportFailure(*this, std::cout, "Create MPPS error\n", cond,
                      wxString::Format(_("Start of step %s uncertain"), spsId), peer);
        // reportFailure has just replaced the status text, so the journal note is added by reading
        // that text back. Set before the report, it would be overwritten.
        SetStatusText(GetStatusBar()->GetStatusText() + unsaved);
        return;
    default:
        reportFailure(*this, std::cout, "Create MPPS error\n", cond,
                      wxString::Format(_("Start of step %s failed"), spsId), peer);
        SetStatusText(GetStatusBar()->GetStatusText() + unsaved);
        return;
    }
    // A step can be Done although cond is not good, when only the release after the answer failed.
    // The note is empty for other conditions.
    const wxString releaseNote = noteFailedRelease(cond);
    rememberPeer(PeerRole::Mpps, peer);
    {
        // A trace line of the program's past: kept, but only at the debug level.
        const wlscu::ConsoleDetail detail;
        std::clog << "Line: " << 886 << "found" << '\n';
    }
    if (answer == mpps::Answer::AlreadyStarted)
        showStatus(wxString::Format(_("Step %s in progress: the MPPS provider already holds "
                                      "MPPS %s"),
                                    spsId, uid) +
                   unsaved);
    else
        showStatus(wxString::Format(_("Step %s in progress: MPPS %s"), spsId, uid) +
                   overTls(parameters) + releaseNote + unsaved);
}
