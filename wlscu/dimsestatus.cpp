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

}  // namespace wlscu
