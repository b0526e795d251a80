// SPDX-License-Identifier: Apache-2.0
// The content of the MPPS messages: the N-CREATE attribute list, the N-SET
// modification list and the two sequences they carry, built from a
// worklist record, the settings values and a clock value. No window, no
// settings store and no network here, so the exact datasets can be checked
// on their own.
#pragma once

#include "wlscu.h"

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdatset.h"
#include "dcmtk/dcmdata/dcsequen.h"

#include <wx/string.h>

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

// The declared character set of texts sent as UTF-8.
constexpr const char* kUtf8CharacterSet = "ISO_IR 192";

// The three settings texts of a Performed Series item as 8-bit values.
struct SeriesTexts {
    std::string protocolName;
    std::string performingPhysicianName;
    std::string operatorsName;
};

// Plain ASCII texts are converted with the locale's conversion. When any of
// them is not plain ASCII, all three become UTF-8: the locale may not be
// able to express them, and the N-SET then declares UTF-8 (nSetModifications).
SeriesTexts encodeSeriesTexts(const wxString& protocolName,
                              const wxString& performingPhysicianName,
                              const wxString& operatorsName);

// (0040,0270) Scheduled Step Attributes Sequence, one item, from the record
// and its scheduled step.
std::unique_ptr<DcmSequenceOfItems> scheduledStepAttributes(
    const WLSCU::rpResults& record);

// (0040,0340) Performed Series Sequence, one item.
std::unique_ptr<DcmSequenceOfItems> performedSeries(
    const SeriesTexts& texts, const std::string& seriesInstanceUid);

// The N-CREATE attribute list of a step set IN PROGRESS. The record's texts
// go out as the bytes the worklist provider sent, so the record's Specific
// Character Set goes with them when it has one.
std::unique_ptr<DcmDataset> nCreateAttributes(
    const WLSCU::rpResults& record, const std::string& performedStationAETitle,
    const Clock& clock, std::unique_ptr<DcmSequenceOfItems> scheduledStepAttributes);

// The N-SET modification list that ends a step, COMPLETED or
// DISCONTINUED, with the end date and time.
std::unique_ptr<DcmDataset> nSetModifications(
    bool completed, const Clock& clock,
    std::unique_ptr<DcmSequenceOfItems> performedSeries);

}  // namespace mpps
