// SPDX-License-Identifier: Apache-2.0
#include "peertext.h"

#include <cstdio>

namespace wlscu {

// Escapes peer text byte by byte and checks a UID component by component, returning the first
// problem found; the two functions share no state.
std::string printablePeerText(const std::string& text, std::size_t maxChars) {
    std::string out;
    for (const char c : text) {
        // The limit counts escaped output and is tested before each byte, so an escape can overrun
        // it by three characters; a text that just fits gets no marker.
        if (out.size() >= maxChars) {
            out += "... (" + std::to_string(text.size()) + " bytes)";
            return out;
        }
        // Where char is signed, bytes from 0x80 up would be negative without this cast and be
        // escaped as control characters.
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (u < 0x20 || u == 0x7f) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", u);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out;
}

std::string uidProblem(const std::string& uid) {
    if (uid.empty()) return "it is empty";
    if (uid.size() > 64)
        return "it has " + std::to_string(uid.size()) + " characters, more than 64";
    std::size_t start = 0;
    for (;;) {
        const std::size_t dot = uid.find('.', start);
        const std::string component =
            uid.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        // This also catches a trailing dot: for "1." start becomes 2, the length, and substr gives
        // an empty string.
        if (component.empty()) return "it has an empty component";
        for (const char c : component)
            if (c < '0' || c > '9') return "it holds characters other than digits and dots";
        if (component.size() > 1 && component[0] == '0')
            return "a component starts with a zero";
        if (dot == std::string::npos) return "";
        start = dot + 1;
    }
}

}  // namespace wlscu
