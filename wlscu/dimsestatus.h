// Conditions made of a DIMSE status that the client treats as a failure
// although the exchange itself worked (the peer answered, but refused).
#pragma once

#include "dcmtk/config/osconfig.h"
#include "dcmtk/ofstd/ofcond.h"

namespace wlscu {

// A module number of our own, outside DCMTK's, so that these conditions
// cannot be mistaken for one of the toolkit's.
constexpr unsigned short kStatusModule = 0x0400;
constexpr unsigned short kEchoStatusCode = 0x0001;  // C-ECHO not successful
constexpr unsigned short kFindStatusCode = 0x0002;  // C-FIND ended in failure or cancel
constexpr unsigned short kCreateStatusCode = 0x0003;  // N-CREATE refused
constexpr unsigned short kSetStatusCode = 0x0004;     // N-SET refused
// The provider carried the request out, but the release failed.
constexpr unsigned short kReleaseAfterSuccessCode = 0x0005;

// An error condition whose text reads "<service> status 0x<hhhh>: <meaning>".
OFCondition statusCondition(unsigned short code, const char* service,
                            unsigned short status, const char* meaning);

// "<service> succeeded, but releasing the association failed: <text>".
OFCondition releaseFailedAfterSuccess(const char* service, const OFCondition& release);

// True for the conditions above: the request took effect at the provider,
// so the caller must record it although the operation reports an error.
bool isReleaseFailureAfterSuccess(const OFCondition& condition);

}  // namespace wlscu
