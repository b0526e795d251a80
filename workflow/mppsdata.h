// SPDX-License-Identifier: Apache-2.0
// The content of the MPPS messages: the N-CREATE attribute list, the N-SET
// modification list and the two sequences they carry, built from a
// worklist record, the settings values (as 8-bit texts) and a clock value.
// No window, no settings store and no network here, so the exact datasets
// can be checked on their own.
#pragma once

#include "wlscu.h"

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdatset.h"
#include "dcmtk/dcmdata/dcsequen.h"

#include <ctime>
#include <memory>
#include <string>

namespace mpps {

// The local clock as the MPPS messages carry it.
struct Clock {
    std::string date;  // YYYYMMDD
    std::string time;  // HHMMSS
};
Clock now();

// The product's UID root and the UIDs generated under it: Series Instance
// UIDs below root + ".1.3", MPPS SOP Instance UIDs below root + ".1.4".
const char* uidRoot();
std::string newSeriesInstanceUid();
std::string newSopInstanceUid();

// The three settings texts of a Performed Series item as 8-bit values.
struct SeriesTexts {
    std::string protocolName;
    std::string performingPhysicianName;
    std::string operatorsName;
};

// The texts are plain ASCII in the locale's 8 bits, or all three UTF-8
// (the window's encodeSeriesTexts decides); the N-SET then declares UTF-8.
constexpr const char* kUtf8CharacterSet = "ISO_IR 192";

// A Performed Procedure Step ID of at most 16 characters (SH) that no
// other start of this workstation gives: the moment, the process and a
// count within the process, each in base 36 (digits and capitals).
std::string performedProcedureStepId(std::time_t seconds, unsigned long processId,
                                     unsigned long count);
// The ID for the next start, from the clock, this process and its count.
std::string newPerformedProcedureStepId();

// (0040,0270) Scheduled Step Attributes Sequence, one item, from the record
// and its scheduled step; the Referenced Study Sequence and the Scheduled
// Protocol Code Sequence are the worklist response's (empty when it had
// none).
std::unique_ptr<DcmSequenceOfItems> scheduledStepAttributes(
    const WLSCU::rpResults& record);

// (0040,0340) Performed Series Sequence, one item.
std::unique_ptr<DcmSequenceOfItems> performedSeries(
    const SeriesTexts& texts, const std::string& seriesInstanceUid);

// The N-CREATE attribute list of a step set IN PROGRESS. The record's texts
// go out as the bytes the worklist provider sent, so the record's Specific
// Character Set goes with them when it has one. The patient's birth date,
// sex and issuer and the Requested Procedure Code Sequence (as the
// Procedure Code Sequence) are copied from the worklist response.
std::unique_ptr<DcmDataset> nCreateAttributes(
    const WLSCU::rpResults& record, const std::string& performedStationAETitle,
    const Clock& clock, const std::string& performedProcedureStepId,
    std::unique_ptr<DcmSequenceOfItems> scheduledStepAttributes);

// The N-SET modification list that ends a step, COMPLETED or
// DISCONTINUED, with the end date and time.
std::unique_ptr<DcmDataset> nSetModifications(
    bool completed, const Clock& clock,
    std::unique_ptr<DcmSequenceOfItems> performedSeries);

}  // namespace mpps
