// Entry of the window test suites: a wx application without event loop of
// its own; the tests drive the windows directly and pump events. Each test
// case gets a HOME of its own.
#include "gui.h"

#include "AppDelegate.h"
#include "DefaultsController.h"
#include "environment.h"
#include "tempdir.h"

#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/debug.h>
#include <wx/evtloop.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/stdpaths.h>

#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <thread>

namespace {

class TestApp : public wxApp {
public:
    bool OnInit() override {
        SetAppName(wxT("zenti-wl-scu"));
        // Resources as the build tree lays them out: <build>/share/zenti-wl-scu.
        wxStandardPaths::Get().SetInstallPrefix(wxT(ZWL_BUILD_DIR));
        return true;
    }
};

// The HOME of the running test case: a fresh one for each case, so that
// the settings files a case leaves are not the next case's.
std::unique_ptr<zwltest::TempDir> g_home;

void freshHome() {
    g_home = std::make_unique<zwltest::TempDir>();
    setenv("HOME", g_home->path().c_str(), 1);
    // As the program's start-up does: the settings store writes there.
    mkdir((g_home->path() + "/.zenti-wl-scu").c_str(), 0777);
}

// After each case: the settings store is flushed into that case's HOME as
// at exit (the toolkit's complaints about a broken file stay quiet) and
// forgotten, so that the next case reads its own file.
void resetWindowHarness() {
    {
        wxLogNull quiet;
        DefaultsController::ResetInstance();
    }
    freshHome();
}

}  // namespace

namespace zwltest {

const std::string& testHome() { return g_home->path(); }

void pumpEvents() {
    for (int i = 0; i < 5; ++i) {
        wxTheApp->ProcessPendingEvents();
        wxTheApp->Yield(true);
        wxTheApp->ProcessIdle();
    }
}

AppDelegate* openMainWindow() {
    auto* window = new AppDelegate(nullptr);
    window->Show(true);
    pumpEvents();
    return window;
}

void closeWindow(AppDelegate* window) {
    window->Destroy();
    pumpEvents();
    wxTheApp->ProcessIdle();
}

}  // namespace zwltest

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    testing::InitGoogleTest(&argc, argv);
    if (testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();

    freshHome();
    zwltest::isolateTestCases(resetWindowHarness);

    wxTheAssertHandler = nullptr;
    wxLog::SetLogLevel(wxLOG_Info);
    // On a display that many test processes share, the toolkit now and
    // then fails to connect; a failed start deletes the application, so
    // each attempt makes a new one. What the toolkit logs meanwhile goes
    // to standard error: its default target would show it in a modal
    // message box that no one closes.
    bool started = false;
    for (int attempt = 0; attempt < 5 && !started; ++attempt) {
        if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(300));
        delete wxLog::SetActiveTarget(new wxLogStderr());
        wxApp::SetInstance(new TestApp());
        started = wxEntryStart(argc, argv);
    }
    delete wxLog::SetActiveTarget(new wxLogStderr());
    if (!started || !wxTheApp->CallOnInit()) {
        const char* display = std::getenv("DISPLAY");
        std::cerr << "The toolkit did not start on display " << (display ? display : "(none)")
                  << '\n';
        return 2;
    }
    // Some toolkit calls expect a running loop; give them one that the
    // tests never run.
    wxEventLoop loop;
    wxEventLoopBase::SetActive(&loop);

    const int rc = RUN_ALL_TESTS();

    {
        wxLogNull quiet;
        DefaultsController::ResetInstance();
    }
    wxTheApp->OnExit();
    wxEntryCleanup();
    g_home.reset();
    return rc;
}
