#include "AppDelegate.h"
#include "Preferences.h"

// Every choice opens a window of its own; the toolkit owns and destroys it.
void AppDelegate::OnPreferences(wxCommandEvent&) {
    auto* preferences = new Preferences(nullptr);
    preferences->Show(true);
}
