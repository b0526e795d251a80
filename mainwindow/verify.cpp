// Placeholder until this command is built: the event passes on.
#include "AppDelegate.h"

void AppDelegate::OnVerify(wxCommandEvent& event) { event.Skip(); }
