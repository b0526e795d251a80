#include "dimsestatus.h"

#include <cstdio>

namespace wlscu {

OFCondition statusCondition(unsigned short code, const char* service,
                            unsigned short status, const char* meaning) {
    char head[64];
    std::snprintf(head, sizeof head, " status 0x%04x: ", status);
    const OFString text = OFString(service) + head + meaning;
    // OFCondition copies the text, so the temporary may go.
    return makeOFCondition(kStatusModule, code, OF_error, text.c_str());
}

OFCondition releaseFailedAfterSuccess(const char* service, const OFCondition& release) {
    const OFString text =
        OFString(service) + " succeeded, but releasing the association failed: " + release.text();
    return makeOFCondition(kStatusModule, kReleaseAfterSuccessCode, OF_error, text.c_str());
}

bool isReleaseFailureAfterSuccess(const OFCondition& condition) {
    return condition.module() == kStatusModule && condition.code() == kReleaseAfterSuccessCode;
}

}  // namespace wlscu
