// SPDX-License-Identifier: Apache-2.0
// Shared by the DIMSE-N and MPPS tests: the provider's SOP class, a step
// dataset and the association the exchange tests open themselves.
#pragma once

#include "environment.h"
#include "mppsprovider.h"
#include "wlscu.h"

#include "dcmtk/dcmdata/dcdeftag.h"

#include <gtest/gtest.h>

namespace zwltest {

// The N-CREATE attribute list of a started step, reduced to what the
// provider looks at.
inline void fillStartedStep(DcmDataset& dataset, const char* modality = "CT") {
    dataset.putAndInsertString(DCM_PerformedProcedureStepStatus, "IN PROGRESS");
    dataset.putAndInsertString(DCM_Modality, modality);
}

inline OFCondition associate(const MppsProvider& provider) {
    return WLSCU::negotiateAssociation("ZWLTEST", provider.aeTitle(),
                                       "127.0.0.1", provider.port(),
                                       wlscu::kMaxPDU, wlscu::kMppsSopClass);
}

// The client holds neither an association nor a network, and the provider
// saw the connection end in the given way ("released" or "aborted by the
// peer").
inline void expectClosed(const MppsProvider& provider, const char* how) {
    expectIdle();
    EXPECT_TRUE(provider.waitForLog(std::string("> association ") + how))
        << provider.log();
}

}  // namespace zwltest
