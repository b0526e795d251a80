// SPDX-License-Identifier: Apache-2.0
// The DICOM network client: association handling, C-ECHO, Modality Worklist
// C-FIND and the DIMSE-N requests of the MPPS SOP class.
//
// Static members only: every operation opens its own association, performs
// one exchange on it and releases it before returning. There is never more
// than one association in the process.
#pragma once

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdatset.h"
#include "dcmtk/dcmnet/assoc.h"
#include "dcmtk/dcmnet/dimse.h"
#include "dcmtk/ofstd/ofcond.h"
#include "dcmtk/ofstd/ofstring.h"
#include "dcmtk/ofstd/ofvector.h"

#include <cstddef>
#include <functional>
#include <string>

namespace wlscu {

// ---- limits of every operation ----
//
// Every operation runs under the limits its caller hands it; the forms
// without them use these defaults. Each wait is a total for the awaited message, however the peer trickles
// its bytes (milliseconds).
struct Timeouts {
    int associateMs = 30000;    // connection and the answer to the A-ASSOCIATE-RQ
    int echoMs = 10000;         // the C-ECHO response
    int findMessageMs = 20000;  // each C-FIND response
    int nResponseMs = 60000;    // an N-service response, event reports included
    int closingMs = 10000;      // the answer to an A-RELEASE-RQ, the close after an A-ABORT
    int cancelGraceMs = 500;    // after a C-CANCEL, until the abort (with the abort,
                                // an Esc ends a query within a second)
};

struct Limits {
    Timeouts timeouts;
    // A C-FIND that delivers more records than this is ended (C-CANCEL,
    // then abort); the records up to here are kept. The records of 10,000
    // entries take about 6.5 MB (docs/performance.md), so the bound keeps
    // a query's records under about 70 MB.
    std::size_t maxFindRecords = 100000;
    // A peer that slips more N-EVENT-REPORTs than this before the response
    // to one N-service request breaks the protocol: each needs an answer,
    // and a flood of them would hold the exchange indefinitely.
    std::size_t maxEventReports = 1000;
};

}  // namespace wlscu

class WLSCU {
public:
    WLSCU() = delete;

    // One scheduled procedure step: the first item of the Scheduled
    // Procedure Step Sequence of a worklist response.
    struct spsResult {
        OFString Modality;
        OFString ScheduledStationAETitle;  // all values, joined by '\'
        OFString ScheduledProcedureStepStartDate;
        OFString ScheduledProcedureStepStartTime;
        OFString ScheduledProcedureStepDescription;
        OFString ScheduledProcedureStepID;
    };

    // One worklist response. The texts are the raw 8-bit values as they
    // arrived; SpecificCharacterSet says how to read them.
    struct rpResults {
        OFString AccessionNumber;
        OFString PatientName;
        OFString PatientID;
        OFString StudyInstanceUID;
        OFString RequestedProcedureDescription;
        OFString RequestedProcedureID;
        spsResult sps;
        OFString SpecificCharacterSet;  // (0008,0005), all values joined by '\'
        OFString IssuerOfPatientID;     // (0010,0021), when the provider sends it
        // The whole response identifier as received, encoded (see
        // responsecodec.h); empty for a response without one. Kept encoded
        // because a dataset object costs several times its bytes.
        std::string EncodedResponse;
    };

    // Handler of an N-EVENT-REPORT request that arrives while an N-service
    // response is awaited. Nothing in the program installs one.
    class NEventReportHandler {
    public:
        virtual ~NEventReportHandler() = default;
        virtual Uint16 handleEvent(T_DIMSE_N_EventReportRQ& request,
                                   DcmDataset* eventDataset,
                                   DcmDataset* statusDetail) = 0;
    };

    // ---- process-wide state ----
    static T_ASC_Network* net;
    static T_ASC_Association* assoc;
    static NEventReportHandler* eventHandler;
    static OFVector<rpResults> queryResults;

    // ---- association management ----
    static OFCondition negotiateAssociation(const char* callingAETitle,
                                            const char* calledAETitle,
                                            const char* peerHost, int peerPort,
                                            long maxPDU,
                                            const char* abstractSyntax);
    static OFCondition negotiateAssociation(const char* callingAETitle,
                                            const char* calledAETitle,
                                            const char* peerHost, int peerPort,
                                            long maxPDU, const char* abstractSyntax,
                                            const wlscu::Limits& limits);
    static OFCondition releaseAssociation();
    // Aborts and frees whatever association and network are held; used on
    // the paths that cannot release normally. Safe when nothing is held.
    static void abortAssociation();

    // ---- verification ----
    static OFCondition verify(const char* callingAETitle,
                              const char* calledAETitle, const char* peerHost,
                              int peerPort);
    static OFCondition verify(const char* callingAETitle, const char* calledAETitle,
                              const char* peerHost, int peerPort,
                              const wlscu::Limits& limits);

    // ---- worklist query ----
    static OFCondition query(DcmDataset* identifier, const char* callingAETitle,
                             const char* calledAETitle, const char* peerHost,
                             int peerPort);
    static OFCondition query(DcmDataset* identifier, const char* callingAETitle,
                             const char* calledAETitle, const char* peerHost,
                             int peerPort, const wlscu::Limits& limits);
    static void progressCallback(void* callbackData, T_DIMSE_C_FindRQ* request,
                                 int responseNumber,
                                 T_DIMSE_C_FindRSP* response,
                                 DcmDataset* responseIdentifier);
    // Reads one response identifier into a record (no network involved).
    static rpResults readRecord(DcmItem& identifier);

    // ---- DIMSE-N requests ----
    static OFCondition sendNRequest(T_ASC_PresentationContextID presId,
                                    T_DIMSE_Message& request,
                                    DcmDataset* requestDataset,
                                    T_DIMSE_Message& response,
                                    DcmDataset*& statusDetail,
                                    DcmDataset*& responseDataset);
    static void dumpNMessage(T_DIMSE_Message& message, DcmItem* dataset,
                             OFBool outgoing);
    static OFCondition createRQ(const char* sopClassUid,
                                OFString& sopInstanceUid,
                                DcmDataset* attributeList, Uint16& status,
                                DcmDataset*& attributeListOut);
    static OFCondition setRQ(const char* sopClassUid,
                             const char* sopInstanceUid,
                             DcmDataset* modificationList, Uint16& status,
                             DcmDataset*& attributeListOut);
    static OFCondition getRQ(const char* sopClassUid,
                             const char* sopInstanceUid,
                             const Uint16* attributeIdentifierList,
                             size_t wordCount, Uint16& status,
                             DcmDataset*& attributeListOut);

    // ---- MPPS operations ----
    static OFCondition createMMPS(DcmDataset* attributeList,
                                  const char* callingAETitle,
                                  const char* calledAETitle,
                                  const char* peerHost, int peerPort,
                                  OFString& sopInstanceUid);
    static OFCondition createMMPS(DcmDataset* attributeList, const char* callingAETitle,
                                  const char* calledAETitle, const char* peerHost,
                                  int peerPort, OFString& sopInstanceUid,
                                  const wlscu::Limits& limits);
    static OFCondition updateMMPS(DcmDataset* modificationList,
                                  const char* callingAETitle,
                                  const char* calledAETitle,
                                  const char* peerHost, int peerPort,
                                  const char* sopInstanceUid,
                                  DcmDataset*& attributeListOut);
    static OFCondition updateMMPS(DcmDataset* modificationList, const char* callingAETitle,
                                  const char* calledAETitle, const char* peerHost,
                                  int peerPort, const char* sopInstanceUid,
                                  DcmDataset*& attributeListOut,
                                  const wlscu::Limits& limits);
    static OFCondition getMMPS(const char* callingAETitle,
                               const char* calledAETitle, const char* peerHost,
                               int peerPort, const char* sopInstanceUid,
                               DcmDataset*& attributeListOut);
    static OFCondition getMMPS(const char* callingAETitle, const char* calledAETitle,
                               const char* peerHost, int peerPort,
                               const char* sopInstanceUid, DcmDataset*& attributeListOut,
                               const wlscu::Limits& limits);
};

// SOP classes and the maximum PDU that every caller passes.
namespace wlscu {
constexpr const char* kVerificationSopClass = "1.2.840.10008.1.1";
constexpr const char* kWorklistFindSopClass = "1.2.840.10008.5.1.4.31";
constexpr const char* kMppsSopClass = "1.2.840.10008.3.1.2.3.3";
constexpr long kMaxPDU = 16384;

// ---- waiting hook ----
//
// While an operation of WLSCU (verify, query, createMMPS, updateMMPS,
// getMMPS) runs, its network exchange runs on a helper thread and the
// calling thread waits. If a hook is installed, the calling thread calls it
// about every kWaitHookIntervalMs milliseconds until the operation ends,
// so that a window can repaint, show what is awaited and let the operator
// give up:
//   - it is called on the thread that called the operation, never
//     concurrently with itself, and never after the operation returned;
//   - it must not start another operation of WLSCU (one would fail at
//     once: there is only ever one association);
//   - returning WaitDecision::Cancel ends the exchange: a C-FIND with a
//     C-CANCEL and, after a short grace, an abort; every other exchange
//     with an abort. The operation then returns a failure whose text
//     contains "cancelled by the operator".
// A window typically installs it once (setWaitHook) and shows a busy
// cursor and a status line such as "Querying OFFIS at 127.0.0.1:11114 —
// 2,314 entries received" from the progress it is given.
enum class Awaiting {
    Association,      // the answer to the A-ASSOCIATE-RQ
    EchoResponse,
    FindResponse,
    NCreateResponse,
    NSetResponse,
    NGetResponse,
    FindCancel,       // the end of a C-FIND after its C-CANCEL
    Release,          // the answer to the A-RELEASE-RQ, the close after an A-ABORT
};

// "association", "C-ECHO response", ..., "C-FIND cancel", "release".
const char* awaitingName(Awaiting what);

struct WaitProgress {
    Awaiting waitingFor;
    std::string calledAETitle;  // the peer being waited for
    std::string peerHost;
    int peerPort;
    std::size_t responses;      // C-FIND responses received so far
    long elapsedMs;             // since the operation started
    // While the association is awaited: the TCP connection is up, and the
    // peer's answer to the association request is what is awaited.
    bool connected = false;
};

enum class WaitDecision { Continue, Cancel };

using WaitHook = std::function<WaitDecision(const WaitProgress&)>;

constexpr int kWaitHookIntervalMs = 50;

// Installs the hook for every later operation (an empty one: none) and
// returns the one installed before.
WaitHook setWaitHook(WaitHook hook);

// Text from a peer (a condition's text included) is shown on one line of
// bounded length with printablePeerText (peertext.h); the window uses it for
// its status line too.

}  // namespace wlscu
