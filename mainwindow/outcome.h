// Texts for the status bar line that tells the outcome of the last command.
#pragma once

#include "dcmtk/config/osconfig.h"
#include "dcmtk/ofstd/ofcond.h"

#include <wx/string.h>

// The condition's own text (without the module and code that the console
// dump shows), for the operator.
wxString conditionText(const OFCondition& condition);
