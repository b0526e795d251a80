// Start: N-CREATE of a performed procedure step IN PROGRESS for the step
// of the selected MPPS row.
#include "AppDelegate.h"

#include "dimsestatus.h"
#include "mppsdata.h"
#include "outcome.h"
#include "peer.h"
#include "settings.h"
#include "steptexts.h"
#include "wlscu.h"

#include <wx/intl.h>

#include <ctime>
#include <iostream>
#include <memory>

void AppDelegate::OnStart(wxCommandEvent&) {
    const CommandGuard::Scope guarded = m_commandGuard.enter();
    if (!guarded) return;
    int index = 0;
    if (!selectedStep(mpps::StepCommand::Start, index)) return;
    // A copy: the displayed list may be replaced while the exchange runs.
    const WLSCU::rpResults record = m_worklist.record(index);
    if (!stateAllows(mpps::StepCommand::Start, record)) return;
    const wxString spsId = mpps::stepTexts(record).spsId;

    const std::unique_ptr<DcmDataset> attributes = mpps::nCreateAttributes(
        record, toLocal8(m_textScuAet->GetValue()), mpps::now(),
        std::unique_ptr<DcmSequenceOfItems>(getSequence_0040_0270_ssa(index)));

    m_sopInstanceUid.clear();
    if (settings::read(settings::sopInstanceUidByScu))
        m_sopInstanceUid = mpps::newSopInstanceUid().c_str();

    const PeerParams peer =
        peerFromFields(m_textMppsAet, m_textMppsHost, m_textMppsPort, m_textScuAet);
    OFCondition cond = WLSCU::createMMPS(
        attributes.get(), peer.callingAETitle.c_str(), peer.calledAETitle.c_str(),
        peer.host.c_str(), peer.port, m_sopInstanceUid);
    // The provider created the instance and only the goodbye went wrong:
    // that is a start, or a second Start would make a second instance.
    const bool releaseFailed = wlscu::isReleaseFailureAfterSuccess(cond);
    bool started = cond.good() || releaseFailed;
    // Without a UID nobody could ever address the instance again.
    if (started && m_sopInstanceUid.empty()) {
        cond = windowFailure("the MPPS provider returned no SOP Instance UID");
        started = false;
    }
    if (!started) {
        reportFailure(*this, std::cout, "Create MPPS error\n", cond,
                      wxString::Format(_("Start of step %s failed"), spsId));
        return;
    }
    const wxString releaseNote = noteFailedRelease(cond);

    rememberPeer(PeerRole::Mpps, peer);
    const mpps::StepInstance instance{m_sopInstanceUid.c_str(),
                                      mpps::StepState::InProgress, std::time(nullptr)};
    const wxString unsaved = recordStep(record, instance);
    std::clog << "Line: " << 886 << "found" << '\n';
    showStatus(wxString::Format(_("Step %s in progress: MPPS %s"), spsId,
                                fromLocal8(instance.sopInstanceUid)) +
               releaseNote + unsaved);
}
