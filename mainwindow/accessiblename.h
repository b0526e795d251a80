// SPDX-License-Identifier: Apache-2.0
// The name a screen reader announces for a control that has no label of
// its own beside it (a check box without text, a picker made of parts).
#pragma once

#include <wx/string.h>

class wxWindow;

// Names the control and every part of it that can take the focus.
void setAccessibleName(wxWindow& control, const wxString& name);
