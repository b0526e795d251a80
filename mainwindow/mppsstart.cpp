// Start: N-CREATE of a performed procedure step IN PROGRESS for the step
// of the selected MPPS row.
#include "AppDelegate.h"

#include "DefaultsController.h"
#include "grids.h"
#include "mppsdata.h"
#include "outcome.h"
#include "peer.h"
#include "wlscu.h"

#include "dcmtk/dcmnet/dimse.h"

#include <wx/intl.h>

#include <iostream>
#include <memory>

void AppDelegate::OnStart(wxCommandEvent&) {
    const wxArrayInt rows = m_gridMPPS->GetSelectedRows();
    if (rows.IsEmpty()) {
        std::cerr << "nothing selected in table 3\n";
        showStatus(_("Start: select a whole row of the MPPS table first"));
        return;
    }
    const int row = rows[0];
    const wxString spsId = worklistgrid::cell(*m_gridMPPS, row, 0);
    const int index = findTable1IndexFromSpsid(spsId);
    if (index == -1) {
        std::cout << "OnStart" << " line " << 709 << ", no selection\n";
        showStatus(wxString::Format(_("Start: no worklist entry has the SPS ID \"%s\""),
                                    spsId));
        return;
    }

    const std::unique_ptr<DcmDataset> attributes = mpps::nCreateAttributes(
        WLSCU::queryResults[index], toLocal8(m_textScuAet->GetValue()), mpps::now(),
        std::unique_ptr<DcmSequenceOfItems>(getSequence_0040_0270_ssa(index)));

    m_sopInstanceUid.clear();
    if (DefaultsController::Instance()->getBool("SopiudByScu", false))
        m_sopInstanceUid = mpps::newSopInstanceUid().c_str();

    const PeerParams peer =
        peerFromFields(m_textMppsAet, m_textMppsHost, m_textMppsPort, m_textScuAet);
    const OFCondition cond = WLSCU::createMMPS(
        attributes.get(), peer.callingAETitle.c_str(), peer.calledAETitle.c_str(),
        peer.host.c_str(), peer.port, m_sopInstanceUid);
    if (cond.bad()) {
        std::cout << "Create MPPS error\n";
        DimseCondition::dump(cond);
        showStatus(wxString::Format(_("Start of step %s failed: %s"), spsId,
                                    conditionText(cond)));
        return;
    }

    const auto entry =
        m_mppsUidBySpsId.insert_or_assign(worklistgrid::spsIdKey(spsId),
                                          m_sopInstanceUid.c_str()).first;
    m_gridMPPS->SetCellValue(row, 2, table3State[1]);
    m_gridMPPS->SetCellValue(row, 1, fromLocal8(entry->second));
    std::clog << "Line: " << 886 << "found" << '\n';
    m_gridMPPS->AutoSizeColumns(true);
    showStatus(wxString::Format(_("Step %s in progress: MPPS %s"), spsId,
                                fromLocal8(m_sopInstanceUid.c_str())));
}
