// SPDX-License-Identifier: Apache-2.0
// zwl-bench-window --port P --results FILE
// Runs under a display (Xvfb). Starts the application object as the
// program does (dictionary, user directory, main window shown), points
// the "WL SCP" page at 127.0.0.1:P, and then acts as the operator does,
// with real mouse clicks sent through the display server. Each figure
// runs from the click until the window is idle: the command's result is
// there, a grid it changed has been painted since the click, and the
// event queue is empty. "_ms" is that wall-clock time, "_cpu_ms" the
// process's CPU time over it. Appends to FILE:
//   idle_rss_kb    VmHWM with the main window shown, before the query
//   query_ms       a click on Query, both filters empty
//   records        the number of records shown
//   peak_rss_kb    VmHWM once the filled window is idle
//   click_ms       a click on the row label of the fourth worklist row
//   select_all_ms  a click on the worklist grid's corner (every row)
//   sort_ms        a click on the worklist grid's "Patient ID" label
// Standard streams go wherever the caller sent them (a file).
#include "AppDelegate.h"
#include "MyApp.h"
#include "timing.h"
#include "wlscu.h"

#include <wx/app.h>
#include <wx/debug.h>
#include <wx/evtloop.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include <csignal>
#include <functional>
#include <iostream>
#include <string>

namespace {

// Long enough for a 100,000-entry query on a loaded machine.
const int kTimeoutMs = 600000;

void pumpEvents() {
    for (int i = 0; i < 5; ++i) {
        wxTheApp->ProcessPendingEvents();
        wxTheApp->Yield(true);
        wxTheApp->ProcessIdle();
    }
}

// Lets the display settle between two measurements, and keeps two clicks
// from reading as a double click.
void pause() {
    for (int i = 0; i < 25; ++i) {
        wxMilliSleep(20);
        pumpEvents();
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
        // Yield needs an active loop; this one runs only between
        // measurements.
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

// Counts the paints of the windows that show the grids' cells.
class Paints {
public:
    explicit Paints(std::initializer_list<wxWindow*> windows) {
        for (wxWindow* window : windows)
            window->Bind(wxEVT_PAINT, [this](wxPaintEvent& event) {
                ++m_count;
                event.Skip();
            });
    }
    long count() const { return m_count; }

private:
    long m_count = 0;
};

struct Timing {
    double ms = -1;
    double cpuMs = -1;
};

// Clicks at a point of the screen (the pointer is moved there first,
// outside the clock) and runs the program's event loop until done() holds,
// a paint has happened since the click and the loop finds nothing more to
// do. A negative time: not done within kTimeoutMs.
Timing clickToIdle(const wxPoint& at, const Paints& paints, const std::function<bool()>& done) {
    wxUIActionSimulator mouse;
    mouse.MouseMove(at);
    pause();
    Timing timing;
    wxGUIEventLoop loop;
    const long paintsBefore = paints.count();
    zwlbench::Stopwatch watch;
    double cpuBefore = 0;
    const auto onIdle = [&](wxIdleEvent& event) {
        event.Skip();
        if (timing.ms >= 0 || paints.count() == paintsBefore || !done() || wxTheApp->Pending())
            return;
        timing.ms = watch.elapsedMs();
        timing.cpuMs = zwlbench::processCpuMs() - cpuBefore;
        loop.Exit();
    };
    wxTheApp->Bind(wxEVT_IDLE, onIdle);
    wxTimer timeout;
    timeout.Bind(wxEVT_TIMER, [&](wxTimerEvent&) { loop.Exit(); });
    timeout.StartOnce(kTimeoutMs);
    // The click is handled by a running loop, as in the program: a command
    // that waits for its peer yields to it.
    wxTimer start;
    start.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        watch = zwlbench::Stopwatch();
        cpuBefore = zwlbench::processCpuMs();
        mouse.MouseClick();
    });
    start.StartOnce(1);
    loop.Run();
    wxTheApp->Unbind(wxEVT_IDLE, onIdle);
    timeout.Stop();
    return timing;
}

wxPoint centreOf(wxWindow* window) {
    return window->GetScreenPosition() + window->GetSize() / 2;
}

bool report(const std::string& results, const std::string& name, const Timing& timing) {
    if (timing.ms < 0) {
        std::cerr << "zwl-bench-window: " << name << " did not end\n";
        return false;
    }
    zwlbench::appendResult(results, name + "_ms", timing.ms);
    zwlbench::appendResult(results, name + "_cpu_ms", timing.cpuMs);
    return true;
}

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
    window->Raise();
    pumpEvents();
    zwlbench::appendResult(results, "idle_rss_kb", static_cast<double>(zwlbench::peakRssKb()));

    window->textWlHost()->SetValue(wxT("127.0.0.1"));
    window->textWlPort()->SetValue(wxString::FromUTF8(port.c_str()));
    window->textModality()->SetValue(wxString());
    window->textStation()->SetValue(wxString());
    pumpEvents();

    wxGrid* rp = window->gridRP();
    wxGrid* sps = window->gridSPS();
    const Paints rpPaints{rp->GetGridWindow()};
    const Paints spsPaints{sps->GetGridWindow()};
    const WorklistModel& model = window->worklist();

    const Timing query = clickToIdle(centreOf(window->FindWindow(ID_QUERY)), rpPaints, [&] {
        return !window->commandRunning() && !model.records().empty();
    });
    if (!report(results, "query", query)) return 1;
    const int records = static_cast<int>(model.records().size());
    zwlbench::appendResult(results, "records", records);
    zwlbench::appendResult(results, "peak_rss_kb", static_cast<double>(zwlbench::peakRssKb()));

    const int row = std::min(3, records - 1);
    const wxPoint rowLabel(rp->GetRowLabelSize() / 2, rp->CellToRect(row, 0).GetTop() + 3);
    const Timing click =
        clickToIdle(rp->GetGridRowLabelWindow()->ClientToScreen(rowLabel), spsPaints, [&] {
            return model.stepRows() == std::vector<int>{model.recordOfWorklistRow(row)};
        });
    if (!report(results, "click", click)) return 1;

    const Timing all = clickToIdle(centreOf(rp->GetGridCornerLabelWindow()), spsPaints, [&] {
        return static_cast<int>(model.stepRows().size()) == records;
    });
    if (!report(results, "select_all", all)) return 1;

    const wxPoint idLabel(rp->CellToRect(0, 1).GetLeft() + rp->GetColSize(1) / 2,
                          rp->GetColLabelSize() / 2);
    const Timing sort =
        clickToIdle(rp->GetGridColLabelWindow()->ClientToScreen(idLabel), rpPaints,
                    [&] { return rp->GetSortingColumn() == 1; });
    if (!report(results, "sort", sort)) return 1;
    return 0;
}
