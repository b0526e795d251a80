// SPDX-License-Identifier: Apache-2.0
#include "dimsestatus.h"

#include "dcmtk/dcmnet/dimse.h"

#include <cstdio>

namespace wlscu {

namespace {

bool nWarning(unsigned short status) {
    return status == 0x0001 || status == 0x0107 || status == 0x0116 ||
           (status & 0xf000) == 0xb000;
}

}  // namespace

StatusClass classifyStatus(Service service, unsigned short status) {
    if (status == STATUS_Success) return StatusClass::Success;
    switch (service) {
    case Service::Echo:
        return StatusClass::Failure;
    case Service::Find:
        if (DICOM_PENDING_STATUS(status)) return StatusClass::Pending;
        if (DICOM_CANCEL_STATUS(status)) return StatusClass::Cancel;
        if (DICOM_FAILURE_STATUS(status)) return StatusClass::Failure;
        return StatusClass::Warning;
    case Service::NCreate:
    case Service::NSet:
    case Service::NGet:
        return nWarning(status) ? StatusClass::Warning : StatusClass::Failure;
    }
    return StatusClass::Failure;
}

OFCondition statusCondition(unsigned short code, const char* service,
                            unsigned short status, const char* meaning) {
    char head[64];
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
    return condition.module() == kStatusModule && condition.code() == kReleaseAfterSuccessCode;
}

OFCondition clientCondition(unsigned short code, const std::string& text) {
    // OFCondition copies the text, so the temporary may go.
    return makeOFCondition(kStatusModule, code, OF_error, text.c_str());
}

std::string secondsText(int milliseconds) {
    char text[32];
    if (milliseconds % 1000 == 0)
        std::snprintf(text, sizeof text, "%d s", milliseconds / 1000);
    else
        std::snprintf(text, sizeof text, "%.1f s", milliseconds / 1000.0);
    return text;
}

}  // namespace wlscu
