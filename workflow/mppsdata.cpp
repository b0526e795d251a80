// SPDX-License-Identifier: Apache-2.0
#include "mppsdata.h"

#include "responsecodec.h"

#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcitem.h"
#include "dcmtk/dcmdata/dcuid.h"
#include "dcmtk/dcmdata/dcvrda.h"
#include "dcmtk/dcmdata/dcvrtm.h"
#include "dcmtk/dcmnet/diutil.h"

#include <unistd.h>

#include <atomic>

namespace mpps {

namespace {

std::string newUid(const char* suffix) {
    char uid[100];
    const std::string prefix = std::string(uidRoot()) + suffix;
    return dcmGenerateUniqueIdentifier(uid, prefix.c_str());
}

bool isAsciiBytes(const char* text) {
    for (const char* p = text; p != nullptr && *p != '\0'; ++p)
        if (static_cast<unsigned char>(*p) >= 0x80) return false;
    return true;
}

// True when a text element of the item holds a byte beyond ASCII.
bool holdsNonAsciiText(DcmItem& item) {
    for (unsigned long i = 0; i < item.card(); ++i) {
        DcmElement* element = item.getElement(i);
        char* value = nullptr;
        if (element != nullptr && element->isaString() &&
            element->getString(value).good() && !isAsciiBytes(value))
            return true;
    }
    return false;
}

// One item appended to a new sequence; the sequence owns it.
std::unique_ptr<DcmSequenceOfItems> sequenceWithItem(const DcmTagKey& tag,
                                                     DcmItem*& item) {
    auto sequence = std::make_unique<DcmSequenceOfItems>(tag);
    item = new DcmItem();
    sequence->append(item);
    return sequence;
}

// The response the record was made from; an empty dataset when it kept
// none.
std::unique_ptr<DcmDataset> receivedResponse(const WLSCU::rpResults& record) {
    std::unique_ptr<DcmDataset> response = wlscu::decodeResponse(record.EncodedResponse);
    return response ? std::move(response) : std::make_unique<DcmDataset>();
}

// The items of a received sequence, copied under another tag (or the same);
// an empty sequence when the source has none. The receiver owns the result.
DcmSequenceOfItems* copiedSequence(DcmItem& source, const DcmTagKey& from,
                                   const DcmTagKey& as) {
    auto* copy = new DcmSequenceOfItems(as);
    DcmSequenceOfItems* received = nullptr;
    if (source.findAndGetSequence(from, received).good() && received != nullptr)
        for (unsigned long i = 0; i < received->card(); ++i)
            copy->append(new DcmItem(*received->getItem(i)));
    return copy;
}

void insertCopiedSequence(DcmItem& target, DcmItem& source, const DcmTagKey& from,
                          const DcmTagKey& as) {
    DcmSequenceOfItems* copy = copiedSequence(source, from, as);
    if (target.insert(copy, OFTrue).bad()) delete copy;
}

// A received text value, all of its values; empty when the source has none.
std::string receivedText(DcmItem& source, const DcmTagKey& tag) {
    OFString value;
    source.findAndGetOFStringArray(tag, value);
    return std::string(value.c_str(), value.length());
}

std::string base36(unsigned long long value) {
    static const char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::string text;
    do {
        text.insert(text.begin(), kDigits[value % 36]);
        value /= 36;
    } while (value != 0);
    return text;
}

}  // namespace

std::string performedProcedureStepId(std::time_t seconds, unsigned long processId,
                                     unsigned long count) {
    // 7 + 4 + at most 5 characters: seconds up to the year 4453, process IDs
    // and counts beyond 36^4 and 36^5 wrap, which is all that 16 characters
    // allow.
    const auto fixed = [](unsigned long long value, size_t width) {
        std::string text = base36(value);
        return std::string(width > text.size() ? width - text.size() : 0, '0') + text;
    };
    const unsigned long long kFour = 36ULL * 36 * 36 * 36;
    return fixed(static_cast<unsigned long long>(seconds < 0 ? 0 : seconds), 7) +
           fixed(processId % kFour, 4) + base36(count % (kFour * 36));
}

std::string newPerformedProcedureStepId() {
    static std::atomic<unsigned long> count{0};
    return performedProcedureStepId(std::time(nullptr), static_cast<unsigned long>(getpid()),
                                    count++);
}

Clock now() {
    OFString date, time;
    DcmDate::getCurrentDate(date);
    DcmTime::getCurrentTime(time, OFTrue /*seconds*/, OFFalse /*fraction*/);
    return Clock{date.c_str(), time.c_str()};
}

const char* uidRoot() { return ZWL_UID_ROOT; }
std::string newSeriesInstanceUid() { return newUid(".1.3"); }
std::string newSopInstanceUid() { return newUid(".1.4"); }

std::unique_ptr<DcmSequenceOfItems> scheduledStepAttributes(
    const WLSCU::rpResults& record) {
    DcmItem* item = nullptr;
    auto sequence = sequenceWithItem(DCM_ScheduledStepAttributesSequence, item);
    item->putAndInsertString(DCM_AccessionNumber, record.AccessionNumber.c_str());
    item->putAndInsertString(DCM_RequestedProcedureDescription,
                             record.RequestedProcedureDescription.c_str());
    // Schedulers link the performed step to the scheduled one by the study
    // and the step's ID, so both go back as the worklist gave them.
    item->putAndInsertString(DCM_ScheduledProcedureStepDescription,
                             record.sps.ScheduledProcedureStepDescription.c_str());
    // The scheduler reconciles the performed step with the order by the
    // codes and study references the worklist gave.
    const std::unique_ptr<DcmDataset> response = receivedResponse(record);
    DcmItem* step = nullptr;
    DcmItem empty;
    response->findAndGetSequenceItem(DCM_ScheduledProcedureStepSequence, step, 0);
    insertCopiedSequence(*item, step != nullptr ? *step : empty,
                         DCM_ScheduledProtocolCodeSequence, DCM_ScheduledProtocolCodeSequence);
    item->putAndInsertString(DCM_ScheduledProcedureStepID,
                             record.sps.ScheduledProcedureStepID.c_str());
    item->putAndInsertString(DCM_RequestedProcedureID,
                             record.RequestedProcedureID.c_str());
    item->putAndInsertString(DCM_StudyInstanceUID, record.StudyInstanceUID.c_str());
    insertCopiedSequence(*item, *response, DCM_ReferencedStudySequence,
                         DCM_ReferencedStudySequence);
    return sequence;
}

std::unique_ptr<DcmSequenceOfItems> performedSeries(
    const SeriesTexts& texts, const std::string& seriesInstanceUid) {
    DcmItem* item = nullptr;
    auto sequence = sequenceWithItem(DCM_PerformedSeriesSequence, item);
    item->putAndInsertString(DCM_ProtocolName, texts.protocolName.c_str());
    item->putAndInsertString(DCM_SeriesInstanceUID, seriesInstanceUid.c_str());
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
    const Clock& clock, const std::string& performedProcedureStepId,
    std::unique_ptr<DcmSequenceOfItems> scheduledStepAttributes) {
    auto dataset = std::make_unique<DcmDataset>();
    dataset->clear();
    DcmDataset* d = dataset.get();
    const std::unique_ptr<DcmDataset> response = receivedResponse(record);
    if (!record.SpecificCharacterSet.empty())
        DU_putStringDOElement(d, DCM_SpecificCharacterSet,
                              record.SpecificCharacterSet.c_str());
    const OFString& modality = record.sps.Modality;
    DU_putStringDOElement(d, DCM_Modality, modality.empty() ? "OT" : modality.c_str());
    insertCopiedSequence(*d, *response, DCM_RequestedProcedureCodeSequence,
                         DCM_ProcedureCodeSequence);
    d->insertEmptyElement(DCM_ReferencedPatientSequence);
    DU_putStringDOElement(d, DCM_PatientName, record.PatientName.c_str());
    DU_putStringDOElement(d, DCM_PatientID, record.PatientID.c_str());
    // Without its issuer a patient ID may name another patient at a site
    // with several ID domains; left out when the worklist gave none.
    if (!record.IssuerOfPatientID.empty())
        DU_putStringDOElement(d, DCM_IssuerOfPatientID, record.IssuerOfPatientID.c_str());
    DU_putStringDOElement(d, DCM_PatientBirthDate,
                          receivedText(*response, DCM_PatientBirthDate).c_str());
    DU_putStringDOElement(d, DCM_PatientSex, receivedText(*response, DCM_PatientSex).c_str());
    d->insertEmptyElement(DCM_StudyID);
    DU_putStringDOElement(d, DCM_PerformedStationAETitle,
                          performedStationAETitle.c_str());
    d->insertEmptyElement(DCM_PerformedStationName);
    d->insertEmptyElement(DCM_PerformedLocation);
    DU_putStringDOElement(d, DCM_PerformedProcedureStepStartDate, clock.date.c_str());
    DU_putStringDOElement(d, DCM_PerformedProcedureStepStartTime, clock.time.c_str());
    d->insertEmptyElement(DCM_PerformedProcedureStepEndDate);
    d->insertEmptyElement(DCM_PerformedProcedureStepEndTime);
    DU_putStringDOElement(d, DCM_PerformedProcedureStepStatus, "IN PROGRESS");
    DU_putStringDOElement(d, DCM_PerformedProcedureStepID, performedProcedureStepId.c_str());
    d->insertEmptyElement(DCM_PerformedProcedureStepDescription);
    d->insertEmptyElement(DCM_PerformedProcedureTypeDescription);
    d->insertEmptyElement(DCM_PerformedProtocolCodeSequence);
    if (scheduledStepAttributes &&
        d->insert(scheduledStepAttributes.get(), OFTrue).good())
        scheduledStepAttributes.release();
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
        for (unsigned long i = 0; i < performedSeries->card(); ++i)
            utf8 = utf8 || holdsNonAsciiText(*performedSeries->getItem(i));
        if (utf8) DU_putStringDOElement(d, DCM_SpecificCharacterSet, kUtf8CharacterSet);
        if (d->insert(performedSeries.get(), OFTrue).good()) performedSeries.release();
    }
    return dataset;
}

}  // namespace mpps
