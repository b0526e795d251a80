// SPDX-License-Identifier: Apache-2.0
// The C-FIND identifier of the worklist query. It depends on nothing but
// the filter texts and dates, so it is built without a window.
#pragma once

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdatset.h"
#include "dcmtk/dcmdata/dcsequen.h"

#include <wx/string.h>

#include <memory>
#include <string>

class wxDateTime;

// When the scheduled step starts, as the date and time pickers say it: DICOM
// texts (YYYYMMDD, HHMMSS), an empty text for a picker that is not set.
struct StartFilter {
    std::string exactDate;
    std::string fromDate;
    std::string toDate;
    std::string time;
    bool beforeTime = false;
    bool afterTime = false;
};

// A picker's value as a DICOM date or time; empty when it holds none.
std::string dicomDate(const wxDateTime& date);
std::string dicomTime(const wxDateTime& time);

// Scheduled Procedure Step Start Date to match: the exact date, else the
// range between From and To with either end open ("20261215-",
// "-20261220"); empty for no date.
std::string startDateKey(const StartFilter& filter);
// Scheduled Procedure Step Start Time to match: up to the time ("-HHMMSS")
// or from it on ("HHMMSS-"); empty when neither or both boxes are checked,
// since that leaves every time.
std::string startTimeKey(const StartFilter& filter);

// (0040,0100) with one item: the filters as matching keys and the step's
// return keys; the item stays empty when no filter is set, which matches
// every step. The caller owns the result.
DcmSequenceOfItems* scheduledStepQuerySequence(const wxString& modality,
                                               const wxString& station,
                                               const StartFilter& start = {});

// The patient at the desk, as the operator typed them: Patient's Name with
// the wildcards * and ?, Patient ID, Accession Number. An empty text is no
// filter.
struct PatientFilter {
    wxString name;
    wxString id;
    wxString accessionNumber;
};

// The whole identifier around a Scheduled Procedure Step Sequence, which
// it takes over: the requested procedure's and the patient's return keys
// (those the MPPS start copies among them), the patient filters as
// matching keys, and Query/Retrieve Level "STUDY".
std::unique_ptr<DcmDataset> worklistQueryIdentifier(DcmSequenceOfItems* scheduledSteps,
                                                    const PatientFilter& patient = {});
