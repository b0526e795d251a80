// Complete and Abort: N-SET that ends the performed procedure step of the
// selected MPPS row.
#include "AppDelegate.h"

#include "dimsestatus.h"
#include "mppsdata.h"
#include "outcome.h"
#include "peer.h"
#include "steptexts.h"
#include "wlscu.h"

#include <wx/intl.h>
#include <wx/translation.h>

#include <ctime>
#include <iostream>
#include <memory>

void AppDelegate::OnComplete(wxCommandEvent&) { updateMPPS(true); }

void AppDelegate::OnAbort(wxCommandEvent&) { updateMPPS(false); }

void AppDelegate::updateMPPS(bool completed) {
    const CommandGuard::Scope guarded = m_commandGuard.enter();
    if (!guarded) return;
    const mpps::StepCommand command =
        completed ? mpps::StepCommand::Complete : mpps::StepCommand::Abort;
    int index = 0;
    if (!selectedStep(command, index)) return;
    // A copy: the displayed list may be replaced while the exchange runs.
    const WLSCU::rpResults record = m_worklist.record(index);
    if (!stateAllows(command, record)) return;
    const wxString spsId = mpps::stepTexts(record).spsId;
    // Only a step in progress gets here, and it always has its UID.
    const std::string uid =
        mpps::instanceOf(m_mppsInstances, mpps::stepKeyOf(record)).sopInstanceUid;

    const std::unique_ptr<DcmDataset> modifications = mpps::nSetModifications(
        completed, mpps::now(),
        std::unique_ptr<DcmSequenceOfItems>(getSequence_0040_0340_ps()));

    const PeerParams peer =
        peerFromFields(m_textMppsAet, m_textMppsHost, m_textMppsPort, m_textScuAet);
    DcmDataset* returned = nullptr;
    const OFCondition cond = WLSCU::updateMMPS(
        modifications.get(), peer.callingAETitle.c_str(), peer.calledAETitle.c_str(),
        peer.host.c_str(), peer.port, uid.c_str(), returned);
    const std::unique_ptr<DcmDataset> unused(returned);  // nothing in it is shown
    // When only the goodbye went wrong, the provider has ended the step.
    if (cond.bad() && !wlscu::isReleaseFailureAfterSuccess(cond)) {
        reportFailure(*this, std::cout, "Update MPPS error\n", cond,
                      wxString::Format(completed ? _("Complete of step %s failed")
                                                 : _("Abort of step %s failed"),
                                       spsId));
        return;
    }
    const wxString releaseNote = noteFailedRelease(cond);

    rememberPeer(PeerRole::Mpps, peer);
    const mpps::StepInstance instance{uid, mpps::stateAfter(command), std::time(nullptr)};
    const wxString unsaved = recordStep(record, instance);
    showStatus(wxString::Format(_("Step %s %s: MPPS %s"), spsId,
                                mpps::stateLabel(instance.state), fromLocal8(uid)) +
               releaseNote + unsaved);
}
