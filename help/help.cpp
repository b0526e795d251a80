// Placeholder until this command is built: the event passes on.
#include "AppDelegate.h"

void AppDelegate::OnAbout(wxCommandEvent& event) { event.Skip(); }
void AppDelegate::OnHelp(wxCommandEvent& event) { event.Skip(); }
void AppDelegate::OnVisitHomepage(wxCommandEvent& event) { event.Skip(); }
void AppDelegate::OnMenuSelection(wxCommandEvent& event) { event.Skip(); }
void AppDelegate::OnCheckForUpdates(wxCommandEvent& event) { event.Skip(); }
