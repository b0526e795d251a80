// SPDX-License-Identifier: Apache-2.0
// The step workflow against the model for a fixed set of seeds; a failing
// seed prints the shortest sequence of operations that still breaks an
// invariant. scripts/model-test runs the same for longer.
#include "model.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

namespace {

std::string parentDirectory() {
    const char* tmp = std::getenv("TMPDIR");
    return tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
}

TEST(StepWorkflowModel, FixedSeedsKeepEveryInvariant) {
    for (std::uint64_t seed = 1; seed <= 40; ++seed) {
        const std::vector<workflowmodel::Op> ops = workflowmodel::generate(seed, 300);
        const workflowmodel::RunResult result = workflowmodel::run(ops, parentDirectory());
        if (result.ok) continue;
        const std::vector<workflowmodel::Op> shortest =
            workflowmodel::shrink(ops, parentDirectory());
        std::ostringstream steps;
        for (const workflowmodel::Op& op : shortest) steps << "  " << workflowmodel::describe(op) << '\n';
        ADD_FAILURE() << "seed " << seed << ": " << workflowmodel::run(shortest, parentDirectory()).violation
                      << "\nshortest sequence:\n" << steps.str();
    }
}

}  // namespace
