// A response identifier kept as its encoded bytes: the records hold a
// query's responses for as long as the grids show them, and a dataset
// object takes several times the memory of its encoding.
#pragma once

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdatset.h"

#include <memory>
#include <string>

namespace wlscu {

// The dataset's attributes in explicit VR little endian, without a file meta
// header; "" when the item cannot be encoded.
std::string encodeResponse(DcmDataset& dataset);

// The dataset back from encodeResponse's bytes; null when they do not
// parse (never for bytes encodeResponse made).
std::unique_ptr<DcmDataset> decodeResponse(const std::string& encoded);

}  // namespace wlscu
