#include "queryidentifier.h"

#include "peer.h"

#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcitem.h"
#include "dcmtk/dcmnet/diutil.h"

#include <iostream>

namespace {

// A failed put is reported with a fixed number that tells which filter it
// was; the query goes on without that key.
void putFilter(DcmItem& item, const DcmTagKey& tag, const wxString& text,
               int failureNumber) {
    if (text.empty()) return;
    if (item.putAndInsertString(tag, toLocal8(text).c_str()).bad())
        std::cout << "Line " << failureNumber << " error\n";
}

}  // namespace

DcmSequenceOfItems* scheduledStepQuerySequence(const wxString& modality,
                                               const wxString& station) {
    auto* sequence = new DcmSequenceOfItems(DCM_ScheduledProcedureStepSequence);
    auto* item = new DcmItem();
    sequence->append(item);

    putFilter(*item, DCM_Modality, modality, 182);
    putFilter(*item, DCM_ScheduledStationAETitle, station, 194);
    if (modality.empty() && station.empty()) return sequence;

    if (!item->tagExistsWithValue(DCM_Modality)) item->insertEmptyElement(DCM_Modality);
    if (!item->tagExistsWithValue(DCM_ScheduledStationAETitle))
        item->insertEmptyElement(DCM_ScheduledStationAETitle);
    for (const DcmTagKey& key :
         {DCM_ScheduledProcedureStepStartDate, DCM_ScheduledProcedureStepStartTime,
          DCM_ScheduledPerformingPhysicianName, DCM_ScheduledProcedureStepDescription,
          DCM_ScheduledProcedureStepID})
        item->insertEmptyElement(key);
    return sequence;
}

std::unique_ptr<DcmDataset> worklistQueryIdentifier(DcmSequenceOfItems* scheduledSteps) {
    auto identifier = std::make_unique<DcmDataset>();
    for (const DcmTagKey& key :
         {DCM_PatientName, DCM_PatientID, DCM_StudyInstanceUID, DCM_RequestedProcedureID,
          DCM_RequestedProcedureDescription, DCM_AccessionNumber})
        identifier->insertEmptyElement(key);
    DU_putStringDOElement(identifier.get(), DCM_QueryRetrieveLevel, "STUDY");
    if (scheduledSteps != nullptr && identifier->insert(scheduledSteps, true).bad())
        delete scheduledSteps;
    return identifier;
}
