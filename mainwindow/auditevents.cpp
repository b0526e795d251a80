// SPDX-License-Identifier: Apache-2.0
#include "auditevents.h"

#include "audittrail.h"
#include "dimsestatus.h"
#include "outcome.h"

#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcostrmb.h"
#include "dcmtk/dcmdata/dcuid.h"
#include "dcmtk/dcmnet/cond.h"

#include <vector>

namespace {

// Turns the results of worklist queries, refused connections and procedure step requests into
// audit messages and hands them to audit::record. The query, refusal and step functions each fill
// a record with the facts, then add the remote peer and the local node under the calling AE title.
// The three step functions differ only in the action they pass to recordStep. A step is therefore
// built first, for instance with auditStep, and then passed to one of them with an outcome.
audit::Node node(const PeerParams& peer) {
    audit::Node node = audit::localNode();
    node.aeTitle = peer.callingAETitle;
    return node;
}

audit::Peer auditPeer(const PeerParams& peer) {
    return audit::Peer{peer.calledAETitle, peer.host, peer.port};
}

// Writes the dataset alone, without a file meta header. When the write fails the result is an
// empty string, so the query is still audited, but with an empty identifier.
std::string encoded(DcmDataset& dataset) {
    const E_TransferSyntax syntax = EXS_LittleEndianImplicit;
    // The stream writes into this fixed buffer and cannot grow it; the extra 1024 bytes are
    // headroom over the calculated length.
    std::vector<char> buffer(dataset.calcElementLength(syntax, EET_ExplicitLength) + 1024);
    DcmOutputBufferStream out(buffer.data(), buffer.size());
    dataset.transferInit();
    const OFCondition written = dataset.write(out, syntax, EET_ExplicitLength, nullptr);
    dataset.transferEnd();
    if (written.bad()) return std::string();
    void* bytes = nullptr;
    offile_off_t length = 0;
    // flushBuffer hands back a pointer into buffer, not a copy, so the string has to be made
    // before buffer goes out of scope.
    out.flushBuffer(bytes, length);
    return std::string(static_cast<const char*>(bytes), static_cast<size_t>(length));
}

void recordStep(audit::StepAction action, const PeerParams& peer, audit::Step step,
                audit::Outcome outcome) {
    // Overwrites whatever peer the caller left in the step; the step came by value, so the
    // caller's own copy is untouched.
    step.peer = auditPeer(peer);
    audit::record(audit::procedureStep(node(peer), action, step, outcome));
}

}  // namespace

audit::Outcome auditOutcome(const OFCondition& condition) {
    return condition.good() || wlscu::isReleaseFailureAfterSuccess(condition)
               ? audit::Outcome::Success
               : audit::Outcome::MinorFailure;
}

audit::Step auditStep(const mpps::StepKey& key, const mpps::StepInstance& instance) {
    audit::Step step;
    step.patientId = key.patientId;
    step.patientIdIssuer = key.issuerOfPatientId;
    step.patientName = instance.patientName;
    step.accessionNumber = key.accessionNumber;
    step.studyInstanceUid = key.studyInstanceUid;
    step.spsId = key.spsId;
    step.mppsSopInstanceUid = instance.sopInstanceUid;
    return step;
}

void auditQuery(const PeerParams& peer, DcmDataset& identifier, const OFCondition& result) {
    audit::Query query;
    query.peer = auditPeer(peer);
    query.sopClassUid = UID_FINDModalityWorklistInformationModel;
    query.identifier = encoded(identifier);
    query.transferSyntaxUid = UID_LittleEndianImplicitTransferSyntax;
    OFString patientId;
    // A query without a Patient ID is audited all the same, with patientId left as it was.
    if (identifier.findAndGetOFString(DCM_PatientID, patientId).good())
        query.patientId = patientId.c_str();
    audit::record(audit::query(node(peer), query, auditOutcome(result)));
}

void auditRefusal(const PeerParams& peer, const OFCondition& condition) {
    // A condition code is unique only within its module, so both are compared.
    const bool secureConnectionFailed =
        condition.module() == wlscu::kStatusModule && condition.code() == wlscu::kSecurityCode;
    if (condition != DUL_ASSOCIATIONREJECTED && !secureConnectionFailed) return;
    const std::string why(peerFailureText(peer, condition).utf8_str());
    audit::record(audit::securityAlert(node(peer), audit::Alert::NodeAuthentication,
                                       auditPeer(peer), audit::AlertSubject{"", why},
                                       audit::Outcome::MinorFailure));
}

void auditStepStarted(const PeerParams& peer, audit::Step step, audit::Outcome outcome) {
    recordStep(audit::StepAction::Start, peer, std::move(step), outcome);
}

void auditStepCompleted(const PeerParams& peer, audit::Step step, audit::Outcome outcome) {
    recordStep(audit::StepAction::Complete, peer, std::move(step), outcome);
}

void auditStepAborted(const PeerParams& peer, audit::Step step, audit::Outcome outcome) {
    recordStep(audit::StepAction::Abort, peer, std::move(step), outcome);
}
