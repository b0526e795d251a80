// SPDX-License-Identifier: Apache-2.0
// C-ECHO: does the peer answer DICOM at all?
#include "dimsestatus.h"
#include "exchange.h"
#include "wlscu.h"

#include "dcmtk/dcmnet/diutil.h"

#include <iostream>
#include <memory>

namespace {

// Opens an association, sends one C-ECHO and returns a good condition only if the exchange worked
// and the answered status classifies as success. Both WLSCU::verify overloads just build
// parameters and end in wlscu::verify, which does the work in a lambda run by runExchange. The
// status texts here go into the returned condition; the console line uses the toolkit's own.
const char* echoStatusMeaning(Uint16 status) {
    switch (status) {
    case STATUS_ECHO_Refused_SOPClassNotSupported:
        return "Refused: SOP Class Not Supported";
    case STATUS_ECHO_DuplicateInvocation:
        return "Failed: Duplicate Invocation";
    case STATUS_ECHO_UnrecognizedOperation:
        return "Failed: Unrecognized Operation";
    case STATUS_ECHO_MistypedArgument:
        return "Failed: Mistyped Argument";
    case 0x0110:
        return "Failed: Processing Failure";
    default:
        return "Unknown Status";
    }
}

}  // namespace

OFCondition WLSCU::verify(const char* callingAETitle, const char* calledAETitle,
                          const char* peerHost, int peerPort) {
    return verify(callingAETitle, calledAETitle, peerHost, peerPort, wlscu::Limits{});
}

OFCondition WLSCU::verify(const char* callingAETitle, const char* calledAETitle,
                          const char* peerHost, int peerPort, const wlscu::Limits& limits) {
    return wlscu::verify(
        wlscu::parametersFor(callingAETitle, calledAETitle, peerHost, peerPort, "", limits));
}

// The parameters are taken by value, so replacing their abstract syntax leaves the caller's copy
// as it was.
OFCondition wlscu::verify(AssociationParameters parameters, ExchangeReport* report) {
    parameters.abstractSyntax = kVerificationSopClass;
    return wlscu::runExchange(parameters, wlscu::Service::Echo, [](wlscu::Exchange& exchange) {
        OFCondition cond = exchange.open();
        if (cond.bad()) return cond;

        T_ASC_Association* const association = exchange.association().handle();
        const DIC_US messageId = association->nextMsgID++;
        // Keeps this value if the echo fails before an answer arrives, so status means something
        // only while cond is good.
        DIC_US status = STATUS_Success;
        DcmDataset* rawDetail = nullptr;
        // The deadline is set before the request goes out, and the seconds it returns bound the
        // toolkit's wait, which honours a timeout only in non-blocking mode.
        const int seconds =
            exchange.expect(wlscu::Awaiting::EchoResponse, exchange.timeouts().echoMs);
        exchange.waits().requestSent();
        const OFCondition sent = DIMSE_echoUser(association, messageId, DIMSE_NONBLOCKING,
                                                seconds, &status, &rawDetail);
        cond = exchange.condition(sent);
        // The toolkit leaves the status detail to the caller to delete; it may be null.
        const std::unique_ptr<DcmDataset> detail(rawDetail);

        if (cond.bad()) {
            OFString text;
            std::cerr << "ERROR: Echo Failed: " << DimseCondition::dump(text, cond) << "\n";
        } else {
            std::cout << "INFO: Received Echo Response (" << DU_cechoStatusString(status)
                      << ")\n";
        }
        if (detail) {
            std::cout << "DIMSE_echoUser(): status: \n";
            detail->print(std::cout);
        }

        // The outcome comes from the transfer alone, so a peer that answered with a refusal is
        // closed like one that answered with success; the status is judged afterwards.
        exchange.close(exchange.outcome(sent));

        // A peer that answers with anything but success has refused the
        // verification; reporting that as success would turn the page green.
        if (cond.good() &&
            wlscu::classifyStatus(wlscu::Service::Echo, status) != wlscu::StatusClass::Success) {
            return wlscu::statusCondition(wlscu::kEchoStatusCode, "C-ECHO", status,
                                          echoStatusMeaning(status));
        }
        return cond;
    }, report);
}
