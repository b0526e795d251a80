#include "MyApp.h"

#include "AppDelegate.h"

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdict.h"

#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/stdpaths.h>

#include <iostream>

bool MyApp::OnInit() {
    // The toolkit's own complaints (a settings file it cannot parse or
    // write) go to the error stream like every other diagnostic; its
    // default would be a modal error box, and one at quit keeps the
    // process from ending until somebody dismisses it.
    delete wxLog::SetActiveTarget(new wxLogStderr());
    if (!wxApp::OnInit()) return false;

    const wxString dictionary =
        wxFileName(wxStandardPaths::Get().GetResourcesDir(), wxT("dicom.dic"))
            .GetFullPath();

    DcmDataDictionary& dict = dcmDataDict.wrlock();
    dict.loadDictionary(dictionary.mb_str(wxConvFile), OFTrue);
    std::cerr << "isDictionaryLoaded: "
              << static_cast<int>(dict.isDictionaryLoaded()) << std::endl;

    const wxString userDir = wxStandardPaths::Get().GetUserDataDir();
    if (!wxDirExists(userDir)) wxMkdir(userDir, 0777);

    auto* window = new AppDelegate(nullptr);
    window->Show(true);
    SetTopWindow(window);

    dcmDataDict.wrunlock();
    return true;
}

int MyApp::OnExit() { return 0; }
