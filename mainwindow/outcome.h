// SPDX-License-Identifier: Apache-2.0
// How a command that failed is told: the fixed console line that scripts
// look for, DCMTK's dump of the condition, and the status bar line that the
// operator reads. Every command handler reports its failures through here.
#pragma once

#include "dcmtk/config/osconfig.h"
#include "dcmtk/ofstd/ofcond.h"

#include <wx/string.h>

#include <ostream>

class wxFrame;

// The condition's own text (without the module and code that the console
// dump shows), for the operator.
wxString conditionText(const OFCondition& condition);

// A failure that the window itself finds (no exchange went wrong), in the
// same form as the network client's conditions.
OFCondition windowFailure(const char* text);

// For a request that took effect although the release after it failed:
// dumps the condition on DCMTK's console and returns " (<condition text>)"
// for the status line. For any other condition: nothing, and "".
wxString noteFailedRelease(const OFCondition& condition);

// Writes consoleLine to stream, dumps the condition on DCMTK's console and
// shows "<what>: <condition text>" in the window's status bar.
void reportFailure(wxFrame& window, std::ostream& stream, const char* consoleLine,
                   const OFCondition& condition, const wxString& what);
