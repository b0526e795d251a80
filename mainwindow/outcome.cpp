// SPDX-License-Identifier: Apache-2.0
#include "outcome.h"

#include "auditevents.h"
#include "dimsestatus.h"

#include "dcmtk/dcmnet/cond.h"
#include "dcmtk/dcmnet/dimse.h"

#include <wx/frame.h>
#include <wx/intl.h>

namespace {

// A module number of the window's own, beside the network client's.
constexpr unsigned short kWindowModule = 0x0410;

}  // namespace

// ISO 8859-1 gives every byte a character, so the conversion cannot fail and leave the operator an
// empty text, as UTF-8 could on a stray byte.
wxString conditionText(const OFCondition& condition) {
    return wxString(condition.text(), wxConvISO8859_1);
}

// These failures share one module and code and differ only in their text, so code cannot tell them
// apart by comparing conditions. OF_error makes good() false.
OFCondition windowFailure(const char* text) {
    return makeOFCondition(kWindowModule, 1, OF_error, text);
}

// Callers may pass any condition, a good one included. The leading space lets the result be
// appended directly.
wxString noteFailedRelease(const OFCondition& condition) {
    if (!wlscu::isReleaseFailureAfterSuccess(condition)) return wxString();
    DimseCondition::dump(condition);
    return wxT(" (") + conditionText(condition) + wxT(")");
}

namespace {

// Both parts are compared, because a code has a meaning only within its module.
bool refusedVerification(const OFCondition& condition) {
    return condition.module() == wlscu::kStatusModule &&
           condition.code() == wlscu::kEchoStatusCode;
}

}  // namespace

// NoAnswer is what remains: any failure not known to be a refusal, even one after a connection was
// made.
PeerAnswer peerAnswer(const OFCondition& condition) {
    if (condition.good()) return PeerAnswer::Answered;
    // A peer that takes no context of ours has turned the request down as
    // surely as one that rejects the association.
    if (condition == DUL_ASSOCIATIONREJECTED || refusedVerification(condition) ||
        condition == NET_EC_NoAcceptablePresentationContexts)
        return PeerAnswer::Rejected;
    return PeerAnswer::NoAnswer;
}

// NoAnswer and Rejected share their colours, so only the text separates them.
VerifyResultLook verifyResultLook(PeerAnswer answer) {
    const wxColour white(255, 255, 255);
    switch (answer) {
    case PeerAnswer::Answered: return {_("answered"), white, wxColour(64, 127, 64)};
    case PeerAnswer::NoAnswer: return {_("no answer"), white, wxColour(127, 64, 64)};
    case PeerAnswer::Rejected: return {_("rejected"), white, wxColour(127, 64, 64)};
    }
    return {};
}

wxString peerText(const PeerParams& peer) {
    return wxString::Format(_("%s at %s:%d"), fromLocal8(peer.calledAETitle),
                            fromLocal8(peer.host), peer.port);
}

// The most specific cases are tested first; what none of them claims gets the peer and the
// condition's text.
wxString peerFailureText(const PeerParams& peer, const OFCondition& condition,
                         const wlscu::ExchangeReport* report) {
    const wxString who = peerText(peer);
    if (condition == DUL_ASSOCIATIONREJECTED) {
        // A report is preferred even when its reason is empty; the condition's text then fills in,
        // so the sentence never ends after the colon.
        const std::string reason =
            report != nullptr ? report->rejectionReason : wlscu::rejectionReason(condition);
        return who + _(" rejected the association: ") +
               (reason.empty() ? conditionText(condition) : fromLocal8(reason));
    }
    if (refusedVerification(condition))
        return who + _(" refused the verification: ") +
               wxString(wlscu::statusDetail(condition).c_str(), wxConvISO8859_1);
    // The texts of the client's own time-outs say already that no answer
    // came, and from whom.
    const bool noConnection =
        condition.module() == OFM_dcmnet && condition.code() == DULC_TCPINITERROR;
    if (noConnection || condition == DIMSE_NODATAAVAILABLE)
        return who + _(" did not answer: ") + conditionText(condition);
    return who + wxT(": ") + conditionText(condition);
}

// The console line is written as it is, so it must bring its own newline, as OnStart's "Create
// MPPS error\n" does. The refusal is audited here too, which spares the callers a call of their
// own. The status text goes to field 0 and replaces what stood there, so additions must follow
// this call.
void reportFailure(wxFrame& window, std::ostream& stream, const char* consoleLine,
                   const OFCondition& condition, const wxString& what, const PeerParams& peer,
                   const wlscu::ExchangeReport* report) {
    stream << consoleLine;
    DimseCondition::dump(condition);
    auditRefusal(peer, condition);
    window.SetStatusText(what + wxT(": ") + peerFailureText(peer, condition, report), 0);
}
