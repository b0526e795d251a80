// SPDX-License-Identifier: Apache-2.0
// The step workflow with a journal of many open steps: how long Start and
// Complete take from the click until their answer line is journaled (the
// provider's part left out), and the memory the steps take.
//
//   zwl-bench-steps [--steps N] [--directory D]
#include "mppsjournal.h"
#include "stepworkflow.h"

#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

namespace {

// Writes a journal of open steps straight to disk, has a StepWorkflow load it on construction,
// then times one Start and one Complete for a record the journal does not hold. Each command goes
// through begin and then finish with a made-up successful outcome, which stands in for the
// provider's answer. Figures go to standard output, and the working directory is deleted both
// before and after the run.
long peakKilobytes() {
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

double secondsSince(std::chrono::steady_clock::time_point from) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

WLSCU::rpResults entry(int n) {
    WLSCU::rpResults r;
    r.PatientID = ("P" + std::to_string(n)).c_str();
    r.PatientName = "Doe^John";
    r.StudyInstanceUID = ("1.2.840." + std::to_string(n)).c_str();
    r.AccessionNumber = ("ACC" + std::to_string(n)).c_str();
    r.RequestedProcedureID = "1";
    r.sps.ScheduledProcedureStepID = "1";
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    int steps = 100000;
    std::string directory = std::filesystem::temp_directory_path() / "zwl-bench-steps";
    // Arguments are taken in pairs, so a trailing option without a value is ignored. A non-numeric
    // --steps becomes 0 and leaves the journal empty.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--steps") steps = std::atoi(argv[i + 1]);
        else if (option == "--directory") directory = argv[i + 1];
    }
    // Everything under --directory is lost here, so it must name a scratch directory.
    std::filesystem::remove_all(directory);
    std::filesystem::create_directories(directory);
    const long empty = peakKilobytes();
    {
        // The enclosing block closes the stream, which flushes the journal before the workflow
        // reads it.
        std::ofstream journal(mpps::journalFilePath(directory), std::ios::binary);
        for (int n = 0; n < steps; ++n) {
            mpps::StepInstance open;
            open.state = mpps::StepState::InProgress;
            open.sopInstanceUid = "1.2.826.0.1.4." + std::to_string(n);
            open.changed = open.started = 1800000000;
            journal << mpps::formatJournalLine(mpps::stepKeyOf(entry(n)), open);
        }
    }
    auto at = std::chrono::steady_clock::now();
    mpps::StepWorkflow workflow(directory);
    std::cout << "steps " << steps << "\nload " << secondsSince(at) << " s\n";

    // The journal holds entries 0 to steps - 1, so with the default 100000 it ends at P99999 and
    // this record is P100001.
    const WLSCU::rpResults record = entry(steps + 1);
    const OFVector<WLSCU::rpResults> listing{record};
    // The subject points at record and listing, so both must outlive the loop.
    const mpps::StepSubject subject{mpps::stepKeyOf(record), &record, &listing};
    for (const mpps::StepCommand command : {mpps::StepCommand::Start, mpps::StepCommand::Complete}) {
        at = std::chrono::steady_clock::now();
        const mpps::Begin begun = workflow.begin(command, subject, nullptr, true);
        mpps::RequestOutcome answered{true, true, 0, begun.request.sent.sopInstanceUid, false};
        workflow.finish(begun.request, answered);
        std::cout << (command == mpps::StepCommand::Start ? "start " : "complete ")
                  << secondsSince(at) << " s\n";
    }
    // Both readings are high-water marks, so memory freed in between still counts; the division
    // drops fractions, and 2047 KiB prints as 1 MB.
    std::cout << "memory +" << (peakKilobytes() - empty) / 1024 << " MB\n";
    std::filesystem::remove_all(directory);
    return 0;
}
