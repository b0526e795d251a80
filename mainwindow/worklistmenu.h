// SPDX-License-Identifier: Apache-2.0
// The Worklist menu: the details of the selected entry, the exports and
// the "Performed Steps" window.
// Only wiring; the texts and files come from entrydetails.h and export.h.
#pragma once

#include "export.h"

#include <wx/string.h>

#include <vector>

class AppDelegate;
class wxFrame;

namespace worklistmenu {

enum {
    ID_ENTRY_DETAILS = 6200,
    ID_EXPORT_CSV = 6201,
    ID_EXPORT_DICOM = 6202,
    ID_EXPORT_JSON = 6203,
    ID_PERFORMED_STEPS = 6204,
};

// Window name of the details windows (wxWindow::FindWindowByName).
extern const char* const kDetailsWindowName;

// Adds the menu to the window's menu bar, after File, and binds its items.
void addWorklistMenu(AppDelegate& window);

// The records of the selected worklist rows, in the order the rows are
// shown; without a selection, the record of the cursor's row (if any).
std::vector<int> selectedWorklistRecords(const AppDelegate& window);

// Opens a details window of the selected entry (the first, if several);
// null after saying in the status bar why there is none.
wxFrame* showEntryDetails(AppDelegate& window);

enum class ExportKind { Csv, DicomFiles, Json };

// The export to a path chosen already (a file; a directory for DICOM
// files), with a progress window for long lists; shows the outcome in the
// status bar and returns it. replace: the operator agreed to replace the
// file (or the earlier export in the directory) that is there.
worklistexport::Outcome exportTo(AppDelegate& window, ExportKind kind, const wxString& path,
                                 bool replace = false);

}  // namespace worklistmenu
