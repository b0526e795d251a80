// Placeholder until this command is built: the event passes on.
#include "AppDelegate.h"

void AppDelegate::OnComplete(wxCommandEvent& event) { event.Skip(); }
void AppDelegate::OnAbort(wxCommandEvent& event) { event.Skip(); }
void AppDelegate::updateMPPS(bool) {}
