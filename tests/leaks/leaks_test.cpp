// SPDX-License-Identifier: Apache-2.0
// Every operation of the network client, on its good paths and on each way
// a peer can make it fail. What these tests assert beyond "no crash" is
// that nothing of an association outlives it; in a sanitizer build the
// process then ends under LeakSanitizer, which fails it for any leak.
#include "capture.h"
#include "environment.h"
#include "mppsprovider.h"
#include "worklist.h"
#include "wlscu.h"

#include "dcmtk/dcmdata/dcdeftag.h"

#include <gtest/gtest.h>

#include <memory>

using namespace zwltest;

namespace {

// Create, set and get of one step against the provider; whatever each
// returns, the datasets that come back are the caller's to delete.
void runMppsOperations(int port) {
    DcmDataset create;
    create.putAndInsertString(DCM_PerformedProcedureStepStatus, "IN PROGRESS");
    OFString uid;
    WLSCU::createMMPS(&create, "DUZAZURORU", MppsProvider::kAETitle, "127.0.0.1", port, uid);
    expectIdle();
    if (uid.empty()) uid = "1.2.3.4.5.6.7";

    DcmDataset set;
    set.putAndInsertString(DCM_PerformedProcedureStepStatus, "COMPLETED");
    DcmDataset* returned = nullptr;
    WLSCU::updateMMPS(&set, "DUZAZURORU", MppsProvider::kAETitle, "127.0.0.1", port, uid.c_str(),
                      returned);
    delete returned;
    expectIdle();

    returned = nullptr;
    WLSCU::getMMPS("DUZAZURORU", MppsProvider::kAETitle, "127.0.0.1", port, uid.c_str(), returned);
    delete returned;
    expectIdle();
}

}  // namespace

TEST(NetworkClientLeaks, MppsOperationsOnEveryPath) {
    const std::vector<std::vector<std::string>> behaviours = {
        {},
        {"--status", "0x0110", "--error-comment", "refused"},
        {"--event-dataset"},
        {"--wrong-response"},
        {"--wrong-message-id"},
        {"--abort"},
        {"--no-uid"},
    };
    for (const auto& options : behaviours) {
        SCOPED_TRACE(options.empty() ? std::string("normal") : options[0]);
        MppsProvider provider(options);
        StreamCapture cap;
        runMppsOperations(provider.port());
    }
}

TEST(NetworkClientLeaks, MppsOperationsWithoutAPeer) {
    StreamCapture cap;
    runMppsOperations(freePort());
}

TEST(NetworkClientLeaks, VerifyAndQueryOnTheirGoodAndRefusedPaths) {
    WorklistServer server;
    WorklistEntry entry;
    server.add(entry);
    entry.steps.push_back(ScheduledStep{});
    server.add(entry);
    ASSERT_TRUE(server.start());
    WorklistServer refusing;
    ASSERT_TRUE(refusing.start({"--refuse"}));

    for (const int port : {server.port(), refusing.port()}) {
        StreamCapture cap;
        DcmDataset identifier;
        identifier.insertEmptyElement(DCM_PatientName);
        DcmItem* step = nullptr;
        identifier.findOrCreateSequenceItem(DCM_ScheduledProcedureStepSequence, step);
        WLSCU::verify("DUZAZURORU", "OFFIS", "127.0.0.1", port);
        expectIdle();
        WLSCU::query(&identifier, "DUZAZURORU", "OFFIS", "127.0.0.1", port);
        expectIdle();
        EXPECT_EQ(WLSCU::queryResults.size(), port == server.port() ? 2u : 0u);
    }
}
