// SPDX-License-Identifier: Apache-2.0
// What a caller of the network client uses: the parameters of an
// association (peer, limits, security), the operations run under them, and
// how each ended. The machinery behind them is in exchange.h.
#pragma once

#include "dimsestatus.h"
#include "wlscu.h"

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdatset.h"

#include <string>

namespace wlscu {

// Whether and how the connection is secured: DICOM TLS (the BCP 195
// profile), the peer's certificate verified against the trusted ones, and
// this station's own certificate for the peers that authenticate their
// clients. Off, the connection is plain TCP.
struct TransportSecurity {
    bool enabled = false;
    std::string trustedCertificates;  // a PEM file, or a directory of PEM files
    std::string certificate;          // this station's (PEM), or none
    std::string privateKey;           // its key (PEM), or none
    // How failures name the peer ("the WL SCP"); when empty, by its AE
    // title and address.
    std::string peerName;
    // Optionally, who the peer must be besides holding a trusted
    // certificate: a host name or IP address that its certificate's
    // subjectAltName names, and the SHA-256 fingerprint of its certificate
    // (hexadecimal, colons and case as one likes).
    std::string expectedIdentity;
    std::string pinnedFingerprint;
};

// Who is asked for what, and under which limits and security: the one
// value an association is made from (useGuardedTransport builds the
// transport layer from the whole value).
struct AssociationParameters {
    std::string callingAETitle;
    std::string calledAETitle;
    std::string peerHost;
    int peerPort = 0;
    long maxPDU = kMaxPDU;
    std::string abstractSyntax;
    Limits limits;
    TransportSecurity security;
};

// How the client's texts name the peer of these parameters: the security's
// peer name, or "<called AE title> at <host>:<port>".
std::string peerLabel(const AssociationParameters& parameters);

// The parameters of one operation, under the limits its caller handed in.
AssociationParameters parametersFor(const char* callingAETitle, const char* calledAETitle,
                                    const char* peerHost, int peerPort,
                                    const char* abstractSyntax, const Limits& limits);

// The service an exchange performs, as its texts name it: "C-ECHO" ...
const char* serviceName(Service service);

// How an exchange ended; the one thing that decides how its association
// closes (Exchange::close).
enum class ExchangeOutcome {
    Completed,      // the peer answered (whatever the status): released
    ProtocolFault,  // the peer broke the protocol or a limit: aborted
    Cancelled,      // the operator gave up, or the client's own bound: aborted at once
    DeadlinePassed, // a wait ran out: aborted at once, without a closing wait
    TransportLost,  // the peer aborted or the connection broke: only freed
};

const char* outcomeName(ExchangeOutcome outcome);

// What the caller of an operation may learn besides its condition.
struct ExchangeReport {
    // Nothing when the association was never made.
    ExchangeOutcome outcome = ExchangeOutcome::Completed;
    // The request was handed to the connection (in part at least): a peer
    // may have acted on it although no answer came. Together with an
    // outcome other than Completed, the request's effect is unknown.
    bool requestSent = false;
    bool associated = false;
    // Why the peer rejected the association (empty: it did not, or gave
    // no reason DCMTK words).
    std::string rejectionReason;
};

// True when the peer may or may not have carried the request out.
inline bool effectUncertain(const ExchangeReport& report) {
    return report.requestSent && report.outcome != ExchangeOutcome::Completed;
}

// WLSCU::verify and WLSCU::query to the peer of these parameters, under
// their limits and security (the abstract syntax is the operation's own).
OFCondition verify(AssociationParameters parameters, ExchangeReport* report = nullptr);
OFCondition query(DcmDataset* identifier, AssociationParameters parameters);

// A worklist query and what it brought: the condition, and the records of
// the responses that arrived (also when it failed part way).
struct QueryResult {
    OFCondition condition;
    OFVector<WLSCU::rpResults> records;
    ExchangeReport report;
};

// WLSCU::query to the peer of these parameters, the records handed back in
// the result; WLSCU::queryResults stays as it is.
QueryResult queryWorklist(DcmDataset* identifier, AssociationParameters parameters);

// WLSCU::createMMPS and WLSCU::updateMMPS, also telling how the exchange
// ended (report may be null): whether the request went out, and whether an
// answer came (see effectUncertain).
OFCondition createStep(DcmDataset* attributeList, const char* callingAETitle,
                       const char* calledAETitle, const char* peerHost, int peerPort,
                       OFString& sopInstanceUid, const Limits& limits,
                       ExchangeReport* report);
OFCondition updateStep(DcmDataset* modificationList, const char* callingAETitle,
                       const char* calledAETitle, const char* peerHost, int peerPort,
                       const char* sopInstanceUid, DcmDataset*& attributeListOut,
                       const Limits& limits, ExchangeReport* report);
// The same to the peer of these parameters.
OFCondition createStep(DcmDataset* attributeList, AssociationParameters parameters,
                       OFString& sopInstanceUid, ExchangeReport* report);
OFCondition updateStep(DcmDataset* modificationList, AssociationParameters parameters,
                       const char* sopInstanceUid, DcmDataset*& attributeListOut,
                       ExchangeReport* report);

}  // namespace wlscu
