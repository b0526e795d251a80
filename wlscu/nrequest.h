// SPDX-License-Identifier: Apache-2.0
// The DIMSE-N builders on a given association. WLSCU's public builders
// (createRQ, setRQ, getRQ) are these on the association of its own
// negotiateAssociation; the MPPS operations hand in theirs. N-CREATE and
// N-SET have one more result: the Error Comment (0000,0902) that a refusing
// peer may send in the status detail, which the operations need to say why
// a step was refused.
#pragma once

#include "exchange.h"
#include "wlscu.h"

namespace wlscu {

class Association;

// What the provider answered to an N-CREATE or N-SET, as values: the
// caller decides what a status means for its request without reading it
// back out of a condition's text.
struct NResponse {
    bool received = false;  // a response came, with this status
    Uint16 status = 0;
    OFString errorComment;  // (0000,0902) of the status detail, as sent
    // N-CREATE: the response named a SOP Instance UID that cannot be sent
    // back; the instance the provider holds cannot be addressed.
    bool unusableUid = false;
};

// The MPPS operations of exchange.h, with the response as a value (null:
// not wanted).
OFCondition createStep(DcmDataset* attributeList, AssociationParameters parameters,
                       OFString& sopInstanceUid, ExchangeReport* report, NResponse* response);
OFCondition updateStep(DcmDataset* modificationList, AssociationParameters parameters,
                       const char* sopInstanceUid, DcmDataset*& attributeListOut,
                       ExchangeReport* report, NResponse* response);

OFCondition createRequest(Association* association, const char* sopClassUid,
                          OFString& sopInstanceUid, DcmDataset* attributeList, Uint16& status,
                          OFString& errorComment, DcmDataset*& attributeListOut);

OFCondition setRequest(Association* association, const char* sopClassUid,
                       const char* sopInstanceUid, DcmDataset* modificationList,
                       Uint16& status, OFString& errorComment, DcmDataset*& attributeListOut);

OFCondition getRequest(Association* association, const char* sopClassUid,
                       const char* sopInstanceUid, const Uint16* attributeIdentifierList,
                       size_t wordCount, Uint16& status, DcmDataset*& attributeListOut);

}  // namespace wlscu
