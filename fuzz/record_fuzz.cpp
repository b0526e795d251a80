// SPDX-License-Identifier: Apache-2.0
// A response identifier as a provider may send it, read into a record the
// way the query callback does, and every member decoded the way the grids
// show it. The first byte picks the transfer syntax of the rest.
#include "charset.h"
#include "gate.h"
#include "wlscu.h"

#include "dcmtk/oflog/oflog.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

const E_TransferSyntax kSyntaxes[] = {EXS_LittleEndianImplicit, EXS_LittleEndianExplicit,
                                      EXS_BigEndianExplicit};

// A value that is not empty must never show as an empty cell.
void show(DisplayDecoder& decode, const OFString& value, const char* delimiters) {
    const wxString text = decode(value, delimiters);
    if (!value.empty() && text.empty()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    OFLog::configure(OFLogger::OFF_LOG_LEVEL);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const E_TransferSyntax syntax = kSyntaxes[data[0] % 3];
    DcmDataset identifier;
    if (!zwlfuzz::readWholeDataSet(data + 1, size - 1, syntax, identifier)) return 0;

    const WLSCU::rpResults r = WLSCU::readRecord(identifier);
    DisplayDecoder decode(r.SpecificCharacterSet);
    show(decode, r.PatientName, kPersonNameDelimiters);
    for (const OFString* value :
         {&r.AccessionNumber, &r.PatientID, &r.StudyInstanceUID, &r.RequestedProcedureDescription,
          &r.RequestedProcedureID, &r.sps.Modality, &r.sps.ScheduledStationAETitle,
          &r.sps.ScheduledProcedureStepStartDate, &r.sps.ScheduledProcedureStepStartTime,
          &r.sps.ScheduledProcedureStepDescription, &r.sps.ScheduledProcedureStepID})
        show(decode, *value, kTextDelimiters);
    return 0;
}
