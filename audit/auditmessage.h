// SPDX-License-Identifier: Apache-2.0
// Audit messages in the DICOM audit message format (the XML that an IHE
// audit record repository stores): plain structs in, the XML text out.
// Every text that came from a peer or from a worklist entry is escaped
// here, and bytes that are not UTF-8 are replaced, so that no entry can
// break the XML of a message or forge a part of it.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace audit {

// How the audited event ended (the values of EventOutcomeIndicator).
enum class Outcome {
    Success = 0,
    MinorFailure = 4,    // the action was not done, nothing was damaged
    SeriousFailure = 8,  // the action was not done or not completed
    MajorFailure = 12    // the action made the node unusable
};

// The node that writes the messages.
struct Node {
    std::string hostName;   // NetworkAccessPointID of this node, AuditSourceID
    std::string processId;  // the program's process ID
    std::string userName;   // the operator's login name
    std::string aeTitle;    // the calling AE title, or empty
};

// This host, this process and its user (the AE title left empty).
Node localNode();

// The other end of an association.
struct Peer {
    std::string aeTitle;  // called AE title
    std::string host;     // host name or IP address as the operator named it
    int port = 0;
};

// One message ready for the transport: its XML and the outcome that sets
// its syslog severity.
struct Message {
    std::string xml;
    Outcome outcome = Outcome::Success;
};

using Clock = std::chrono::system_clock;

// Application Activity: the program started or stopped.
enum class Activity { Start, Stop };
Message applicationActivity(const Node& node, Activity activity, Outcome outcome,
                            Clock::time_point when = Clock::now());

// One worklist query (C-FIND on the Modality Worklist model).
struct Query {
    Peer peer;
    std::string sopClassUid;        // the information model queried
    std::string identifier;         // the encoded identifier (bytes)
    std::string transferSyntaxUid;  // how the identifier is encoded
    std::string patientId;          // the Patient ID asked for, if any
    std::string patientIdIssuer;    // its issuer, if any
};
Message query(const Node& node, const Query& query, Outcome outcome,
              Clock::time_point when = Clock::now());

// A performed procedure step reported to the MPPS provider.
enum class StepAction { Start, Complete, Abort };
struct Step {
    Peer peer;
    std::string patientId;
    std::string patientIdIssuer;
    std::string patientName;
    std::string accessionNumber;
    std::string studyInstanceUid;
    std::string spsId;                // Scheduled Procedure Step ID
    std::string mppsSopInstanceUid;   // the performed step's instance
};
Message procedureStep(const Node& node, StepAction action, const Step& step, Outcome outcome,
                      Clock::time_point when = Clock::now());

// A Security Alert: what kind of alert, about what, and why.
enum class Alert {
    NodeAuthentication,     // a refused association or TLS handshake
    SecurityConfiguration,  // a security setting was changed
    NetworkConfiguration    // a network setting was changed
};
struct AlertSubject {
    std::string id;           // the node or the setting concerned
    std::string description;  // what happened, in words
};
// peer is the other node of a refused association (empty for a setting).
Message securityAlert(const Node& node, Alert alert, const Peer& peer,
                      const AlertSubject& subject, Outcome outcome,
                      Clock::time_point when = Clock::now());

// User Authentication: an identity was (or failed to be) confirmed.
enum class Authentication { Login, Logout };
Message userAuthentication(const Node& node, Authentication what, const std::string& user,
                           const Peer& peer, const std::string& description, Outcome outcome,
                           Clock::time_point when = Clock::now());

// True for an IPv4 or IPv6 address, false for a host name.
bool isIpAddress(const std::string& host);

// Texts as they may stand in XML character data or a quoted attribute:
// markup characters as references, control characters other than tab,
// line feed and carriage return (which XML cannot carry) as U+FFFD, and
// so every byte that is not part of a UTF-8 sequence.
std::string xmlEscape(const std::string& text);

// RFC 4648 base64 with padding.
std::string base64(const std::string& bytes);

// The time as xs:dateTime in UTC with milliseconds ("2026-12-18T07:58:00.123Z").
std::string xmlDateTime(Clock::time_point when);

}  // namespace audit
