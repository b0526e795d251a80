// Placeholder until this command is built: the event passes on.
#include "AppDelegate.h"

void AppDelegate::OnQuery(wxCommandEvent& event) { event.Skip(); }
