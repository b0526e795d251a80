// SPDX-License-Identifier: Apache-2.0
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
    // The site's file too lives in the case's own directory, never in /etc.
    mkdir((g_home->path() + "/etc").c_str(), 0777);
    DefaultsController::SetSystemWideFile(wxString::FromUTF8(zwltest::systemSettingsFile()));
}

// A toolkit assertion is a fault of the code under test: it fails the case
// that caused it (outside a case, the whole run), as the toolkit's own test
// runner makes it do.
void failOnToolkitAssertion(const wxString& file, int line, const wxString& function,
                            const wxString& condition, const wxString& message) {
    ADD_FAILURE_AT(file.utf8_str().data(), line)
        << "toolkit assertion \"" << condition.utf8_str().data() << "\" failed in "
        << function.utf8_str().data() << (message.empty() ? "" : ": ")
        << message.utf8_str().data();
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

std::string systemSettingsFile() { return g_home->path() + "/etc/zenti-wl-scu.conf"; }

void pumpEvents() {
    // Until a pass leaves nothing posted: a handler may post further events
    // (the keyboard code chains CallAfter); the toolkit's own queue is
    // emptied by each pass.
    for (int pass = 0; pass < kMaxPumpPasses; ++pass) {
        wxTheApp->ProcessPendingEvents();
        wxTheApp->Yield(true);
        wxTheApp->ProcessIdle();
        if (pass > 0 && !wxTheApp->HasPendingEvents()) return;
    }
}

bool pumpEventsUntil(const std::function<bool()>& condition, std::chrono::milliseconds bound) {
    const auto end = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) return true;
        wxTheApp->ProcessPendingEvents();
        wxTheApp->Yield(true);
        wxTheApp->ProcessIdle();
        if (!condition() && !wxTheApp->HasPendingEvents())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return condition();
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

    // What the toolkit's dialogs remember (the file chooser's folder, its
    // sorting) stays in the process: no run sees another's, and no
    // warning of a settings service that the display lacks.
    setenv("GSETTINGS_BACKEND", "memory", 0);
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

    wxSetAssertHandler(failOnToolkitAssertion);
    const int rc = RUN_ALL_TESTS();
    wxSetAssertHandler(nullptr);

    {
        wxLogNull quiet;
        DefaultsController::ResetInstance();
    }
    wxTheApp->OnExit();
    wxEntryCleanup();
    g_home.reset();
    return rc;
}
