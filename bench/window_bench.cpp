// SPDX-License-Identifier: Apache-2.0
// zwl-bench-window --port P --results FILE
// Runs under a display (Xvfb). Starts the application object as the
// program does (dictionary, user directory, main window shown), points
// the "WL SCP" page at 127.0.0.1:P and presses Query once, with both
// filters empty. Appends to FILE:
//   window_ms   from the button event to the handler's return (grid
//               filled, columns sized)
//   records     the number of records shown
//   idle_rss_kb VmHWM with the main window shown, before the query
//   peak_rss_kb VmHWM once the filled window has been painted
//   click_ms    one click on a row label of the requested-procedure grid
//               (a record in the middle): from the selection to the
//               window painted again with that record's step
//   select_all_ms  the same for selecting every row of that grid
//   grid_ms     the grid part alone, on a second fresh main window, from
//               the records of that query
// Standard streams go wherever the caller sent them (a file).
#include "AppDelegate.h"
#include "MyApp.h"
#include "grids.h"
#include "timing.h"
#include "wlscu.h"

#include <wx/app.h>
#include <wx/debug.h>
#include <wx/evtloop.h>
#include <wx/init.h>
#include <wx/log.h>

#include <csignal>
#include <iostream>
#include <string>

namespace {

void pumpEvents() {
    for (int i = 0; i < 5; ++i) {
        wxTheApp->ProcessPendingEvents();
        wxTheApp->Yield(true);
        wxTheApp->ProcessIdle();
    }
}

// The toolkit's entry and exit around the measurements.
class Toolkit {
public:
    Toolkit(int& argc, char** argv) {
        wxTheAssertHandler = nullptr;
        wxLog::SetLogLevel(wxLOG_Info);
        wxApp::SetInstance(new MyApp());
        m_ok = wxEntryStart(argc, argv) && wxTheApp->CallOnInit();
        // Yield needs an active loop; this one is never run.
        if (m_ok) wxEventLoopBase::SetActive(&m_loop);
    }
    ~Toolkit() {
        if (!m_ok) return;
        for (wxWindow* window : wxTopLevelWindows) window->Destroy();
        pumpEvents();
        wxTheApp->OnExit();
        wxEntryCleanup();
    }
    Toolkit(const Toolkit&) = delete;
    Toolkit& operator=(const Toolkit&) = delete;
    bool ok() const { return m_ok; }

private:
    bool m_ok = false;
    wxEventLoop m_loop;
};

}  // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    const std::string port = zwlbench::option(argc, argv, "--port");
    const std::string results = zwlbench::option(argc, argv, "--results");
    if (port.empty() || results.empty()) {
        std::cerr << "usage: zwl-bench-window --port P --results FILE\n";
        return 2;
    }
    int wxArgc = 1;
    Toolkit toolkit(wxArgc, argv);
    auto* window = toolkit.ok() ? dynamic_cast<AppDelegate*>(wxTheApp->GetTopWindow()) : nullptr;
    if (window == nullptr) return 1;
    pumpEvents();
    zwlbench::appendResult(results, "idle_rss_kb", static_cast<double>(zwlbench::peakRssKb()));

    window->textWlHost()->SetValue(wxT("127.0.0.1"));
    window->textWlPort()->SetValue(wxString::FromUTF8(port.c_str()));
    window->textModality()->SetValue(wxString());
    window->textStation()->SetValue(wxString());
    pumpEvents();

    wxCommandEvent press(wxEVT_BUTTON, ID_QUERY);
    press.SetEventObject(window->FindWindow(ID_QUERY));
    const zwlbench::Stopwatch whole;
    window->GetEventHandler()->ProcessEvent(press);
    const double wholeMs = whole.elapsedMs();
    pumpEvents();
    window->Update();
    const int records = static_cast<int>(window->displayedRecords().size());
    if (records == 0) return 1;
    zwlbench::appendResult(results, "window_ms", wholeMs);
    zwlbench::appendResult(results, "records", records);
    zwlbench::appendResult(results, "peak_rss_kb", static_cast<double>(zwlbench::peakRssKb()));

    // The selection handler runs inside the selecting call, as it does
    // inside the mouse handler of a click.
    wxGrid* rp = window->gridRP();
    const zwlbench::Stopwatch click;
    rp->SelectRow(records / 2);
    window->Update();
    zwlbench::appendResult(results, "click_ms", click.elapsedMs());
    if (window->gridSPS()->GetCellValue(0, 0).empty()) return 1;
    pumpEvents();
    const zwlbench::Stopwatch all;
    rp->SelectAll();
    window->Update();
    zwlbench::appendResult(results, "select_all_ms", all.elapsedMs());
    if (window->gridSPS()->GetCellValue(records - 1, 0).empty()) return 1;
    pumpEvents();

    auto* fresh = new AppDelegate(nullptr);
    fresh->Show(true);
    pumpEvents();
    const zwlbench::Stopwatch grid;
    worklistgrid::showQueryResults(*fresh->gridRP(), *fresh->gridSPS(), *fresh->gridMPPS(),
                                   window->displayedRecords(), window->worklist().worklistRows());
    zwlbench::appendResult(results, "grid_ms", grid.elapsedMs());
    pumpEvents();
    return 0;
}
