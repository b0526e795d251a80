// The C-FIND identifier of the worklist query. It depends on nothing but
// the two filter texts, so it is built without a window.
#pragma once

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdatset.h"
#include "dcmtk/dcmdata/dcsequen.h"

#include <wx/string.h>

#include <memory>

// (0040,0100) with one item: the filters as matching keys and the step's
// return keys; the item stays empty when both filters are empty, which
// matches every step. The caller owns the result.
DcmSequenceOfItems* scheduledStepQuerySequence(const wxString& modality,
                                               const wxString& station);

// The whole identifier around a Scheduled Procedure Step Sequence, which
// it takes over: the requested procedure's return keys and Query/Retrieve
// Level "STUDY".
std::unique_ptr<DcmDataset> worklistQueryIdentifier(DcmSequenceOfItems* scheduledSteps);
