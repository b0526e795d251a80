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

// Appends one item to a sequence of the item, creating the sequence.
DcmItem& appendItem(DcmItem& item, const DcmTagKey& sequence) {
    DcmItem* added = nullptr;
    item.findOrCreateSequenceItem(sequence, added, -2 /* append */);
    if (added == nullptr) throw std::runtime_error("cannot add a sequence item");
    return *added;
}

void putCodes(DcmItem& item, const DcmTagKey& sequence, const std::vector<Code>& codes) {
    for (const Code& code : codes) {
        DcmItem& added = appendItem(item, sequence);
        putText(added, DCM_CodeValue, code.value);
        putText(added, DCM_CodingSchemeDesignator, code.scheme);
        putText(added, DCM_CodeMeaning, code.meaning);
    }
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
    putText(item, DCM_IssuerOfPatientID, entry.issuerOfPatientId);
    putText(item, DCM_PatientBirthDate, entry.patientBirthDate);
    putText(item, DCM_PatientSex, entry.patientSex);
    putCodes(item, DCM_RequestedProcedureCodeSequence, entry.requestedProcedureCodes);
    for (const StudyReference& study : entry.referencedStudies) {
        DcmItem& added = appendItem(item, DCM_ReferencedStudySequence);
        putText(added, DCM_ReferencedSOPClassUID, study.sopClassUid);
        putText(added, DCM_ReferencedSOPInstanceUID, study.sopInstanceUid);
    }
    if (!entry.withSequence) return;
    item.insertEmptyElement(DCM_ScheduledProcedureStepSequence);
    for (const ScheduledStep& step : entry.steps) {
        DcmItem* sps = &appendItem(item, DCM_ScheduledProcedureStepSequence);
        putText(*sps, DCM_Modality, step.modality);
        putText(*sps, DCM_ScheduledStationAETitle, step.stationAETitle);
        putText(*sps, DCM_ScheduledProcedureStepStartDate, step.startDate);
        putText(*sps, DCM_ScheduledProcedureStepStartTime, step.startTime);
        putText(*sps, DCM_ScheduledProcedureStepDescription, step.description);
        putText(*sps, DCM_ScheduledProcedureStepID, step.id);
        putText(*sps, DCM_ScheduledPerformingPhysicianName,
                step.performingPhysician);
        putCodes(*sps, DCM_ScheduledProtocolCodeSequence, step.protocolCodes);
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

std::vector<WorklistEntry> patientsToFind() {
    const struct {
        const char* name;
        const char* number;
    } people[] = {{"Garcia^Ana", "1"}, {"Garcia^Luis", "2"}, {"Smith^John", "3"},
                  {"M\xc3\xbcller^Hans", "4"}};
    std::vector<WorklistEntry> entries;
    for (const auto& person : people) {
        WorklistEntry entry;
        entry.patientName = person.name;
        entry.patientId = std::string("PID") + person.number;
        entry.accessionNumber = std::string("ACC") + person.number;
        entry.requestedProcedureId = "RP-" + entry.patientId;
        entry.steps[0].id = "S-" + entry.patientId;
        entries.push_back(entry);
    }
    entries.back().specificCharacterSet = "ISO_IR 192";
    return entries;
}

}  // namespace zwltest
