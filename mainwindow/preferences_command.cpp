// SPDX-License-Identifier: Apache-2.0
#include "AppDelegate.h"
#include "Preferences.h"

// Every choice opens a window of its own; the toolkit owns and destroys it.
void AppDelegate::OnPreferences(wxCommandEvent&) {
    const CommandGuard::Scope guarded = m_commandGuard.enter();
    if (!guarded) return;
    auto* preferences = new Preferences(nullptr);
    preferences->Show(true);
}
