// SPDX-License-Identifier: Apache-2.0
// zwl-bench [--runs R] [--sizes 1000,10000,100000] [--repeated-texts]
// Runs every measurement of the query path, the clicks, start-up and
// memory against the project's worklist peer on 127.0.0.1 and prints one
// Markdown table of medians. Needs a display (run it under xvfb-run).
// Every measuring program runs as a process of its own, once per round,
// and the rounds interleave the program under test with DCMTK's findscu
// (once printing every response, once silent: the network floor) so that
// a change of load on the machine hits all alike. The peer's generated
// entries differ in every displayed text, as a real worklist's do, unless
// --repeated-texts is given.
#include "process.h"
#include "tempdir.h"
#include "timing.h"

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using zwlbench::Stopwatch;
using zwltest::Process;

namespace {

const std::string kBenchDir = ZWL_BENCH_DIR;
const std::string kTestBin = ZWL_TEST_BIN_DIR;
const char* const kWindowTitle = "zenti-wl-scu";
// A 100,000-entry window run takes minutes on a loaded machine.
const int kTimeoutMs = 600000;

[[noreturn]] void fail(const std::string& why) {
    std::cerr << "zwl-bench: " << why << "\n";
    std::exit(1);
}

// Waits for a child with a fine polling step (the support library's wait
// sleeps 10 ms between looks, too coarse for timing). Returns the wait
// status, or -1 when it did not end in time.
int finish(Process& child, int timeoutMs) {
    const Stopwatch watch;
    while (child.running()) {
        // The limit is tested only while the child still runs. On -1 the child is left as it is,
        // and the caller decides what to do.
        if (watch.elapsedMs() > timeoutMs) return -1;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return child.wait(0);
}

// The -1 from finish is not a wait status, so it is ruled out before the macros see it. A child
// ended by a signal counts as failed too.
bool succeeded(int status) { return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0; }

// Runs a program to its end; its output goes to outputFile. Returns the
// wall-clock time from before the fork to its end.
double timedRun(const std::vector<std::string>& argv, const std::string& outputFile,
                const std::vector<std::string>& env = {}) {
    const Stopwatch watch;
    Process child(argv, outputFile, env);
    const int status = finish(child, kTimeoutMs);
    // Read before the status is judged, so that only the child's run is in the figure. A failed
    // run ends the whole benchmark, so its time never enters a series.
    const double ms = watch.elapsedMs();
    if (!succeeded(status)) fail(argv[0] + " failed; see " + outputFile);
    return ms;
}

// Takes a copy, because sorting must not disturb the caller's series, which stays in round order.
// An even count averages the middle two: 1, 2, 3 and 10 give 2.5. An empty series gives 0.
double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::string fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// "median (min–max)" of a series of milliseconds.
std::string spread(const std::vector<double>& values) {
    if (values.empty()) return "–";
    // For 12.4, 10.2 and 15.8 the cell reads "12 (10–16)": each figure is rounded on its own, to
    // whole milliseconds.
    const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
    return fixed(median(values), 0) + " (" + fixed(*lo, 0) + "–" + fixed(*hi, 0) + ")";
}

std::string withThousands(long n) {
    std::string digits = std::to_string(n);
    // Commas go in from the right, so the positions still to come do not shift. For 1234567 the
    // first goes in at 4 and the next at 1, giving "1,234,567"; a number of three digits or fewer
    // stays as it is.
    for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3) digits.insert(i, ",");
    return digits;
}

// What one column of the table is made from. The series are all of the same type, so that
// printTable can choose one by a pointer to member. The times are in milliseconds and the two RSS
// series in KiB.
struct SizeResults {
    long entries = 0;
    std::string load;  // the load average when this size started
    std::vector<double> query, window, findscu, silent, click, clickCpu, selectAll, selectAllCpu,
        sort, sortCpu, idleRssKb, rssKb;
    std::vector<double> keptBytes;  // per record, for its kept response
};

// Reads the first three fields of the file that Linux provides. They are kept as text, since they
// are only printed.
std::string loadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

// The worklist peer serving n generated entries for as long as it lives.
class Peer {
public:
    Peer(long entries, bool distinctTexts, const std::string& log)
        : m_port(zwltest::freePort()) {
        std::vector<std::string> argv{kTestBin + "/zwl-wlpeer", "--port", std::to_string(m_port),
                                      "--generate", std::to_string(entries)};
        if (distinctTexts) argv.push_back("--distinct-texts");
        m_process = std::make_unique<Process>(argv, log);
        // The constructor returns only once the port accepts connections; otherwise the first
        // measured client could start before the peer listens.
        if (!zwltest::waitForListening(m_port)) fail("the worklist peer did not start; see " + log);
    }
    int port() const { return m_port; }

private:
    int m_port;
    std::unique_ptr<Process> m_process;
};

// Measures one size against a single peer that serves all its rounds. The two findscu times are
// taken here from outside the process, while every other figure is read back from the results file
// whose path the measuring programs receive.
SizeResults measureSize(long entries, int runs, bool distinctTexts, const zwltest::TempDir& work) {
    SizeResults r;
    r.entries = entries;
    r.load = loadAverage();
    const std::string tag = std::to_string(entries);
    const Peer peer(entries, distinctTexts, work.file("peer-" + tag + ".log"));
    const std::string port = std::to_string(peer.port());
    const std::string identifier = work.file("query.dcm");
    // Must run before the loop, because both findscu commands are given this identifier file as
    // their query.
    timedRun({kBenchDir + "/zwl-bench-query", "--identifier", identifier}, work.file("identifier.log"));

    // Points the home directory of the measuring programs at the work folder instead of the user's
    // own.
    const std::vector<std::string> home{"HOME=" + work.path()};
    const std::string results = work.file("results-" + tag + ".txt");
    const std::string warmUp = work.file("warm-up.txt");
    // Round 0 warms the caches and is not counted.
    for (int round = 0; round <= runs; ++round) {
        const double findscuMs =
            timedRun({ZWL_FINDSCU, "-W", "-v", "-aet", "DUZAZURORU", "-aec", "OFFIS", "127.0.0.1",
                      port, identifier},
                     work.file("findscu-" + tag + ".out"));
        // The network floor: the same exchange, nothing printed.
        const double silentMs =
            timedRun({ZWL_FINDSCU, "-W", "-sr", "-aet", "DUZAZURORU", "-aec", "OFFIS",
                      "127.0.0.1", port, identifier},
                     work.file("silent-" + tag + ".out"));
        // The warm-up round gets a results file of its own that is never read, just as its findscu
        // times are left out below.
        const std::string into = round == 0 ? warmUp : results;
        timedRun({kBenchDir + "/zwl-bench-query", "--port", port, "--results", into},
                 work.file("query-" + tag + ".out"), home);
        timedRun({kBenchDir + "/zwl-bench-window", "--port", port, "--results", into},
                 work.file("window-" + tag + ".out"), home);
        if (round > 0) {
            r.findscu.push_back(findscuMs);
            r.silent.push_back(silentMs);
        }
    }
    auto values = zwlbench::readResults(results);
    // A query that returned too few entries would look fast, so a wrong count ends the run before
    // any of its figures is used.
    for (double n : values["records"])
        if (static_cast<long>(n) != entries)
            fail("a query returned " + fixed(n, 0) + " records instead of " + tag);
    // Two similar names to keep apart: this one is the query without a window, row 4 of the table,
    // while query_ms below is the query in the window, row 1.
    r.query = values["wlscu_query_ms"];
    r.window = values["query_ms"];
    r.click = values["click_ms"];
    r.clickCpu = values["click_cpu_ms"];
    r.selectAll = values["select_all_ms"];
    r.selectAllCpu = values["select_all_cpu_ms"];
    r.sort = values["sort_ms"];
    r.sortCpu = values["sort_cpu_ms"];
    r.idleRssKb = values["idle_rss_kb"];
    r.rssKb = values["peak_rss_kb"];
    r.keptBytes = values["kept_response_bytes"];
    return r;
}

// From the fork of the real program to its main window being mapped.
std::vector<double> measureStartup(int runs, const zwltest::TempDir& work) {
    const std::string xwindow = kTestBin + "/zwl-xwindow";
    std::vector<double> times;
    for (int round = 0; round <= runs; ++round) {
        // A new home for every round, so that no start finds files that an earlier one left there.
        const zwltest::TempDir home;
        const Stopwatch watch;
        Process app({ZWL_APP_BIN}, work.file("app.log"), {"HOME=" + home.path()});
        // By process id as well: every main window has the same title.
        const std::string pid = std::to_string(app.pid());
        // A second process watches for the window, and the time is read when it ends, so the
        // figure includes that process noticing the window.
        Process waiter({xwindow, "wait", kWindowTitle, "20000", pid}, "");
        const int status = finish(waiter, 30000);
        const double ms = watch.elapsedMs();
        if (!succeeded(status)) fail("the main window did not appear; see " + work.file("app.log"));
        // The window is closed rather than the process killed, so the program can end normally.
        // The closer's own status is not looked at, because the check of the program's exit status
        // below shows whether closing worked.
        Process closer({xwindow, "close", kWindowTitle, "5000", pid}, "");
        finish(closer, 10000);
        if (!succeeded(app.wait(10000))) fail("the program did not end after its window closed");
        if (round > 0) times.push_back(ms);
    }
    return times;
}

std::string verdict(bool met) { return met ? "met" : "**missed**"; }

// The verdict of a target that holds at one size; "not measured" when the
// run did not include that size.
template <class Test>
std::string verdictAt(const std::vector<SizeResults>& sizes, long entries, Test met) {
    // Only the column with exactly this number of entries decides; the other sizes have no
    // influence on the verdict.
    for (const SizeResults& s : sizes)
        if (s.entries == entries) return verdict(met(s));
    return "not measured at " + withThousands(entries);
}

void printTable(const std::vector<SizeResults>& sizes, const std::vector<double>& startup,
                int runs) {
    // The heading and the rule below it grow together, one column per size, because Markdown needs
    // the same number of cells in both.
    std::ostringstream head, rule;
    head << "| Measurement (" << (runs == 1 ? "one run" : "median of " + std::to_string(runs) + " runs, min–max") << ")";
    rule << "|---";
    for (const SizeResults& s : sizes) {
        head << " | N = " << withThousands(s.entries);
        rule << "|--:";
    }
    head << " | Goal | Verdict |";
    rule << "|---|---|";
    std::cout << head.str() << "\n" << rule.str() << "\n";

    // Prints one line of the table. The cell argument is called once per size and returns that
    // column's text; rows that are only informative pass an empty goal and verdict.
    auto row = [&](const std::string& name, auto cell, const std::string& target,
                   const std::string& result) {
        std::cout << "| " << name;
        for (const SizeResults& s : sizes) std::cout << " | " << cell(s);
        std::cout << " | " << target << " | " << result << " |\n";
    };
    auto spreadOf = [](std::vector<double> SizeResults::*series) {
        // The pointer to member is captured by value, because the returned function is used after
        // spreadOf itself has ended.
        return [series](const SizeResults& s) { return spread(s.*series); };
    };
    // Judges the median of a series, not its slowest run, and a value equal to the limit still
    // meets it.
    auto atMost = [&](std::vector<double> SizeResults::*series, long entries, double limit) {
        return verdictAt(sizes, entries,
                         [=](const SizeResults& s) { return median(s.*series) <= limit; });
    };
    row("Load average (1, 5, 15 min) at the start", [](const SizeResults& s) { return s.load; },
        "", "");
    row("1. Query in the window, click to idle, ms", spreadOf(&SizeResults::window), "", "");
    row("2. `findscu -W -v` (prints every response), ms", spreadOf(&SizeResults::findscu), "",
        "");
    row("3. `findscu -W -sr` (prints nothing: the network floor), ms",
        spreadOf(&SizeResults::silent), "", "");
    row("4. `WLSCU::query` alone, no window, ms", spreadOf(&SizeResults::query), "", "");

    auto ratio = [](const SizeResults& s, std::vector<double> SizeResults::*reference) {
        // The quotient of two medians, not the median of the quotients of each round: medians of
        // 900 and 300 ms give 3.0.
        return median(s.window) / median(s.*reference);
    };
    auto ratioRow = [&](const std::string& name, std::vector<double> SizeResults::*reference,
                        double at10k, double at100k) {
        // Equal limits are merged into one phrase: 0.5 and 0.5 give "≤ 0.5 at 10,000 and 100,000",
        // while 3.0 and 3.5 are written out one after the other.
        const std::string goal = "≤ " + fixed(at10k, 1) + " at 10,000" +
                                 (at100k == at10k ? " and 100,000" : ", ≤ " + fixed(at100k, 1) + " at 100,000");
        // The cell is rounded to two decimals but the verdict uses the full value, so a ratio of
        // 3.004 is shown as 3.00 and still misses a goal of 3.0.
        row(name, [&](const SizeResults& s) { return "**" + fixed(ratio(s, reference), 2) + "**"; },
            goal,
            verdictAt(sizes, 10000, [&](const SizeResults& s) { return ratio(s, reference) <= at10k; }) +
                ", " +
                verdictAt(sizes, 100000,
                          [&](const SizeResults& s) { return ratio(s, reference) <= at100k; }));
    };
    ratioRow("**1 ÷ 3**", &SizeResults::silent, 3.0, 3.5);
    ratioRow("**1 ÷ 2**", &SizeResults::findscu, 0.5, 0.5);

    row("5. One click on a worklist row label, to idle, ms", spreadOf(&SizeResults::click), "", "");
    // The goal text and the numbers given to atMost are written separately, here and in the rows
    // below, so a changed limit has to be changed in both.
    row("6. The same click, CPU ms", spreadOf(&SizeResults::clickCpu), "≤ 20 at 100,000",
        atMost(&SizeResults::clickCpu, 100000, 20));
    row("7. Select-all (corner click), to idle, ms", spreadOf(&SizeResults::selectAll),
        "≤ 100 at 10,000", atMost(&SizeResults::selectAll, 10000, 100));
    row("8. Select-all, CPU ms", spreadOf(&SizeResults::selectAllCpu), "", "");
    row("9. Sort (column label click), to idle, ms", spreadOf(&SizeResults::sort),
        "≤ 100 at 10,000", atMost(&SizeResults::sort, 10000, 100));
    row("10. Sort, CPU ms", spreadOf(&SizeResults::sortCpu), "", "");

    auto rssMb = [](const SizeResults& s) { return median(s.rssKb) / 1024.0; };
    auto idleMb = [](const SizeResults& s) { return median(s.idleRssKb) / 1024.0; };
    auto perEntryKb = [](const SizeResults& s) {
        // Both medians are in KiB: 40,000 before and 62,000 after a query for 10,000 entries give
        // 2.2 for each entry.
        return (median(s.rssKb) - median(s.idleRssKb)) / static_cast<double>(s.entries);
    };
    // This goal has no size of its own, so every column must meet it and a single one above 47.7
    // misses it.
    row("Peak RSS with the window shown, before the query, MiB",
        [&](const SizeResults& s) { return fixed(idleMb(s), 1); }, "≤ 47.7",
        verdict(std::all_of(sizes.begin(), sizes.end(),
                            [&](const SizeResults& s) { return idleMb(s) <= 47.7; })));
    row("Peak RSS after the query, MiB", [&](const SizeResults& s) { return fixed(rssMb(s), 1); },
        "", "");
    row("Memory per entry (after − before the query, ÷ N), KiB",
        [&](const SizeResults& s) { return fixed(perEntryKb(s), 2); }, "≤ 2.30 at 10,000 and 100,000",
        verdictAt(sizes, 10000, [&](const SizeResults& s) { return perEntryKb(s) <= 2.3; }) + ", " +
            verdictAt(sizes, 100000, [&](const SizeResults& s) { return perEntryKb(s) <= 2.3; }));
    // Judged over all columns as well, since what is kept for one entry is compared with the same
    // limit at any size.
    row("Kept response per entry (string and bytes), bytes",
        [](const SizeResults& s) { return fixed(median(s.keptBytes), 0); }, "≤ 1,024",
        verdict(std::all_of(sizes.begin(), sizes.end(), [](const SizeResults& s) {
            return median(s.keptBytes) <= 1024;
        })));
    std::cout << "| Start-up to main window shown, ms | " << spread(startup);
    // Start-up does not depend on the number of entries, so its figure stands in the first size
    // column and the others stay empty. With three sizes that takes two empty cells, which keeps
    // the goal and the verdict under their headings.
    for (size_t i = 1; i < sizes.size(); ++i) std::cout << " | ";
    std::cout << " | ≤ 500 | " << verdict(median(startup) <= 500) << " |\n";
}

// Keeps the order in which the sizes were given, which becomes the order of measuring and of the
// columns. An empty text yields no item and is refused.
std::vector<long> parseSizes(const std::string& text) {
    std::vector<long> sizes;
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ',')) sizes.push_back(std::stol(item));
    if (sizes.empty()) fail("no sizes");
    return sizes;
}

}  // namespace

int main(int argc, char** argv) {
    // Tested before anything is started, because the findscu runs need no display and the lack of
    // one would otherwise show only at the window program.
    if (std::getenv("DISPLAY") == nullptr) fail("needs a display; run it under xvfb-run");
    const int runs = std::stoi(zwlbench::option(argc, argv, "--runs", "5"));
    const std::vector<long> sizes =
        parseSizes(zwlbench::option(argc, argv, "--sizes", "1000,10000,100000"));
    bool distinctTexts = true;
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]) == "--repeated-texts") distinctTexts = false;
    if (runs < 1) fail("--runs must be at least 1");

    // Shared by all sizes and by the start-up runs. The logs named in error messages lie in it.
    const zwltest::TempDir work;
    std::vector<SizeResults> results;
    for (long n : sizes) {
        // Progress goes to the error stream, so that standard output holds nothing but the table
        // and can be redirected to a file.
        std::cerr << "zwl-bench: " << n << " entries, " << runs << " runs\n";
        results.push_back(measureSize(n, runs, distinctTexts, work));
    }
    std::cerr << "zwl-bench: start-up, " << runs << " runs\n";
    const std::vector<double> startup = measureStartup(runs, work);
    // Printed only at the end, because each row needs the figures of every size.
    printTable(results, startup, runs);
    return 0;
}
