// SPDX-License-Identifier: Apache-2.0
// Opening and closing the client's single association.
#include "dimsestatus.h"
#include "exchange.h"
#include "guardedtransport.h"
#include "wlscu.h"

#include "dcmtk/dcmnet/cond.h"
#include "dcmtk/dcmnet/diutil.h"
#include "dcmtk/dcmnet/dul.h"
#include "dcmtk/ofstd/ofstd.h"

#include <algorithm>
#include <cstdio>
#include <iostream>

T_ASC_Network* WLSCU::net = nullptr;
T_ASC_Association* WLSCU::assoc = nullptr;
WLSCU::NEventReportHandler* WLSCU::eventHandler = nullptr;
OFVector<WLSCU::rpResults> WLSCU::queryResults;

namespace wlscu {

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

// Association parameters belong to the association once one was made.
class ParametersGuard {
public:
    ~ParametersGuard() {
        if (params != nullptr && !owned) ASC_destroyAssociationParameters(&params);
    }
    T_ASC_Parameters* params = nullptr;
    bool owned = false;
};

// What WLSCU's own negotiateAssociation holds; WLSCU::net and WLSCU::assoc
// show it. The operations never touch it: each has an association of its
// own.
std::unique_ptr<Association> g_held;

void showHeld() {
    WLSCU::net = g_held ? g_held->network() : nullptr;
    WLSCU::assoc = g_held ? g_held->handle() : nullptr;
}

}  // namespace

AssociationParameters parametersFor(const char* callingAETitle, const char* calledAETitle,
                                    const char* peerHost, int peerPort,
                                    const char* abstractSyntax, const Limits& limits) {
    AssociationParameters p;
    p.callingAETitle = callingAETitle != nullptr ? callingAETitle : "";
    p.calledAETitle = calledAETitle != nullptr ? calledAETitle : "";
    p.peerHost = peerHost != nullptr ? peerHost : "";
    p.peerPort = peerPort;
    p.abstractSyntax = abstractSyntax != nullptr ? abstractSyntax : "";
    p.limits = limits;
    return p;
}

std::string peerLabel(const AssociationParameters& parameters) {
    if (!parameters.security.peerName.empty()) return parameters.security.peerName;
    return parameters.calledAETitle + " at " + parameters.peerHost + ":" +
           std::to_string(parameters.peerPort);
}

Association::~Association() { abort(0); }

void Association::abort(int closingWaitMs) {
    if (m_assoc != nullptr) {
        m_waits->settle();
        m_waits->expect(Awaiting::Release, closingWaitMs);
        ASC_abortAssociation(m_assoc);
        ASC_destroyAssociation(&m_assoc);
    }
    if (m_net != nullptr) ASC_dropNetwork(&m_net);
    m_assoc = nullptr;
    m_net = nullptr;
}

OFCondition Association::release() {
    if (m_assoc == nullptr) return EC_Normal;
    m_waits->settle();
    m_waits->expect(Awaiting::Release, timeouts().closingMs);
    OFCondition cond = ASC_releaseAssociation(m_assoc);
    if (cond.good()) {
        cond = ASC_destroyAssociation(&m_assoc);
        if (cond.good()) cond = ASC_dropNetwork(&m_net);
    }
    // A release or destruction that failed still must not leave the
    // connection or its memory behind; its wait is spent already.
    abort(0);
    return cond;
}

OFCondition Association::negotiate(const AssociationParameters& p,
                                   std::shared_ptr<WaitControl> waits,
                                   std::unique_ptr<Association>& out) {
    out.reset();
    std::unique_ptr<Association> a(new Association(std::move(waits)));
    a->m_limits = p.limits;
    const int associateMs = p.limits.timeouts.associateMs;
    a->m_waits->expect(Awaiting::Association, associateMs);

    OFCondition cond = ASC_initializeNetwork(NET_REQUESTOR, 0, 1000, &a->m_net, 0);
    if (cond.bad()) {
        reportFailure("ASC_initializeNetwork() failed\n", cond);
        a->m_net = nullptr;
        return cond;
    }
    cond = useGuardedTransport(a->m_net, p, *a->m_waits, a->m_connection);
    if (cond.bad()) {
        reportFailure("ASC_setTransportLayer() failed\n", cond);
        return cond;
    }

    ParametersGuard guard;
    cond = ASC_createAssociationParameters(&guard.params, p.maxPDU);
    if (cond.bad()) {
        reportFailure("ASC_createAssociationParameters() failed\n", cond);
        return cond;
    }

    if (p.security.enabled) {
        cond = ASC_setTransportLayerType(guard.params, OFTrue);
        if (cond.bad()) return cond;
    }

    cond = ASC_setAPTitles(guard.params, p.callingAETitle.c_str(), p.calledAETitle.c_str(),
                           nullptr);
    if (cond.bad()) reportFailure("ASC_setAPTitles() failed\n", cond);

    char calledAddress[kMaxPresentationAddress + 1];
    std::snprintf(calledAddress, sizeof calledAddress, "%s:%d", p.peerHost.c_str(),
                  p.peerPort);
    const OFString localHost = OFStandard::getHostName();
    cond = ASC_setPresentationAddresses(guard.params, localHost.c_str(), calledAddress);
    if (cond.bad()) return cond;

    cond = ASC_addPresentationContext(
        guard.params, 1, p.abstractSyntax.c_str(),
        const_cast<const char**>(kTransferSyntaxes),
        static_cast<int>(sizeof kTransferSyntaxes / sizeof kTransferSyntaxes[0]),
        ASC_SC_ROLE_DEFAULT);
    if (cond.bad()) reportFailure("ASC_addPresentationContext() failed\n", cond);

    // The TCP connection is the client's own, under the same deadline as
    // the answer and the operator's cancel; the toolkit is pointed at where
    // it is handed over, and the parameters show the peer again after.
    cond = a->m_connection.open(calledAddress, *a->m_waits);
    const bool connected = cond.good();
    if (connected) {
        a->m_waits->connectionMade();
        cond = ASC_setPresentationAddresses(guard.params, localHost.c_str(),
                                            a->m_connection.localAddress().c_str());
        if (cond.bad()) return cond;
        const Sint32 connectLimit = dcmConnectionTimeout.get();
        dcmConnectionTimeout.set(static_cast<Sint32>((associateMs + 999) / 1000));
        cond = ASC_requestAssociation(a->m_net, guard.params, &a->m_assoc, nullptr, nullptr,
                                      DUL_BLOCK, 0);
        dcmConnectionTimeout.set(connectLimit);
        ASC_setPresentationAddresses(guard.params, localHost.c_str(), calledAddress);
    }
    // The association structure (when one was made) owns the parameters.
    guard.owned = a->m_assoc != nullptr;
    if (cond.bad()) {
        if (cond == DUL_ASSOCIATIONREJECTED) {
            T_ASC_RejectParameters rej;
            ASC_getRejectParameters(guard.params, &rej);
            OFString text;
            ASC_printRejectParameters(text, &rej);
            std::cout << "negotiateAssociation"
                      << " ASC_requestAssociation() Rejected\n"
                      << text;
            const std::string reason = rejectReason(rej);
            a->m_waits->rejected(reason);
            cond = rejectionCondition(reason);
        } else {
            std::cout << "ASC_requestAssociation() failed\n";
            if (!a->m_waits->securityFailure().empty())
                cond = clientCondition(kSecurityCode, a->m_waits->securityFailure());
            else if (!a->m_waits->violation().empty())
                cond = clientCondition(kProtocolCode, a->m_waits->violation());
            else if (a->m_waits->expired() && a->m_waits->lookupWasUnanswered())
                // Nobody was asked yet: the advice is about the name service.
                cond = clientCondition(kAssociateTimeoutCode,
                                       "the host name " + p.peerHost + " was not resolved within " +
                                           secondsText(associateMs) +
                                           ": the name service did not answer (check the "
                                           "station's DNS settings, or give the address)");
            else if (a->m_waits->expired() && !connected)
                // Nothing answered the connection: the host is off or out
                // of reach, or a firewall drops it.
                cond = clientCondition(kAssociateTimeoutCode,
                                       "no connection within " + secondsText(associateMs) +
                                           ": the host did not answer (switched off, out of "
                                           "reach, or a firewall drops the connection)");
            else if (a->m_waits->expired())
                // The host took the connection; the DICOM application on it
                // did not answer.
                cond = clientCondition(kAssociateTimeoutCode,
                                       "connected, but our association request got no answer "
                                       "within " + secondsText(associateMs) +
                                           ": the DICOM application there is not answering "
                                           "(hung, overloaded, or the port is not a DICOM one)");
            else if (a->m_waits->cancelled())
                cond = clientCondition(kCancelledCode,
                                       "association request cancelled by the operator");
        }
        return cond;
    }

    // A context accepted under an ID that was never proposed carries no
    // abstract syntax and cannot be used; it counts as none.
    const T_ASC_PresentationContextID presId =
        ASC_findAcceptedPresentationContextID(a->m_assoc, p.abstractSyntax.c_str());
    if (ASC_countAcceptedPresentationContexts(guard.params) == 0 || presId == 0) {
        DCMNET_ERROR("No Acceptable Presentation Contexts");
        return NET_EC_NoAcceptablePresentationContexts;
    }
    T_ASC_PresentationContext accepted;
    if (ASC_findAcceptedPresentationContext(a->m_assoc->params, presId, &accepted).good())
        a->m_waits->setDataSetEncoding(encodingOf(accepted.acceptedTransferSyntax));
    out = std::move(a);
    return EC_Normal;
}

Association* heldAssociation() { return g_held.get(); }

}  // namespace wlscu

void WLSCU::abortAssociation() {
    wlscu::g_held.reset();
    wlscu::showHeld();
}

OFCondition WLSCU::negotiateAssociation(const char* callingAETitle,
                                        const char* calledAETitle,
                                        const char* peerHost, int peerPort,
                                        long maxPDU,
                                        const char* abstractSyntax) {
    return negotiateAssociation(callingAETitle, calledAETitle, peerHost, peerPort, maxPDU,
                                abstractSyntax, wlscu::Limits{});
}

OFCondition WLSCU::negotiateAssociation(const char* callingAETitle,
                                        const char* calledAETitle, const char* peerHost,
                                        int peerPort, long maxPDU,
                                        const char* abstractSyntax,
                                        const wlscu::Limits& limits) {
    wlscu::AssociationParameters p = wlscu::parametersFor(
        callingAETitle, calledAETitle, peerHost, peerPort, abstractSyntax, limits);
    p.maxPDU = maxPDU;
    // Whatever was left open before is closed first, so that no connection
    // or memory survives into the new association.
    wlscu::g_held.reset();
    wlscu::showHeld();
    const OFCondition cond =
        wlscu::Association::negotiate(p, std::make_shared<wlscu::WaitControl>(), wlscu::g_held);
    wlscu::showHeld();
    return cond;
}

OFCondition WLSCU::releaseAssociation() {
    DCMNET_TRACE("releaseAssociation" << 681);
    if (!wlscu::g_held) return EC_Normal;
    const OFCondition cond = wlscu::g_held->release();
    wlscu::g_held.reset();
    wlscu::showHeld();
    return cond;
}
