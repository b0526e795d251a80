// SPDX-License-Identifier: Apache-2.0
// Audit messages as RFC 5424 syslog messages, and the octet-counting
// framing of RFC 5425/6587 that carries them over a stream (TLS or TCP)
// and in the spool.
#pragma once

#include "auditmessage.h"

#include <string>

namespace audit {

// Facility 10 (security/authorization), as IHE asks of audit messages.
constexpr int kFacility = 10;
// MSGID of a DICOM audit message.
extern const char* const kMessageId;

// Severity by outcome: notice for a success, warning, error and critical
// for the failures from minor to major.
int severity(Outcome outcome);

// "<PRI>1 TIMESTAMP HOSTNAME zenti-wl-scu PROCID IHE+RFC-3881 - " followed
// by the UTF-8 byte order mark and the XML. Header fields are reduced to
// the printable ASCII that syslog allows ("-" when nothing is left).
std::string syslogMessage(const Message& message, const std::string& hostName,
                          const std::string& processId, Clock::time_point when = Clock::now());

// "LEN SP MESSAGE".
std::string octetCounted(const std::string& message);

// Takes the first frame off the front of bytes into *message; false when
// bytes holds no complete frame. *malformed is set when what is there can
// never become one.
bool takeFrame(std::string& bytes, std::string* message, bool* malformed);

}  // namespace audit
