// A dataset as text, one line per attribute, for exact comparisons:
// "(gggg,eeee) VR value" with sequences' items indented below them.
#pragma once

#include <string>

class DcmItem;

namespace zwltest {

std::string describe(DcmItem& item);

}  // namespace zwltest
