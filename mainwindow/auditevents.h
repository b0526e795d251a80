// SPDX-License-Identifier: Apache-2.0
// What the window's commands tell the audit trail: the facts of a query,
// a performed procedure step or a refused connection, as audit messages
// handed to whatever recorder the program installed (none: nothing
// happens). The window knows nothing of the repository or the transport.
#pragma once

#include "auditmessage.h"
#include "mppsinstances.h"
#include "peer.h"

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdatset.h"
#include "dcmtk/ofstd/ofcond.h"

// Success for a request that took effect (a failed release after it
// included), a minor failure for one that did not.
audit::Outcome auditOutcome(const OFCondition& condition);

// A worklist query to peer with this identifier (encoded here as Implicit
// VR Little Endian).
void auditQuery(const PeerParams& peer, DcmDataset& identifier, const OFCondition& result);

// A refused association or a secure connection that could not be made:
// a Security Alert (Node Authentication) naming the peer and why. Other
// failures are no security events and are not audited.
void auditRefusal(const PeerParams& peer, const OFCondition& condition);

// The performed procedure step sent to the MPPS provider: N-CREATE "IN
// PROGRESS", N-SET "COMPLETED" or "DISCONTINUED". step.peer is filled in
// from peer.
// The audit's view of a step of the journal: its identity and the
// instance the request named.
audit::Step auditStep(const mpps::StepKey& key, const mpps::StepInstance& instance);
void auditStepStarted(const PeerParams& peer, audit::Step step, audit::Outcome outcome);
void auditStepCompleted(const PeerParams& peer, audit::Step step, audit::Outcome outcome);
void auditStepAborted(const PeerParams& peer, audit::Step step, audit::Outcome outcome);
