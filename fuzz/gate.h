// SPDX-License-Identifier: Apache-2.0
// What a target may hand to DCMTK's reader: a message in which every
// element declares no more bytes than the message holds. The program reads
// a message only once it has arrived whole (bounded by the transport), so
// an element that declares more can only make the read fail; but DCMTK
// takes the declared length at its word and allocates it before it finds
// out (4 GB at a time, which the sanitizer's allocator makes slow). Such an
// input reaches nothing of the program that a shorter one does not.
#pragma once

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdatset.h"
#include "dcmtk/dcmdata/dcxfer.h"

#include <cstddef>
#include <cstdint>

namespace zwlfuzz {

// True when DCMTK reads `data` whole as a data set in `syntax` without
// loading any value: read from a file, it skips each value and so checks
// every declared length against the bytes that are there, allocating none.
bool declaresOnlyWhatItHolds(const uint8_t* data, size_t size, E_TransferSyntax syntax);

// Reads the bytes as a data set in the syntax, after the gate above; true
// only for a data set read whole, the only kind the DIMSE layer hands on.
bool readWholeDataSet(const uint8_t* data, size_t size, E_TransferSyntax syntax,
                      DcmDataset& dataset);

}  // namespace zwlfuzz
