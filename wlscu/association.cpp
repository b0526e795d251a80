// Opening and closing the client's single association.
#include "guardedtransport.h"
#include "wlscu.h"

#include "dcmtk/dcmnet/cond.h"
#include "dcmtk/dcmnet/diutil.h"
#include "dcmtk/ofstd/ofstd.h"

#include <cstdio>
#include <iostream>

T_ASC_Network* WLSCU::net = nullptr;
T_ASC_Association* WLSCU::assoc = nullptr;
int WLSCU::timeout = 0;
T_DIMSE_BlockingMode WLSCU::blockMode = DIMSE_BLOCKING;
WLSCU::NEventReportHandler* WLSCU::eventHandler = nullptr;
OFVector<WLSCU::rpResults> WLSCU::queryResults;

namespace {

const char* const kTransferSyntaxes[] = {
    "1.2.840.10008.1.2",    // Implicit VR Little Endian
    "1.2.840.10008.1.2.1",  // Explicit VR Little Endian
    "1.2.840.10008.1.2.2",  // Explicit VR Big Endian
};

// The called presentation address never exceeds this many characters;
// a longer host name is cut rather than written past the buffer.
constexpr size_t kMaxPresentationAddress = 270;

void reportFailure(const char* line, const OFCondition& cond) {
    std::cout << line;
    DimseCondition::dump(cond);
}

}  // namespace

void WLSCU::abortAssociation() {
    if (assoc != nullptr) {
        wlscu::limitClosingWait();
        ASC_abortAssociation(assoc);
        ASC_destroyAssociation(&assoc);
    }
    if (net != nullptr) ASC_dropNetwork(&net);
    assoc = nullptr;
    net = nullptr;
}

OFCondition WLSCU::negotiateAssociation(const char* callingAETitle,
                                        const char* calledAETitle,
                                        const char* peerHost, int peerPort,
                                        long maxPDU,
                                        const char* abstractSyntax) {
    // Whatever an earlier operation left open is closed first, so that no
    // connection or memory survives into the new association.
    abortAssociation();

    OFCondition cond = ASC_initializeNetwork(NET_REQUESTOR, 0, 1000, &net, 0);
    if (cond.bad()) {
        reportFailure("ASC_initializeNetwork() failed\n", cond);
        net = nullptr;
        return cond;
    }
    cond = wlscu::useGuardedTransport(net, maxPDU);
    if (cond.bad()) {
        reportFailure("ASC_setTransportLayer() failed\n", cond);
        abortAssociation();
        return cond;
    }

    T_ASC_Parameters* params = nullptr;
    cond = ASC_createAssociationParameters(&params, maxPDU);
    if (cond.bad()) {
        reportFailure("ASC_createAssociationParameters() failed\n", cond);
        if (params != nullptr) ASC_destroyAssociationParameters(&params);
        abortAssociation();
        return cond;
    }

    cond = ASC_setAPTitles(params, callingAETitle, calledAETitle, nullptr);
    if (cond.bad()) reportFailure("ASC_setAPTitles() failed\n", cond);

    char calledAddress[kMaxPresentationAddress + 1];
    std::snprintf(calledAddress, sizeof calledAddress, "%s:%d",
                  peerHost != nullptr ? peerHost : "", peerPort);
    const OFString localHost = OFStandard::getHostName();
    cond = ASC_setPresentationAddresses(params, localHost.c_str(),
                                        calledAddress);
    if (cond.bad()) {
        ASC_destroyAssociationParameters(&params);
        abortAssociation();
        return cond;
    }

    cond = ASC_addPresentationContext(
        params, 1, abstractSyntax, const_cast<const char**>(kTransferSyntaxes),
        static_cast<int>(sizeof kTransferSyntaxes / sizeof kTransferSyntaxes[0]),
        ASC_SC_ROLE_DEFAULT);
    if (cond.bad()) reportFailure("ASC_addPresentationContext() failed\n", cond);

    cond = ASC_requestAssociation(net, params, &assoc, nullptr, nullptr,
                                  DUL_BLOCK, 0);
    if (cond.bad()) {
        if (cond == DUL_ASSOCIATIONREJECTED) {
            T_ASC_RejectParameters rej;
            ASC_getRejectParameters(params, &rej);
            OFString text;
            ASC_printRejectParameters(text, &rej);
            std::cout << "negotiateAssociation"
                      << " ASC_requestAssociation() Rejected\n"
                      << text;
        } else {
            std::cout << "ASC_requestAssociation() failed\n";
        }
        // The association structure (when one was made) owns the
        // parameters; otherwise they are still ours to free.
        if (assoc == nullptr) ASC_destroyAssociationParameters(&params);
        abortAssociation();
        return cond;
    }

    // A context accepted under an ID that was never proposed carries no
    // abstract syntax and cannot be used; it counts as none.
    if (ASC_countAcceptedPresentationContexts(params) == 0 ||
        ASC_findAcceptedPresentationContextID(assoc, abstractSyntax) == 0) {
        DCMNET_ERROR("No Acceptable Presentation Contexts");
        abortAssociation();
        return NET_EC_NoAcceptablePresentationContexts;
    }
    return EC_Normal;
}

OFCondition WLSCU::releaseAssociation() {
    DCMNET_TRACE("releaseAssociation" << 681);
    if (assoc == nullptr) return EC_Normal;

    wlscu::limitClosingWait();
    OFCondition cond = ASC_releaseAssociation(assoc);
    if (cond.good()) {
        cond = ASC_destroyAssociation(&assoc);
        if (cond.good()) cond = ASC_dropNetwork(&net);
    }
    // A release or destruction that failed still must not leave the
    // connection or its memory behind.
    abortAssociation();
    return cond;
}
