// SPDX-License-Identifier: Apache-2.0
// Complete and Abort: N-SET that ends the performed procedure step of the
// selected MPPS row, or of a step of the journal ("Performed Steps").
#include "AppDelegate.h"

#include "auditevents.h"
#include "dimsestatus.h"
#include "mppsdata.h"
#include "outcome.h"
#include "exchange.h"
#include "nrequest.h"
#include "peer.h"
#include "steptexts.h"
#include "wlscu.h"

#include <wx/intl.h>
#include <wx/statusbr.h>
#include <wx/translation.h>

#include <iostream>
#include <memory>

void AppDelegate::OnComplete(wxCommandEvent&) { updateMPPS(true); }

void AppDelegate::OnAbort(wxCommandEvent&) { updateMPPS(false); }

// Ends the step selected in the window. The guard is entered here and stays held through
// sendEnding, which enters none itself, so a new caller of sendEnding has to hold it too.
void AppDelegate::updateMPPS(bool completed) {
    const CommandGuard::Scope guarded = m_commandGuard.enter();
    if (!guarded) return;
    const mpps::StepCommand command =
        completed ? mpps::StepCommand::Complete : mpps::StepCommand::Abort;
    // Filled in by selectedStep and used only when that returns true.
    int index = 0;
    if (!selectedStep(command, index)) return;
    // A copy: the displayed list may be replaced while the exchange runs.
    const WLSCU::rpResults record = m_worklist.record(index);
    sendEnding(command, subjectOf(record));
}

void AppDelegate::endJournalStep(mpps::StepCommand command, const mpps::StepKey& key) {
    const CommandGuard::Scope guarded = m_commandGuard.enter();
    // Start must be turned away here: sendEnding takes every command other than Complete for an
    // abort.
    if (!guarded || command == mpps::StepCommand::Start) return;
    // The step is looked up by its key, not by a row. If the table has no such entry, nothing is
    // sent, and the message gets empty texts because nothing is known of the step.
    const mpps::InstanceTable& steps = readJournal();
    const auto found = steps.find(key);
    if (found == steps.end()) {
        showStatus(refusalWords(mpps::Refusal::NotInJournal, command, mpps::StepTexts{},
                                mpps::StepInstance{}, std::string()));
        return;
    }
    // The texts come from the table's entry and the last member is null, as there is no worklist
    // record behind a journal step.
    sendEnding(command, StepSubject{key, mpps::stepTexts(key, found->second), nullptr});
}

// Both ways of ending a step meet here. The checks that can refuse come before the exchange, and
// finishStep comes before the audit and the messages because both depend on the answer it settles.
void AppDelegate::sendEnding(mpps::StepCommand command, const StepSubject& subject) {
    const bool completed = command == mpps::StepCommand::Complete;
    if (refuseWithoutPort(*this, m_textMppsPort)) return;
    StepRequest request;
    if (!beginStep(command, subject, request)) return;
    const wxString spsId = subject.texts.spsId;
    // Only a started step gets here, and it always has its UID.
    const std::string uid = request.request.sent.sopInstanceUid;

    // The series UID is the one held with the started step, not a new one. The new sequence passes
    // straight into a unique_ptr and on to nSetModifications, so it has an owner throughout.
    const std::unique_ptr<DcmDataset> modifications = mpps::nSetModifications(
        completed, mpps::now(),
        std::unique_ptr<DcmSequenceOfItems>(
            getSequence_0040_0340_ps(request.request.sent.seriesInstanceUid)));

    const PeerParams peer =
        peerFromFields(m_textMppsAet, m_textMppsHost, m_textMppsPort, m_textScuAet);
    wlscu::AssociationParameters parameters;
    if (!commandParameters(*this, PeerRole::Mpps, peer, m_networkLimits, parameters)) return;
    DcmDataset* returned = nullptr;
    wlscu::ExchangeReport report;
    wlscu::NResponse response;
    const OFCondition cond = wlscu::updateStep(modifications.get(), parameters, uid.c_str(),
                                               returned, &report, &response);
    // Takes ownership at once, so the returned dataset is freed on every way out below.
    const std::unique_ptr<DcmDataset> unused(returned);  // nothing in it is shown
    mpps::RequestOutcome outcome;
    // Sent, answered and status are handed on separately: a request that went out but got no
    // response may still have been carried out by the provider, which is not the same as a
    // refusal.
    outcome.sent = report.requestSent;
    outcome.answered = response.received;
    outcome.status = response.status;
    mpps::Finish finished;
    const wxString unsaved = finishStep(request, outcome, finished);
    const mpps::Answer answer = finished.answer;
    const mpps::StepInstance& after = finished.after;
    // Only a request that left is audited. Everything but Done counts as a minor failure, the
    // uncertain ending included.
    if (outcome.sent) {
        const audit::Step step = auditStep(request.request.key, request.request.sent);
        const audit::Outcome result =
            answer == mpps::Answer::Done ? audit::Outcome::Success : audit::Outcome::MinorFailure;
        if (completed)
            auditStepCompleted(peer, step, result);
        else
            auditStepAborted(peer, step, result);
    }
    // FinalAtProvider has one wording for both commands, since the provider's state no longer
    // depends on what was asked for.
    if (answer != mpps::Answer::Done) {
        const wxString what =
            answer == mpps::Answer::Uncertain
                ? wxString::Format(completed ? _("Complete of step %s uncertain")
                                             : _("Abort of step %s uncertain"),
                                   spsId)
            : answer == mpps::Answer::FinalAtProvider
                ? wxString::Format(_("Step %s: the MPPS provider already holds a final state "
                                     "for MPPS %s"),
                                   spsId, fromLocal8(uid))
                : wxString::Format(completed ? _("Complete of step %s failed")
                                             : _("Abort of step %s failed"),
                                   spsId);
        reportFailure(*this, std::cout, "Update MPPS error\n", cond, what, peer);
        // Appends to the text the status bar shows by now, so it has to follow reportFailure.
        SetStatusText(GetStatusBar()->GetStatusText() + unsaved);
        return;
    }
    // Success was judged by the answer, not by cond, so cond can still carry an error from closing
    // the association. That becomes a note, not a failure.
    const wxString releaseNote = noteFailedRelease(cond);

    // Reached only after Done, so a peer that failed or left the result uncertain is not
    // remembered here.
    rememberPeer(PeerRole::Mpps, peer);
    showStatus(wxString::Format(_("Step %s %s: MPPS %s"), spsId,
                                mpps::stateLabel(after.state), fromLocal8(uid)) +
               overTls(parameters) + releaseNote + unsaved);
}
