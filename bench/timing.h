// SPDX-License-Identifier: Apache-2.0
// Small helpers shared by the benchmark programs: a monotonic stopwatch,
// the process's peak resident set size, and the result lines that the
// measuring programs hand to the driver.
#pragma once

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace zwlbench {

class Stopwatch {
public:
    Stopwatch() : m_start(std::chrono::steady_clock::now()) {}
    double elapsedMs() const {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() -
                                                         m_start)
            .count();
    }

private:
    std::chrono::steady_clock::time_point m_start;
};

// CPU time this process has used so far, all threads, in ms.
double processCpuMs();

// VmHWM of this process in KiB (0 when /proc does not tell).
long peakRssKb();

// A measuring program appends "name value" lines to the driver's result
// file; the driver reads them back, one list of values per name.
void appendResult(const std::string& file, const std::string& name, double value);
std::map<std::string, std::vector<double>> readResults(const std::string& file);

// The value of a "--name value" option, or fallback.
std::string option(int argc, char** argv, const std::string& name,
                   const std::string& fallback = std::string());

}  // namespace zwlbench
