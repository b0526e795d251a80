// SPDX-License-Identifier: Apache-2.0
#include "MyApp.h"

#include "AppDelegate.h"
#include "atomicfile.h"
#include "auditsetup.h"
#include "commandline.h"
#include "logging.h"
#include "settings.h"

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdict.h"

#include <wx/cmdline.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/stdpaths.h>

#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

namespace {

// When GDK opens an X display it probes OpenGL, which loads a complete GL
// driver: with the software renderer of a virtual display that is most of
// LLVM, some 50 MB resident and a good part of the start-up time. Nothing
// in this program draws with OpenGL, so the probe is switched off while
// the toolkit opens the display. A value the user set is left alone, and
// the variable is gone again before anything else runs, so that the
// browser or PDF viewer started later does not inherit it.
class GdkGlProbeOff {
public:
    GdkGlProbeOff()
        : m_set(std::getenv(kName) == nullptr && setenv(kName, "disable", 0) == 0) {}
    ~GdkGlProbeOff() {
        if (m_set) unsetenv(kName);
    }
    GdkGlProbeOff(const GdkGlProbeOff&) = delete;
    GdkGlProbeOff& operator=(const GdkGlProbeOff&) = delete;

private:
    static constexpr const char* kName = "GDK_GL";
    const bool m_set;
};

}  // namespace

bool MyApp::Initialize(int& argc, wxChar** argv) {
    const GdkGlProbeOff glProbeOff;
    return wxApp::Initialize(argc, argv);
}

bool MyApp::OnInit() {
    // The toolkit's own complaints (a settings file it cannot parse or
    // write) go to the error stream like every other diagnostic; its
    // default would be a modal error box, and one at quit keeps the
    // process from ending until somebody dismisses it.
    delete wxLog::SetActiveTarget(new wxLogStream(&std::cerr));
    if (!wxApp::OnInit()) return false;

    // The per-user directory first: the log file lives there, and it
    // should hold everything from the first line on. It holds patient data
    // (the log, the MPPS steps), so it is the user's alone; a failure costs
    // the files in it, which say so themselves.
    const std::string userDir(wxStandardPaths::Get().GetUserDataDir().fn_str());
    atomicfile::makePrivateDirectory(userDir);
    zwl::startConsoleLog(userDir);
    // The log's rotation is read once the log runs, so that what reading
    // the settings has to say (a key the site locks) is in it too.
    {
        const auto stored = [](const settings::Text& setting) {
            return settings::isStored(setting)
                       ? std::string(settings::read(setting).Strip(wxString::both).utf8_str())
                       : std::string();
        };
        std::vector<std::string> problems;
        zwl::useLogRotation(zwl::logRotation(stored(settings::logFileSize),
                                             stored(settings::logKeptFiles), &problems));
        for (const std::string& problem : problems) std::cerr << problem << "\n";
    }
    zwl::startAudit(userDir);

    const wxString dictionary =
        wxFileName(wxStandardPaths::Get().GetResourcesDir(), wxT("dicom.dic"))
            .GetFullPath();

    DcmDataDictionary& dict = dcmDataDict.wrlock();
    dict.loadDictionary(dictionary.mb_str(wxConvFile), OFTrue);
    std::cerr << "isDictionaryLoaded: "
              << static_cast<int>(dict.isDictionaryLoaded()) << std::endl;

    auto* window = new AppDelegate(nullptr);
    window->Show(true);
    SetTopWindow(window);

    dcmDataDict.wrunlock();
    return true;
}

void MyApp::OnInitCmdLine(wxCmdLineParser& parser) { zwl::describeCommandLine(parser); }

int MyApp::OnExit() {
    zwl::stopAudit();
    return 0;
}
