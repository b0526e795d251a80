// SPDX-License-Identifier: Apache-2.0
// What a screen reader announces for a control: the label tied to it, or a
// name of its own where it has no label beside it (a check box without
// text, a picker made of parts). Used by the main window and Preferences.
#pragma once

#include <wx/string.h>

class wxStaticText;
class wxWindow;

// Ties the label to the field it names, whatever the order they were made
// in or stand in: the field is announced by the label's text.
void tieLabel(wxStaticText& label, wxWindow& field);

// Names the control and every part of it that can take the focus.
void setAccessibleName(wxWindow& control, const wxString& name);
