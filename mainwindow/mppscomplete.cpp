// Complete and Abort: N-SET that ends the performed procedure step of the
// selected MPPS row.
#include "AppDelegate.h"

#include "grids.h"
#include "mppsdata.h"
#include "outcome.h"
#include "peer.h"
#include "wlscu.h"

#include "dcmtk/dcmnet/dimse.h"

#include <wx/intl.h>
#include <wx/translation.h>

#include <iostream>
#include <memory>

void AppDelegate::OnComplete(wxCommandEvent&) { updateMPPS(true); }

void AppDelegate::OnAbort(wxCommandEvent&) { updateMPPS(false); }

namespace {

// Looked up when written, so that a catalogue loaded meanwhile applies.
wxString translated(const wxString& text) {
    if (wxTranslations* translations = wxTranslations::Get()) {
        if (const wxString* translation = translations->GetTranslatedString(text))
            return *translation;
    }
    return text;
}

}  // namespace

void AppDelegate::updateMPPS(bool completed) {
    const wxArrayInt rows = m_gridMPPS->GetSelectedRows();
    if (rows.IsEmpty()) {
        std::cerr << "nothing selected in table 3\n";
        showStatus(completed ? _("Complete: select a whole row of the MPPS table first")
                             : _("Abort: select a whole row of the MPPS table first"));
        return;
    }
    const int row = rows[0];
    const wxString spsId = worklistgrid::cell(*m_gridMPPS, row, 0);

    // A step never started in this window still gets its N-SET, with an
    // empty UID: the provider decides.
    const auto entry = m_mppsUidBySpsId.find(worklistgrid::spsIdKey(spsId));
    const std::string uid = entry != m_mppsUidBySpsId.end() ? entry->second : std::string();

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
    if (cond.bad()) {
        std::cout << "Update MPPS error\n";
        DimseCondition::dump(cond);
        showStatus(wxString::Format(completed ? _("Complete of step %s failed: %s")
                                              : _("Abort of step %s failed: %s"),
                                    spsId, conditionText(cond)));
        return;
    }

    const wxString state =
        translated(completed ? wxTRANSLATE("completed") : wxTRANSLATE("discontinued"));
    m_gridMPPS->SetCellValue(row, 2, state);
    m_gridMPPS->AutoSizeColumns(true);
    showStatus(wxString::Format(_("Step %s %s: MPPS %s"), spsId, state,
                                fromLocal8(uid)));
}
