// SPDX-License-Identifier: Apache-2.0
// zwl-bench-query --identifier FILE
//   writes the C-FIND identifier that the Query command sends with both
//   filters empty, as a DICOM file (the reference client's query file)
// zwl-bench-query --port P --results FILE
//   runs WLSCU::query once against 127.0.0.1:P with that identifier and
//   appends "wlscu_query_ms", "records" and "kept_response_bytes" (per
//   record) to FILE. Whatever the query writes to the standard streams goes
//   wherever the caller sent them (a file).
#include "timing.h"
#include "wlscu.h"
#include "queryidentifier.h"

#include "dcmtk/dcmdata/dcfilefo.h"

#include <csignal>
#include <iostream>
#include <string>

namespace {

std::unique_ptr<DcmDataset> broadQueryIdentifier() {
    return worklistQueryIdentifier(scheduledStepQuerySequence(wxString(), wxString()));
}

}  // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    const std::string identifierFile = zwlbench::option(argc, argv, "--identifier");
    if (!identifierFile.empty()) {
        DcmFileFormat file(broadQueryIdentifier().get());
        return file.saveFile(identifierFile.c_str(), EXS_LittleEndianExplicit).good() ? 0 : 1;
    }

    const std::string port = zwlbench::option(argc, argv, "--port");
    const std::string results = zwlbench::option(argc, argv, "--results");
    if (port.empty() || results.empty()) {
        std::cerr << "usage: zwl-bench-query --identifier FILE | --port P --results FILE\n";
        return 2;
    }
    const std::unique_ptr<DcmDataset> identifier = broadQueryIdentifier();
    const zwlbench::Stopwatch watch;
    const OFCondition cond = WLSCU::query(identifier.get(), "DUZAZURORU", "OFFIS", "127.0.0.1",
                                          std::stoi(port));
    const double ms = watch.elapsedMs();
    if (cond.bad()) return 1;
    zwlbench::appendResult(results, "wlscu_query_ms", ms);
    zwlbench::appendResult(results, "records", static_cast<double>(WLSCU::queryResults.size()));
    // What keeping each response costs a record: its string and its bytes.
    double kept = 0;
    for (const WLSCU::rpResults& record : WLSCU::queryResults)
        kept += static_cast<double>(sizeof(std::string) + record.EncodedResponse.capacity());
    if (!WLSCU::queryResults.empty())
        zwlbench::appendResult(results, "kept_response_bytes",
                               kept / static_cast<double>(WLSCU::queryResults.size()));
    return 0;
}
