// SPDX-License-Identifier: Apache-2.0
// The DIMSE-N builders on a given association. WLSCU's public builders
// (createRQ, setRQ, getRQ) are these on the association of its own
// negotiateAssociation; the MPPS operations hand in theirs. N-CREATE and
// N-SET have one more result: the Error Comment (0000,0902) that a refusing
// peer may send in the status detail, which the operations need to say why
// a step was refused.
#pragma once

#include "wlscu.h"

namespace wlscu {

class Association;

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
