// SPDX-License-Identifier: Apache-2.0
// The step workflow against a model: seeded random sequences of operator
// actions, provider answers, journal write faults, clock jumps, a second
// program instance on the same journal and kills, run against a small
// in-process MPPS provider, with the invariants checked after every
// operation. A failing sequence is shrunk by deleting operations.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace workflowmodel {

// One operation with all its random choices drawn up front, so that a
// sequence replays exactly and can be shrunk by deleting operations.
struct Op {
    enum class Kind {
        Requery,      // the worklist answers anew
        Command,      // Start, Complete or Abort on a listed entry
        JournalEnd,   // Complete or Abort of a journal step (Performed Steps)
        EndLocally,   // "Mark ended locally" of a journal step
        Deliver,      // the provider answers the request in flight
        DiskFault,    // the next journal writes fail
        ClockJump,    // the wall clock steps
        Kill,         // the program instance dies and starts again
    };
    Kind kind = Kind::Requery;
    int instance = 0;  // which of the two program instances
    std::uint32_t a = 0, b = 0, c = 0, d = 0;
};

std::string describe(const Op& op);

struct RunResult {
    bool ok = true;
    std::size_t failedAt = 0;  // index of the operation after which an invariant broke
    std::string violation;
};

// Runs the operations in a fresh journal directory under parentDirectory.
RunResult run(const std::vector<Op>& ops, const std::string& parentDirectory);

// count operations drawn from the seed.
std::vector<Op> generate(std::uint64_t seed, std::size_t count);

// The shortest sequence found (by deleting operations) that still breaks
// an invariant.
std::vector<Op> shrink(std::vector<Op> ops, const std::string& parentDirectory);

}  // namespace workflowmodel
