// SPDX-License-Identifier: Apache-2.0
#include "queryidentifier.h"

#include "peer.h"

#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcitem.h"
#include "dcmtk/dcmnet/diutil.h"

#include <wx/datetime.h>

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

void putKey(DcmItem& item, const DcmTagKey& tag, const std::string& value) {
    if (!value.empty()) item.putAndInsertString(tag, value.c_str());
}

std::string dicomText(const wxDateTime& value, const wxString& format) {
    return value.IsValid() ? std::string(value.Format(format).ToAscii()) : std::string();
}

}  // namespace

std::string dicomDate(const wxDateTime& date) { return dicomText(date, wxT("%Y%m%d")); }

std::string dicomTime(const wxDateTime& time) { return dicomText(time, wxT("%H%M%S")); }

std::string startDateKey(const StartFilter& filter) {
    if (!filter.exactDate.empty()) return filter.exactDate;
    if (filter.fromDate.empty() && filter.toDate.empty()) return std::string();
    return filter.fromDate + "-" + filter.toDate;
}

std::string startTimeKey(const StartFilter& filter) {
    if (filter.time.empty() || filter.beforeTime == filter.afterTime) return std::string();
    return filter.beforeTime ? "-" + filter.time : filter.time + "-";
}

DcmSequenceOfItems* scheduledStepQuerySequence(const wxString& modality,
                                               const wxString& station,
                                               const StartFilter& start) {
    auto* sequence = new DcmSequenceOfItems(DCM_ScheduledProcedureStepSequence);
    auto* item = new DcmItem();
    sequence->append(item);

    putFilter(*item, DCM_Modality, modality, 182);
    putFilter(*item, DCM_ScheduledStationAETitle, station, 194);
    const std::string date = startDateKey(start);
    const std::string time = startTimeKey(start);
    putKey(*item, DCM_ScheduledProcedureStepStartDate, date);
    putKey(*item, DCM_ScheduledProcedureStepStartTime, time);
    if (modality.empty() && station.empty() && date.empty() && time.empty()) return sequence;

    // Every key the item does not match on yet comes back as a return key.
    for (const DcmTagKey& key :
         {DCM_Modality, DCM_ScheduledStationAETitle, DCM_ScheduledProcedureStepStartDate,
          DCM_ScheduledProcedureStepStartTime, DCM_ScheduledPerformingPhysicianName,
          DCM_ScheduledProcedureStepDescription, DCM_ScheduledProcedureStepID,
          DCM_ScheduledProtocolCodeSequence})
        if (!item->tagExistsWithValue(key)) item->insertEmptyElement(key);
    return sequence;
}

std::unique_ptr<DcmDataset> worklistQueryIdentifier(DcmSequenceOfItems* scheduledSteps,
                                                    const PatientFilter& patient) {
    auto identifier = std::make_unique<DcmDataset>();
    // The Specific Character Set is asked for, so that every response can
    // declare how its names are encoded. The patient's birth date, sex and
    // issuer and the two sequences are what the MPPS start copies, so that
    // a scheduler can match the performed step to its patient and order.
    for (const DcmTagKey& key :
         {DCM_SpecificCharacterSet, DCM_PatientName, DCM_PatientID, DCM_StudyInstanceUID, DCM_RequestedProcedureID,
          DCM_RequestedProcedureDescription, DCM_AccessionNumber, DCM_IssuerOfPatientID,
          DCM_PatientBirthDate, DCM_PatientSex, DCM_ReferencedStudySequence,
          DCM_RequestedProcedureCodeSequence})
        identifier->insertEmptyElement(key);
    const bool utf8 = !isAscii(patient.name) || !isAscii(patient.id) ||
                      !isAscii(patient.accessionNumber);
    const auto encode = [utf8](const wxString& text) {
        return utf8 ? toUtf8(text) : toLocal8(text);
    };
    if (utf8) identifier->putAndInsertString(DCM_SpecificCharacterSet, kUtf8CharacterSet);
    putKey(*identifier, DCM_PatientName, encode(patient.name));
    putKey(*identifier, DCM_PatientID, encode(patient.id));
    putKey(*identifier, DCM_AccessionNumber, encode(patient.accessionNumber));
    DU_putStringDOElement(identifier.get(), DCM_QueryRetrieveLevel, "STUDY");
    if (scheduledSteps != nullptr && identifier->insert(scheduledSteps, true).bad())
        delete scheduledSteps;
    return identifier;
}
