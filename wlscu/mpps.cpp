// Modality Performed Procedure Step operations: each opens its own
// association to the MPPS provider, sends one DIMSE-N request and closes it.
#include "dimsestatus.h"
#include "exchange.h"
#include "nrequest.h"
#include "peertext.h"
#include "requestsent.h"
#include "wlscu.h"

#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmnet/diutil.h"

#include <iostream>

namespace {

// A refusal from the provider: the step was not started or not ended, so
// the caller must not record it as such. Warnings pass as success.
OFCondition refusal(unsigned short code, const char* service, Uint16 status,
                    const char* meaning, const OFString& errorComment) {
    OFString text(meaning);
    if (!errorComment.empty())
        text += OFString(", Error Comment: ") + wlscu::printablePeerText(errorComment.c_str()).c_str();
    return wlscu::statusCondition(code, service, status, text.c_str());
}

bool refused(wlscu::Service service, Uint16 status) {
    return wlscu::classifyStatus(service, status) == wlscu::StatusClass::Failure;
}

// Every MPPS operation has an association of its own with the provider.
wlscu::AssociationParameters mppsPeer(const char* callingAETitle, const char* calledAETitle,
                                      const char* peerHost, int peerPort) {
    return wlscu::parametersFor(callingAETitle, calledAETitle, peerHost, peerPort,
                                wlscu::kMppsSopClass);
}

}  // namespace

OFCondition WLSCU::createMMPS(DcmDataset* attributeList,
                              const char* callingAETitle,
                              const char* calledAETitle, const char* peerHost,
                              int peerPort, OFString& sopInstanceUid) {
    wlscu::noteRequestWriting(false);
    return wlscu::runExchange(
        mppsPeer(callingAETitle, calledAETitle, peerHost, peerPort), "N-CREATE",
        [&](wlscu::Exchange& exchange) {
            OFCondition cond = exchange.open();
            if (cond.bad()) return cond;

            Uint16 status = STATUS_Success;
            OFString errorComment;
            DcmDataset* returned = nullptr;
            cond = exchange.outcome(wlscu::createRequest(wlscu::kMppsSopClass, sopInstanceUid,
                                                         attributeList, status, errorComment,
                                                         returned));
            // The provider's copy of the new instance is of no use to the caller.
            delete returned;
            if (cond.bad()) {
                // The exchange broke off: the association is in no state for a
                // release, and nothing may outlive this call.
                abortAssociation();
                return cond;
            }

            const OFCondition released = releaseAssociation();
            if (refused(wlscu::Service::NCreate, status))
                return refusal(wlscu::kCreateStatusCode, "N-CREATE", status,
                               DU_ncreateStatusString(status), errorComment);
            if (released.bad()) return wlscu::releaseFailedAfterSuccess("N-CREATE", released);
            return released;
        });
}

OFCondition WLSCU::updateMMPS(DcmDataset* modificationList,
                              const char* callingAETitle,
                              const char* calledAETitle, const char* peerHost,
                              int peerPort, const char* sopInstanceUid,
                              DcmDataset*& attributeListOut) {
    attributeListOut = nullptr;
    wlscu::noteRequestWriting(false);
    return wlscu::runExchange(
        mppsPeer(callingAETitle, calledAETitle, peerHost, peerPort), "N-SET",
        [&](wlscu::Exchange& exchange) {
            OFCondition cond = exchange.open();
            if (cond.bad()) return cond;

            if (ASC_findAcceptedPresentationContextID(assoc, wlscu::kMppsSopClass) == 0) {
                DCMNET_ERROR("No presentation context");
                abortAssociation();
                return OFCondition(DIMSE_NOVALIDPRESENTATIONCONTEXTID);
            }

            Uint16 status = STATUS_Success;
            OFString errorComment;
            cond = exchange.outcome(wlscu::setRequest(wlscu::kMppsSopClass, sopInstanceUid,
                                                      modificationList, status, errorComment,
                                                      attributeListOut));
            const OFCondition released = exchange.finish();
            if (cond.bad()) return cond;
            if (refused(wlscu::Service::NSet, status))
                return refusal(wlscu::kSetStatusCode, "N-SET", status,
                               DU_nsetStatusString(status), errorComment);
            if (released.bad()) return wlscu::releaseFailedAfterSuccess("N-SET", released);
            return released;
        });
}

OFCondition WLSCU::getMMPS(const char* callingAETitle,
                           const char* calledAETitle, const char* peerHost,
                           int peerPort, const char* sopInstanceUid,
                           DcmDataset*& attributeListOut) {
    attributeListOut = nullptr;
    return wlscu::runExchange(
        mppsPeer(callingAETitle, calledAETitle, peerHost, peerPort), "N-GET",
        [&](wlscu::Exchange& exchange) {
            OFCondition cond = exchange.open();
            if (cond.bad()) return cond;

            // (0008,0060) Modality, as a group and element word each.
            static const Uint16 kModality[] = {0x0008, 0x0060};
            Uint16 status = STATUS_Success;
            cond = exchange.outcome(getRQ(wlscu::kMppsSopClass, sopInstanceUid, kModality, 2,
                                          status, attributeListOut));
            if (cond.bad()) {
                DCMNET_ERROR("getMMPS" << 945 << cond.text());
                abortAssociation();
                return cond;
            }

            cond = releaseAssociation();
            OFString stepStatus;
            if (attributeListOut != nullptr)
                attributeListOut->findAndGetOFString(DCM_PerformedProcedureStepStatus,
                                                     stepStatus);
            std::clog << "getMMPS" << ":" << 953 << " " << " SPS status: " << stepStatus
                      << std::endl;
            if (refused(wlscu::Service::NGet, status))
                return wlscu::statusCondition(wlscu::kGetStatusCode, "N-GET", status,
                                              DU_ngetStatusString(status));
            return cond;
        });
}
