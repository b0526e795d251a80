// SPDX-License-Identifier: Apache-2.0
// Every attribute of one worklist response as it arrived, as lines of
// text for the "Entry Details" window: tag, VR, the dictionary's name (its
// keyword, such as PatientName) and
// the value decoded to UTF-8, items and their attributes indented under
// their sequence. No window code.
#pragma once

#include "dcmtk/config/osconfig.h"

#include <string>
#include <vector>

class DcmDataset;

namespace entrydetails {

struct Line {
    int depth = 0;       // nesting: 0 for the top level, +1 per sequence and per item
    std::string text;    // UTF-8, one line
};

// Values longer than this are cut (the line says how long they were).
constexpr std::size_t kMaxValueChars = 4096;

// The lines of a dataset. Its values are decoded from its Specific
// Character Set to UTF-8; when that fails, the first line says why and the
// values stay as they are.
std::vector<Line> describe(const DcmDataset& dataset);

// The lines of a response kept encoded (WLSCU::rpResults::EncodedResponse).
std::vector<Line> describeEncoded(const std::string& encodedResponse);

// The lines as one text, two blanks of indentation per depth, each line
// ending with '\n'.
std::string joined(const std::vector<Line>& lines);

}  // namespace entrydetails
