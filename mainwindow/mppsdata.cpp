// SPDX-License-Identifier: Apache-2.0
#include "mppsdata.h"

#include "peer.h"

#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcitem.h"
#include "dcmtk/dcmdata/dcuid.h"
#include "dcmtk/dcmdata/dcvrda.h"
#include "dcmtk/dcmdata/dcvrtm.h"
#include "dcmtk/dcmnet/diutil.h"

namespace mpps {

namespace {

// The generator writes into the local buffer and returns a pointer to it; the conversion to
// std::string copies the UID before the buffer is gone. A UID has at most 64 characters, so 100
// bytes leave room for the terminator.
std::string newUid(const char* suffix) {
    char uid[100];
    const std::string prefix = std::string(uidRoot()) + suffix;
    return dcmGenerateUniqueIdentifier(uid, prefix.c_str());
}

bool isAscii(const wxString& text) {
    for (const wxUniChar c : text)
        if (!c.IsAscii()) return false;
    return true;
}

// A null pointer counts as ASCII, which covers elements without a value. The cast matters where
// char is signed: byte 0xC3 would be -61 there and pass as less than 0x80.
bool isAscii(const char* text) {
    for (const char* p = text; p != nullptr && *p != '\0'; ++p)
        if (static_cast<unsigned char>(*p) >= 0x80) return false;
    return true;
}

// True when a text element of the item holds a byte beyond ASCII.
bool holdsNonAsciiText(DcmItem& item) {
    // Looks at the item's own elements only; the elements inside a nested sequence are not
    // visited.
    for (unsigned long i = 0; i < item.card(); ++i) {
        DcmElement* element = item.getElement(i);
        char* value = nullptr;
        if (element != nullptr && element->isaString() &&
            element->getString(value).good() && !isAscii(value))
            return true;
    }
    return false;
}

// One item appended to a new sequence; the sequence owns it.
std::unique_ptr<DcmSequenceOfItems> sequenceWithItem(const DcmTagKey& tag,
                                                     DcmItem*& item) {
    // The caller gets the item as a plain pointer to fill in. It is valid as long as the sequence
    // lives and must not be deleted separately.
    auto sequence = std::make_unique<DcmSequenceOfItems>(tag);
    item = new DcmItem();
    sequence->append(item);
    return sequence;
}

}  // namespace

Clock now() {
    OFString date, time;
    DcmDate::getCurrentDate(date);
    // With seconds and without a fraction the time has six digits: 14:05:09 becomes "140509".
    DcmTime::getCurrentTime(time, OFTrue /*seconds*/, OFFalse /*fraction*/);
    return Clock{date.c_str(), time.c_str()};
}

const char* uidRoot() { return ZWL_UID_ROOT; }
std::string newSeriesInstanceUid() { return newUid(".1.3"); }
std::string newSopInstanceUid() { return newUid(".1.4"); }

SeriesTexts encodeSeriesTexts(const wxString& protocolName,
                              const wxString& performingPhysicianName,
                              const wxString& operatorsName) {
    // One text decides for all three because they travel in one dataset under one declared
    // character set. If only the operator's name is "Müller", the protocol name and the
    // physician's name are encoded as UTF-8 too.
    if (isAscii(protocolName) && isAscii(performingPhysicianName) &&
        isAscii(operatorsName))
        return SeriesTexts{toLocal8(protocolName), toLocal8(performingPhysicianName),
                           toLocal8(operatorsName)};
    // The buffer is named so that its bytes outlive the copy. The length is counted in bytes, not
    // characters: "Müller" has 6 characters and 7 bytes.
    auto utf8 = [](const wxString& text) {
        const wxScopedCharBuffer buffer = text.utf8_str();
        return std::string(buffer.data(), buffer.length());
    };
    return SeriesTexts{utf8(protocolName), utf8(performingPhysicianName),
                       utf8(operatorsName)};
}

std::unique_ptr<DcmSequenceOfItems> scheduledStepAttributes(
    const WLSCU::rpResults& record) {
    DcmItem* item = nullptr;
    auto sequence = sequenceWithItem(DCM_ScheduledStepAttributesSequence, item);
    // The record's strings are copied byte for byte, with no conversion. They are readable to the
    // receiver only under the character set that nCreateAttributes declares.
    item->putAndInsertString(DCM_AccessionNumber, record.AccessionNumber.c_str());
    item->putAndInsertString(DCM_RequestedProcedureDescription,
                             record.RequestedProcedureDescription.c_str());
    // Schedulers link the performed step to the scheduled one by the study
    // and the step's ID, so both go back as the worklist gave them.
    item->putAndInsertString(DCM_ScheduledProcedureStepDescription,
                             record.sps.ScheduledProcedureStepDescription.c_str());
    // Sent without items instead of left out: DICOM wants this attribute present even when there
    // is nothing to put in it. The same goes for the Referenced Study Sequence below.
    item->insertEmptyElement(DCM_ScheduledProtocolCodeSequence);
    item->putAndInsertString(DCM_ScheduledProcedureStepID,
                             record.sps.ScheduledProcedureStepID.c_str());
    item->putAndInsertString(DCM_RequestedProcedureID,
                             record.RequestedProcedureID.c_str());
    item->putAndInsertString(DCM_StudyInstanceUID, record.StudyInstanceUID.c_str());
    item->insertEmptyElement(DCM_ReferencedStudySequence);
    return sequence;
}

std::unique_ptr<DcmSequenceOfItems> performedSeries(
    const SeriesTexts& texts, const std::string& seriesInstanceUid) {
    DcmItem* item = nullptr;
    auto sequence = sequenceWithItem(DCM_PerformedSeriesSequence, item);
    // These values come from encodeSeriesTexts and may be UTF-8. The sequence does not declare
    // that itself; nSetModifications finds it out from the bytes.
    item->putAndInsertString(DCM_ProtocolName, texts.protocolName.c_str());
    item->putAndInsertString(DCM_SeriesInstanceUID, seriesInstanceUid.c_str());
    // Attributes with no value known here are still sent, empty, so that the receiver finds the
    // complete set.
    item->insertEmptyElement(DCM_RetrieveAETitle);
    item->insertEmptyElement(DCM_SeriesDescription);
    item->putAndInsertString(DCM_PerformingPhysicianName,
                             texts.performingPhysicianName.c_str());
    item->putAndInsertString(DCM_OperatorsName, texts.operatorsName.c_str());
    item->insertEmptyElement(DCM_ReferencedImageSequence);
    item->insertEmptyElement(DCM_ReferencedNonImageCompositeSOPInstanceSequence);
    return sequence;
}

std::unique_ptr<DcmDataset> nCreateAttributes(
    const WLSCU::rpResults& record, const std::string& performedStationAETitle,
    const Clock& clock, std::unique_ptr<DcmSequenceOfItems> scheduledStepAttributes) {
    auto dataset = std::make_unique<DcmDataset>();
    dataset->clear();
    DcmDataset* d = dataset.get();
    // With no character set in the record none is declared, and the texts then count as DICOM's
    // default repertoire.
    if (!record.SpecificCharacterSet.empty())
        DU_putStringDOElement(d, DCM_SpecificCharacterSet,
                              record.SpecificCharacterSet.c_str());
    const OFString& modality = record.sps.Modality;
    // Modality may not be empty in this message, so a record without one is sent as "OT", the
    // DICOM code for other.
    DU_putStringDOElement(d, DCM_Modality, modality.empty() ? "OT" : modality.c_str());
    d->insertEmptyElement(DCM_ProcedureCodeSequence);
    d->insertEmptyElement(DCM_ReferencedPatientSequence);
    DU_putStringDOElement(d, DCM_PatientName, record.PatientName.c_str());
    DU_putStringDOElement(d, DCM_PatientID, record.PatientID.c_str());
    d->insertEmptyElement(DCM_PatientBirthDate);
    d->insertEmptyElement(DCM_PatientSex);
    d->insertEmptyElement(DCM_StudyID);
    DU_putStringDOElement(d, DCM_PerformedStationAETitle,
                          performedStationAETitle.c_str());
    d->insertEmptyElement(DCM_PerformedStationName);
    d->insertEmptyElement(DCM_PerformedLocation);
    DU_putStringDOElement(d, DCM_PerformedProcedureStepStartDate, clock.date.c_str());
    DU_putStringDOElement(d, DCM_PerformedProcedureStepStartTime, clock.time.c_str());
    // The end is still open, so date and time go out empty; nSetModifications supplies them when
    // the step ends.
    d->insertEmptyElement(DCM_PerformedProcedureStepEndDate);
    d->insertEmptyElement(DCM_PerformedProcedureStepEndTime);
    // A step has to be created in this state; the final states can only be set by a later N-SET.
    DU_putStringDOElement(d, DCM_PerformedProcedureStepStatus, "IN PROGRESS");
    DU_putStringDOElement(d, DCM_PerformedProcedureStepID, "1");
    d->insertEmptyElement(DCM_PerformedProcedureStepDescription);
    d->insertEmptyElement(DCM_PerformedProcedureTypeDescription);
    d->insertEmptyElement(DCM_PerformedProtocolCodeSequence);
    // The dataset owns the sequence only once insert has succeeded, so the unique_ptr lets go only
    // then. Releasing earlier would leak the sequence on failure, and not releasing would free it
    // twice.
    if (scheduledStepAttributes &&
        d->insert(scheduledStepAttributes.get(), OFTrue).good())
        scheduledStepAttributes.release();
    // Empty at the start; the series itself follows with the N-SET that ends the step.
    d->insertEmptyElement(DCM_PerformedSeriesSequence);
    return dataset;
}

std::unique_ptr<DcmDataset> nSetModifications(
    bool completed, const Clock& clock,
    std::unique_ptr<DcmSequenceOfItems> performedSeries) {
    auto dataset = std::make_unique<DcmDataset>();
    dataset->clear();
    DcmDataset* d = dataset.get();
    // A step that ends, whichever way, ends at a moment: providers that
    // check the final state refuse it without one.
    DU_putStringDOElement(d, DCM_PerformedProcedureStepEndDate, clock.date.c_str());
    DU_putStringDOElement(d, DCM_PerformedProcedureStepEndTime, clock.time.c_str());
    DU_putStringDOElement(d, DCM_PerformedProcedureStepStatus,
                          completed ? "COMPLETED" : "DISCONTINUED");
    if (performedSeries) {
        // The series texts are plain ASCII unless encodeSeriesTexts had to
        // fall back to UTF-8, so a byte beyond ASCII means UTF-8.
        bool utf8 = false;
        // The finished sequence is examined, so the caller need not pass on which encoding was
        // chosen. A protocol name "Schädel" holds byte 0xC3 in UTF-8 and sets the flag; three
        // ASCII texts leave it false.
        for (unsigned long i = 0; i < performedSeries->card(); ++i)
            utf8 = utf8 || holdsNonAsciiText(*performedSeries->getItem(i));
        // Declared on the dataset, it also covers the texts in the nested series item. Without it
        // a receiver would read the UTF-8 bytes in the default repertoire.
        if (utf8) DU_putStringDOElement(d, DCM_SpecificCharacterSet, kUtf8CharacterSet);
        // Ownership passes as in nCreateAttributes: released only after a successful insert.
        if (d->insert(performedSeries.get(), OFTrue).good()) performedSeries.release();
    }
    return dataset;
}

}  // namespace mpps
