// SPDX-License-Identifier: Apache-2.0
// The long run of the step workflow model: seeds one after another until
// the operations or the seconds are spent; a failing seed prints the
// shortest sequence that still breaks an invariant and exits 1.
//
//   workflow-model [--operations N] [--seconds S] [--first-seed K] [--length L]
#include "model.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
    std::uint64_t operations = 100000, firstSeed = 1000, length = 400;
    double seconds = 600;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        const char* value = argv[i + 1];
        if (option == "--operations") operations = std::strtoull(value, nullptr, 10);
        else if (option == "--seconds") seconds = std::strtod(value, nullptr);
        else if (option == "--first-seed") firstSeed = std::strtoull(value, nullptr, 10);
        else if (option == "--length") length = std::strtoull(value, nullptr, 10);
        else {
            std::cerr << "unknown option " << option << '\n';
            return 2;
        }
    }
    const char* tmp = std::getenv("TMPDIR");
    const std::string parent = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
    const auto started = std::chrono::steady_clock::now();
    std::uint64_t done = 0, seed = firstSeed;
    while (done < operations &&
           std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() <
               seconds) {
        const auto ops = workflowmodel::generate(seed, length);
        const workflowmodel::RunResult result = workflowmodel::run(ops, parent);
        if (!result.ok) {
            const auto shortest = workflowmodel::shrink(ops, parent);
            std::cout << "seed " << seed << ": " << workflowmodel::run(shortest, parent).violation
                      << "\nshortest sequence (" << shortest.size() << " operations):\n";
            for (const auto& op : shortest) std::cout << "  " << workflowmodel::describe(op) << '\n';
            return 1;
        }
        done += ops.size();
        ++seed;
    }
    std::cout << done << " operations in " << seed - firstSeed << " seeds, every invariant held\n";
    return 0;
}
