// SPDX-License-Identifier: Apache-2.0
#include "dimsestatus.h"

#include "dcmtk/dcmnet/assoc.h"
#include "dcmtk/dcmnet/cond.h"
#include "dcmtk/dcmnet/dimse.h"

#include <cstdio>

namespace wlscu {

namespace {

bool nWarning(unsigned short status) {
    // The mask keeps the top four bits, so 0xB123 becomes 0xB000 and passes as a warning, while
    // 0xC001 becomes 0xC000 and does not.
    return status == 0x0001 || status == 0x0107 || status == 0x0116 ||
           (status & 0xf000) == 0xb000;
}

}  // namespace

StatusClass classifyStatus(Service service, unsigned short status) {
    // Success is settled before the switch because no case below recognises it: C-ECHO would
    // return Failure for it, and so would the N-services.
    if (status == STATUS_Success) return StatusClass::Success;
    switch (service) {
    case Service::Echo:
        return StatusClass::Failure;
    case Service::Find:
        if (DICOM_PENDING_STATUS(status)) return StatusClass::Pending;
        if (DICOM_CANCEL_STATUS(status)) return StatusClass::Cancel;
        if (DICOM_FAILURE_STATUS(status)) return StatusClass::Failure;
        // What none of the three tests claims ends here, so an unknown code does not fail a query.
        return StatusClass::Warning;
    case Service::NCreate:
    case Service::NSet:
    case Service::NGet:
        return nWarning(status) ? StatusClass::Warning : StatusClass::Failure;
    }
    // Each enumerator returns inside the switch; only a value cast from outside the enum gets
    // here, and it counts as a refusal.
    return StatusClass::Failure;
}

OFCondition statusCondition(unsigned short code, const char* service,
                            unsigned short status, const char* meaning) {
    char head[64];
    // An unsigned short has at most four hex digits, so this takes 16 characters, as in " status
    // 0x0122: ". statusDetail searches for the leading blank and "status 0x", so change both
    // together.
    std::snprintf(head, sizeof head, " status 0x%04x: ", status);
    return clientCondition(code, std::string(service) + head + meaning);
}

OFCondition releaseFailedAfterSuccess(const char* service, const OFCondition& release) {
    return clientCondition(kReleaseAfterSuccessCode,
                           std::string(service) +
                               " succeeded, but releasing the association failed: " +
                               release.text());
}

bool isReleaseFailureAfterSuccess(const OFCondition& condition) {
    // The code alone is not enough, since other modules number their conditions independently.
    return condition.module() == kStatusModule && condition.code() == kReleaseAfterSuccessCode;
}

OFCondition clientCondition(unsigned short code, const std::string& text) {
    // OFCondition copies the text, so the temporary may go.
    return makeOFCondition(kStatusModule, code, OF_error, text.c_str());
}

std::string statusDetail(const OFCondition& condition) {
    if (condition.module() != kStatusModule) return std::string();
    const std::string text = condition.text();
    const std::size_t at = text.find(" status 0x");
    // In "N-SET status 0x0110: ..." the match is at 5, and the + 1 drops the blank before
    // "status".
    return at == std::string::npos ? std::string() : text.substr(at + 1);
}

std::string rejectReason(const T_ASC_RejectParameters& rejection) {
    // DCMTK words every reason it knows and numbers the others; its printed
    // form holds the reason on a line of its own.
    OFString printed;
    ASC_printRejectParameters(printed, &rejection);
    const std::string text = printed.c_str();
    const std::string label = "Reason: ";
    const std::size_t at = text.find(label);
    if (at == std::string::npos) return std::string();
    const std::size_t start = at + label.size();
    // Without a closing newline, find gives npos and the oversized count makes substr run to the
    // end of the text.
    return text.substr(start, text.find('\n', start) - start);
}

namespace {

std::string rejectionPrefix() {
    return std::string(OFCondition(DUL_ASSOCIATIONREJECTED).text()) + ": ";
}

}  // namespace

OFCondition rejectionCondition(const std::string& reason) {
    const std::string text = rejectionPrefix() + reason;
    const OFCondition rejected(DUL_ASSOCIATIONREJECTED);
    return makeOFCondition(rejected.module(), rejected.code(), OF_error, text.c_str());
}

std::string rejectionReason(const OFCondition& condition) {
    // Equality ignores the text, so the bare DCMTK condition passes this test too; lacking the ":
    // " of the prefix, it yields "" below.
    if (condition != DUL_ASSOCIATIONREJECTED) return std::string();
    const std::string text = condition.text();
    const std::string prefix = rejectionPrefix();
    return text.compare(0, prefix.size(), prefix) == 0 ? text.substr(prefix.size())
                                                        : std::string();
}

std::string secondsText(int milliseconds) {
    char text[32];
    // Whole seconds print without a decimal; others are rounded to one, so 1500 gives "1.5 s" and
    // 1999 gives "2.0 s".
    if (milliseconds % 1000 == 0)
        std::snprintf(text, sizeof text, "%d s", milliseconds / 1000);
    else
        std::snprintf(text, sizeof text, "%.1f s", milliseconds / 1000.0);
    return text;
}

}  // namespace wlscu
