// Texts for the status bar line that tells the outcome of the last command.
#pragma once

#include "dcmtk/config/osconfig.h"
#include "dcmtk/ofstd/ofcond.h"

#include <wx/string.h>

// The condition's text on one line: DCMTK stacks the causes of a failure
// on further indented lines, which a one-line status field cannot show.
wxString conditionText(const OFCondition& condition);
