// SPDX-License-Identifier: Apache-2.0
#include "syslog.h"

#include <cstdio>

namespace audit {

const char* const kMessageId = "IHE+RFC-3881";

namespace {

const char* const kAppName = "zenti-wl-scu";
const char* const kByteOrderMark = "\xEF\xBB\xBF";
// Longest frame the spool takes back: far more than any message this
// program writes.
const size_t kLongestFrame = 16 * 1024 * 1024;

// Drops spaces, control characters and every byte outside ASCII, since a space would end the field
// early: "ward 3" becomes "ward3". Characters past the longest length are cut off.
std::string headerField(const std::string& text, size_t longest) {
    std::string out;
    for (const char c : text)
        if (c > 32 && c < 127 && out.size() < longest) out += c;
    return out.empty() ? "-" : out;
}

}  // namespace

int severity(Outcome outcome) {
    switch (outcome) {
        case Outcome::Success: return 5;
        case Outcome::MinorFailure: return 4;
        case Outcome::SeriousFailure: return 3;
        case Outcome::MajorFailure: return 2;
    }
    return 5;
}

std::string syslogMessage(const Message& message, const std::string& hostName,
                          const std::string& processId, Clock::time_point when) {
    // The priority is facility times 8 plus severity: a success gives 10 * 8 + 5, written "<85>",
    // and a major failure "<82>". The lone "-" after the message id stands for absent structured
    // data.
    return "<" + std::to_string(kFacility * 8 + severity(message.outcome)) + ">1 " +
           xmlDateTime(when) + " " + headerField(hostName, 255) + " " + kAppName + " " +
           headerField(processId, 128) + " " + kMessageId + " - " + kByteOrderMark + message.xml;
}

std::string octetCounted(const std::string& message) {
    return std::to_string(message.size()) + " " + message;
}

bool takeFrame(std::string& bytes, std::string* message, bool* malformed) {
    *malformed = false;
    size_t length = 0;
    size_t at = 0;
    for (; at < bytes.size() && bytes[at] >= '0' && bytes[at] <= '9'; ++at) {
        length = length * 10 + static_cast<size_t>(bytes[at] - '0');
        // Checked after each digit, so length cannot overflow; the test on the position also ends
        // a long run of leading zeros.
        if (length > kLongestFrame || at > 9) {
            *malformed = true;
            return false;
        }
    }
    // Nothing but digits so far, or no bytes at all: more input could still complete the frame, so
    // it is not malformed.
    if (at == bytes.size()) return false;
    if (at == 0 || bytes[at] != ' ' || length == 0) {
        *malformed = true;
        return false;
    }
    // An incomplete frame leaves bytes untouched. For "5 hello" the space is at 1 and 7 - 1 - 1 =
    // 5 bytes follow, just enough.
    if (bytes.size() - at - 1 < length) return false;
    message->assign(bytes, at + 1, length);
    bytes.erase(0, at + 1 + length);
    return true;
}

}  // namespace audit
