// SPDX-License-Identifier: Apache-2.0
// A response identifier kept as its encoded bytes: the records hold a
// query's responses for as long as the grids show them, and a dataset
// object takes several times the memory of its encoding.
#pragma once

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdatset.h"

#include <memory>
#include <string>

namespace wlscu {

// The dataset's attributes without a file meta header, after one byte that
// names the transfer syntax: explicit VR little endian, or implicit VR
// little endian when a value is too long for explicit VR; "" when the
// dataset cannot be encoded.
std::string encodeResponse(DcmDataset& dataset);

// The dataset back from encodeResponse's bytes; null when they do not
// parse (never for bytes encodeResponse made).
std::unique_ptr<DcmDataset> decodeResponse(const std::string& encoded);

}  // namespace wlscu
