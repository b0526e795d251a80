// SPDX-License-Identifier: Apache-2.0
#include "timing.h"

#include <ctime>
#include <fstream>
#include <sstream>

namespace zwlbench {

// Takes CPU time and peak memory from the operating system, and carries figures between programs
// in a text file. Reading splits on whitespace, so a result name must not contain any.
double processCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

long peakRssKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // rfind from position 0 tests only for a prefix; stol then skips the padding and stops at
        // the unit.
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    }
    return 0;
}

void appendResult(const std::string& file, const std::string& name, double value) {
    std::ofstream out(file, std::ios::app);
    out << name << ' ' << value << '\n';
}

std::map<std::string, std::vector<double>> readResults(const std::string& file) {
    std::map<std::string, std::vector<double>> results;
    std::ifstream in(file);
    std::string name;
    // Repeated names collect their values in file order; a missing file gives an empty map.
    double value = 0;
    while (in >> name >> value) results[name].push_back(value);
    return results;
}

std::string option(int argc, char** argv, const std::string& name,
                   const std::string& fallback) {
    // The bound keeps argv[i + 1] valid, and the first match wins.
    for (int i = 1; i + 1 < argc; ++i)
        if (name == argv[i]) return argv[i + 1];
    return fallback;
}

}  // namespace zwlbench
