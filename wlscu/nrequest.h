// The N-CREATE and N-SET builders of WLSCU with one more result: the Error
// Comment (0000,0902) that a refusing peer may send in the status detail.
// The MPPS operations need it to say why a step was refused; the public
// builders drop it together with the status detail.
#pragma once

#include "wlscu.h"

namespace wlscu {

OFCondition createRequest(const char* sopClassUid, OFString& sopInstanceUid,
                          DcmDataset* attributeList, Uint16& status,
                          OFString& errorComment,
                          DcmDataset*& attributeListOut);

OFCondition setRequest(const char* sopClassUid, const char* sopInstanceUid,
                       DcmDataset* modificationList, Uint16& status,
                       OFString& errorComment, DcmDataset*& attributeListOut);

}  // namespace wlscu
