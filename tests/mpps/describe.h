// SPDX-License-Identifier: Apache-2.0
// A dataset as text, one line per attribute, for exact comparisons:
// "(gggg,eeee) VR value" with sequences' items indented below them.
#pragma once

#include <string>

class DcmItem;

namespace zwltest {

std::string describe(DcmItem& item);

// The same text made from DCMTK's print of a dataset (what the MPPS
// provider logs of each message it receives).
std::string describePrint(const std::string& print);

}  // namespace zwltest
