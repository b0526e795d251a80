// SPDX-License-Identifier: Apache-2.0
// Modality Performed Procedure Step operations: each is handed its own
// association to the MPPS provider, sends one DIMSE-N request on it and
// ends the way its outcome says.
#include "dimsestatus.h"
#include "exchange.h"
#include "nrequest.h"
#include "peertext.h"
#include "wlscu.h"

#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmnet/diutil.h"

#include <iostream>
#include <utility>

namespace {

// A refusal from the provider: the step was not started or not ended, so
// the caller must not record it as such. Warnings pass as success.
OFCondition refusal(unsigned short code, const char* service, Uint16 status,
                    const char* meaning, const OFString& errorComment) {
    OFString text(meaning);
    // The comment is the provider's own text, so it passes through printablePeerText before it
    // joins the message. An empty one adds nothing, and the message is then the meaning alone.
    if (!errorComment.empty())
        text += OFString(", Error Comment: ") + wlscu::printablePeerText(errorComment.c_str()).c_str();
    return wlscu::statusCondition(code, service, status, text.c_str());
}

// The service goes in with the status because classifyStatus judges a code per service. Only the
// Failure class counts as refused; whatever else it returns lets the caller carry on as after a
// success.
bool refused(wlscu::Service service, Uint16 status) {
    return wlscu::classifyStatus(service, status) == wlscu::StatusClass::Failure;
}

// Every MPPS operation has an association of its own with the provider.
wlscu::AssociationParameters mppsPeer(const char* callingAETitle, const char* calledAETitle,
                                      const char* peerHost, int peerPort,
                                      const wlscu::Limits& limits) {
    return wlscu::parametersFor(callingAETitle, calledAETitle, peerHost, peerPort,
                                wlscu::kMppsSopClass, limits);
}

}  // namespace

// Packs the address arguments into AssociationParameters and hands over to the next overload, so
// the exchange itself is written once, in the overload that takes an NResponse.
OFCondition wlscu::createStep(DcmDataset* attributeList, const char* callingAETitle,
                              const char* calledAETitle, const char* peerHost, int peerPort,
                              OFString& sopInstanceUid, const Limits& limits,
                              ExchangeReport* report) {
    return createStep(attributeList,
                      mppsPeer(callingAETitle, calledAETitle, peerHost, peerPort, limits),
                      sopInstanceUid, report);
}

OFCondition wlscu::createStep(DcmDataset* attributeList, AssociationParameters parameters,
                              OFString& sopInstanceUid, ExchangeReport* report) {
    // The fifth argument selects the overload with an NResponse. Without it the call would resolve
    // to this same function and recurse without end.
    return createStep(attributeList, std::move(parameters), sopInstanceUid, report, nullptr);
}

// Runs the whole N-CREATE exchange. The result is chosen in a fixed order: a failed open or
// request first, then a refusal by status, then a failed release, and success only when none of
// these occurred.
OFCondition wlscu::createStep(DcmDataset* attributeList, AssociationParameters parameters,
                              OFString& sopInstanceUid, ExchangeReport* report,
                              NResponse* response) {
    // Stands in when the caller wants no response, so the lambda can fill answer without testing
    // for null.
    NResponse ignored;
    NResponse& answer = response != nullptr ? *response : ignored;
    // Cleared before the exchange starts, so an object reused from an earlier call does not keep
    // its old answer when the association cannot be opened.
    answer = NResponse{};
    // Overrides whatever abstract syntax the caller set. The parameters came by value, so the
    // caller's own object is unchanged.
    parameters.abstractSyntax = kMppsSopClass;
    return runExchange(
        parameters, Service::NCreate,
        [&](Exchange& exchange) {
            OFCondition cond = exchange.open();
            if (cond.bad()) return cond;

            // Starts as success, so the status alone does not prove that the provider answered; it
            // counts only together with a good sent or with answer.received.
            Uint16 status = STATUS_Success;
            OFString errorComment;
            DcmDataset* returned = nullptr;
            const OFCondition sent =
                createRequest(&exchange.association(), kMppsSopClass, sopInstanceUid,
                              attributeList, status, errorComment, returned);
            // The provider's copy of the new instance is of no use to the caller.
            delete returned;
            // The module is compared along with the code, because code numbers are distinct only
            // within one module. A match means the provider did answer but its UID cannot be used,
            // so received becomes true although sent is bad. Any other bad sent leaves both flags
            // false, and a good one sets received alone.
            answer.unusableUid = sent.module() == kStatusModule && sent.code() == kBadUidCode;
            answer.received = sent.good() || answer.unusableUid;
            answer.status = status;
            answer.errorComment = errorComment;
            cond = exchange.condition(sent);
            // The association is closed before any result is examined, so a failed or refused
            // request ends it too, in the way that outcome(sent) selects.
            const OFCondition released = exchange.close(exchange.outcome(sent));
            // Must come before the status test: after a failed request, status may still hold its
            // initial success, and the code would then fall through and report only how the
            // release went.
            if (cond.bad()) return cond;
            if (refused(Service::NCreate, status))
                return refusal(kCreateStatusCode, "N-CREATE", status,
                               DU_ncreateStatusString(status), errorComment);
            // By now the provider has accepted the step, so a failed release gets a condition of
            // its own instead of looking like a step that was never created.
            if (released.bad()) return releaseFailedAfterSuccess("N-CREATE", released);
            return released;
        },
        report);
}

OFCondition wlscu::updateStep(DcmDataset* modificationList, const char* callingAETitle,
                              const char* calledAETitle, const char* peerHost, int peerPort,
                              const char* sopInstanceUid, DcmDataset*& attributeListOut,
                              const Limits& limits, ExchangeReport* report) {
    return updateStep(modificationList,
                      mppsPeer(callingAETitle, calledAETitle, peerHost, peerPort, limits),
                      sopInstanceUid, attributeListOut, report);
}

OFCondition wlscu::updateStep(DcmDataset* modificationList, AssociationParameters parameters,
                              const char* sopInstanceUid, DcmDataset*& attributeListOut,
                              ExchangeReport* report) {
    return updateStep(modificationList, std::move(parameters), sopInstanceUid, attributeListOut,
                      report, nullptr);
}

// Follows the same course as the N-CREATE exchange, but the data set from the reply goes to the
// caller. Nothing here deletes it, even when a bad condition is returned, so the caller must check
// attributeListOut after failures as well.
OFCondition wlscu::updateStep(DcmDataset* modificationList, AssociationParameters parameters,
                              const char* sopInstanceUid, DcmDataset*& attributeListOut,
                              ExchangeReport* report, NResponse* response) {
    NResponse ignored;
    NResponse& answer = response != nullptr ? *response : ignored;
    answer = NResponse{};
    // Overwritten without being freed, so the caller must first release any data set it still
    // holds through this pointer.
    attributeListOut = nullptr;
    parameters.abstractSyntax = kMppsSopClass;
    return runExchange(
        parameters, Service::NSet,
        [&](Exchange& exchange) {
            OFCondition cond = exchange.open();
            if (cond.bad()) return cond;

            // An association can be accepted while this SOP class is rejected, so a good open is
            // not enough. Valid context IDs are odd numbers from 1 to 255, which leaves 0 to mean
            // that none was accepted.
            if (ASC_findAcceptedPresentationContextID(exchange.association().handle(),
                                                      kMppsSopClass) == 0) {
                DCMNET_ERROR("No presentation context");
                return OFCondition(DIMSE_NOVALIDPRESENTATIONCONTEXTID);
            }

            Uint16 status = STATUS_Success;
            OFString errorComment;
            const OFCondition sent =
                setRequest(&exchange.association(), kMppsSopClass, sopInstanceUid,
                           modificationList, status, errorComment, attributeListOut);
            // There is no case of an unusable UID here, since the caller names the instance; a
            // good request is the only sign of an answer.
            answer.received = sent.good();
            answer.status = status;
            answer.errorComment = errorComment;
            cond = exchange.condition(sent);
            const OFCondition released = exchange.close(exchange.outcome(sent));
            if (cond.bad()) return cond;
            if (refused(Service::NSet, status))
                return refusal(kSetStatusCode, "N-SET", status, DU_nsetStatusString(status),
                               errorComment);
            if (released.bad()) return releaseFailedAfterSuccess("N-SET", released);
            return released;
        },
        report);
}

OFCondition WLSCU::createMMPS(DcmDataset* attributeList,
                              const char* callingAETitle,
                              const char* calledAETitle, const char* peerHost,
                              int peerPort, OFString& sopInstanceUid) {
    // Default-constructed limits apply when the caller gives none.
    return createMMPS(attributeList, callingAETitle, calledAETitle, peerHost, peerPort,
                      sopInstanceUid, wlscu::Limits{});
}

OFCondition WLSCU::createMMPS(DcmDataset* attributeList, const char* callingAETitle,
                              const char* calledAETitle, const char* peerHost, int peerPort,
                              OFString& sopInstanceUid, const wlscu::Limits& limits) {
    return wlscu::createStep(attributeList, callingAETitle, calledAETitle, peerHost, peerPort,
                             sopInstanceUid, limits, nullptr);
}

OFCondition WLSCU::updateMMPS(DcmDataset* modificationList,
                              const char* callingAETitle,
                              const char* calledAETitle, const char* peerHost,
                              int peerPort, const char* sopInstanceUid,
                              DcmDataset*& attributeListOut) {
    return updateMMPS(modificationList, callingAETitle, calledAETitle, peerHost, peerPort,
                      sopInstanceUid, attributeListOut, wlscu::Limits{});
}

OFCondition WLSCU::updateMMPS(DcmDataset* modificationList, const char* callingAETitle,
                              const char* calledAETitle, const char* peerHost, int peerPort,
                              const char* sopInstanceUid, DcmDataset*& attributeListOut,
                              const wlscu::Limits& limits) {
    return wlscu::updateStep(modificationList, callingAETitle, calledAETitle, peerHost,
                             peerPort, sopInstanceUid, attributeListOut, limits, nullptr);
}

OFCondition WLSCU::getMMPS(const char* callingAETitle,
                           const char* calledAETitle, const char* peerHost,
                           int peerPort, const char* sopInstanceUid,
                           DcmDataset*& attributeListOut) {
    return getMMPS(callingAETitle, calledAETitle, peerHost, peerPort, sopInstanceUid,
                   attributeListOut, wlscu::Limits{});
}

// Runs its exchange directly, with neither a report nor an NResponse, so the returned condition
// and attributeListOut are all the caller learns. As with an update, a data set that came back
// belongs to the caller, whatever the condition.
OFCondition WLSCU::getMMPS(const char* callingAETitle, const char* calledAETitle,
                           const char* peerHost, int peerPort, const char* sopInstanceUid,
                           DcmDataset*& attributeListOut, const wlscu::Limits& limits) {
    attributeListOut = nullptr;
    return wlscu::runExchange(
        mppsPeer(callingAETitle, calledAETitle, peerHost, peerPort, limits),
        wlscu::Service::NGet,
        [&](wlscu::Exchange& exchange) {
            OFCondition cond = exchange.open();
            if (cond.bad()) return cond;

            // (0008,0060) Modality, as a group and element word each.
            static const Uint16 kModality[] = {0x0008, 0x0060};
            Uint16 status = STATUS_Success;
            // The 2 is the length of kModality in words: one tag takes a group and an element
            // word, so asking for a second attribute would make it 4.
            const OFCondition sent =
                wlscu::getRequest(&exchange.association(), wlscu::kMppsSopClass,
                                  sopInstanceUid, kModality, 2, status, attributeListOut);
            cond = exchange.condition(sent);
            const OFCondition released = exchange.close(exchange.outcome(sent));
            if (cond.bad()) {
                DCMNET_ERROR("getMMPS" << 945 << cond.text());
                return cond;
            }

            OFString stepStatus;
            // The reply may carry no data set even when the request went well. stepStatus then
            // stays empty; it feeds only the log line below and has no influence on the result.
            if (attributeListOut != nullptr)
                attributeListOut->findAndGetOFString(DCM_PerformedProcedureStepStatus,
                                                     stepStatus);
            std::clog << "getMMPS" << ":" << 953 << " " << " SPS status: " << stepStatus
                      << std::endl;
            // getRequest hands back no error comment, so the condition is built directly from the
            // status and its standard meaning, without refusal().
            if (refused(wlscu::Service::NGet, status))
                return wlscu::statusCondition(wlscu::kGetStatusCode, "N-GET", status,
                                              DU_ngetStatusString(status));
            // A failed release is returned as it is: N-GET changes nothing at the provider, so no
            // completed change has to be told apart from a failed one.
            return released;
        });
}
