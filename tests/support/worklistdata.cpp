// SPDX-License-Identifier: Apache-2.0
#include "worklistdata.h"

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmdata/dcitem.h"
#include "dcmtk/dcmdata/dcsequen.h"

#include <stdexcept>

namespace zwltest {

namespace {

void putText(DcmItem& item, const DcmTagKey& tag, const std::string& value) {
    if (value.empty()) return;
    item.putAndInsertString(tag, value.c_str(),
                            static_cast<Uint32>(value.size()));
}

}  // namespace

void fillWorklistItem(const WorklistEntry& entry, DcmItem& item) {
    putText(item, DCM_SpecificCharacterSet, entry.specificCharacterSet);
    putText(item, DCM_AccessionNumber, entry.accessionNumber);
    putText(item, DCM_PatientName, entry.patientName);
    putText(item, DCM_PatientID, entry.patientId);
    putText(item, DCM_StudyInstanceUID, entry.studyInstanceUid);
    putText(item, DCM_RequestedProcedureDescription,
            entry.requestedProcedureDescription);
    putText(item, DCM_RequestedProcedureID, entry.requestedProcedureId);
    if (!entry.withSequence) return;
    item.insertEmptyElement(DCM_ScheduledProcedureStepSequence);
    for (const ScheduledStep& step : entry.steps) {
        DcmItem* sps = nullptr;
        item.findOrCreateSequenceItem(DCM_ScheduledProcedureStepSequence, sps,
                                      -2 /* append */);
        if (sps == nullptr) throw std::runtime_error("cannot add a step item");
        putText(*sps, DCM_Modality, step.modality);
        putText(*sps, DCM_ScheduledStationAETitle, step.stationAETitle);
        putText(*sps, DCM_ScheduledProcedureStepStartDate, step.startDate);
        putText(*sps, DCM_ScheduledProcedureStepStartTime, step.startTime);
        putText(*sps, DCM_ScheduledProcedureStepDescription, step.description);
        putText(*sps, DCM_ScheduledProcedureStepID, step.id);
        putText(*sps, DCM_ScheduledPerformingPhysicianName,
                step.performingPhysician);
    }
}

void writeWorklistFile(const WorklistEntry& entry, const std::string& path) {
    DcmFileFormat file;
    fillWorklistItem(entry, *file.getDataset());
    const OFCondition cond =
        file.saveFile(path.c_str(), EXS_LittleEndianExplicit);
    if (cond.bad())
        throw std::runtime_error("cannot write " + path + ": " + cond.text());
}

}  // namespace zwltest
