// SPDX-License-Identifier: Apache-2.0
// What a DIMSE status means to the client, and the conditions the client
// makes of its own: a refusal by the peer, the operator's cancel, a limit
// the peer broke.
#pragma once

#include "dcmtk/config/osconfig.h"
#include "dcmtk/ofstd/ofcond.h"

struct T_ASC_RejectParameters;

#include <string>

namespace wlscu {

enum class Service { Echo, Find, NCreate, NSet, NGet };

enum class StatusClass { Success, Warning, Failure, Cancel, Pending };

// The one status policy of the client, used by every operation:
//  - C-ECHO: only success is success; anything else is a refusal.
//  - C-FIND: pending and cancel as DICOM defines them; the failure classes
//    fail the query; warnings and unknown codes let it stand.
//  - N-CREATE, N-SET, N-GET: success and the warnings 0x0001, 0x0107,
//    0x0116, 0xB000-0xBFFF pass; every other status (0xFE00 included) is a
//    refusal: the step was not started, changed or read.
StatusClass classifyStatus(Service service, unsigned short status);

// A module number of our own, outside DCMTK's, so that these conditions
// cannot be mistaken for one of the toolkit's.
constexpr unsigned short kStatusModule = 0x0400;
constexpr unsigned short kEchoStatusCode = 0x0001;    // C-ECHO not successful
constexpr unsigned short kFindStatusCode = 0x0002;    // C-FIND ended in failure or cancel
constexpr unsigned short kCreateStatusCode = 0x0003;  // N-CREATE refused
constexpr unsigned short kSetStatusCode = 0x0004;     // N-SET refused
// The provider carried the request out, but the release failed.
constexpr unsigned short kReleaseAfterSuccessCode = 0x0005;
constexpr unsigned short kGetStatusCode = 0x0006;     // N-GET refused
constexpr unsigned short kCancelledCode = 0x0010;     // the operator gave up
constexpr unsigned short kNoResponseCode = 0x0011;    // an N-service wait ran out
constexpr unsigned short kAssociateTimeoutCode = 0x0012;  // no answer to the A-ASSOCIATE-RQ
constexpr unsigned short kTooManyRecordsCode = 0x0013;    // the record bound ended a query
constexpr unsigned short kProtocolCode = 0x0014;      // the peer broke a limit of the transport
constexpr unsigned short kBadUidCode = 0x0015;        // an unusable UID from the peer
constexpr unsigned short kBusyCode = 0x0016;          // an exchange started inside another
constexpr unsigned short kSecurityCode = 0x0017;      // the secure connection could not be made

// An error condition whose text reads "<service> status 0x<hhhh>: <meaning>".
OFCondition statusCondition(unsigned short code, const char* service,
                            unsigned short status, const char* meaning);

// "<service> succeeded, but releasing the association failed: <text>".
OFCondition releaseFailedAfterSuccess(const char* service, const OFCondition& release);

// True for the conditions above: the request took effect at the provider,
// so the caller must record it although the operation reports an error.
bool isReleaseFailureAfterSuccess(const OFCondition& condition);

// An error condition of the client's own module with this text.
OFCondition clientCondition(unsigned short code, const std::string& text);

// The text after the service in a condition made by statusCondition
// ("status 0x0122: Refused: SOP Class Not Supported"); "" for any other.
std::string statusDetail(const OFCondition& condition);

// The reason of an association rejection in DCMTK's words, for example
// "Called AE Title Not Recognized".
std::string rejectReason(const T_ASC_RejectParameters& rejection);

// DCMTK's DUL_ASSOCIATIONREJECTED (it compares equal to it) with the reason
// in its text: "DUL Association Rejected: <reason>". The operator needs the
// reason; the bare condition names none.
OFCondition rejectionCondition(const std::string& reason);

// The reason in a condition made by rejectionCondition; "" for any other.
std::string rejectionReason(const OFCondition& condition);

// "60 s", "0.3 s": a limit as the operator reads it.
std::string secondsText(int milliseconds);

}  // namespace wlscu
