// SPDX-License-Identifier: Apache-2.0
#include "auditmessage.h"

#include <arpa/inet.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>

namespace audit {

namespace {

// Written as the UserName of this program's own participant entry in each kind of message.
const char* const kProgram = "zenti-wl-scu";

// One coded value as Xml::code() writes it: code, system and text become the attributes csd-code,
// codeSystemName and originalText of a single empty element.
struct Code {
    const char* code;
    const char* system;
    const char* text;
};

// Event IDs and event types stand mixed in this group. Activity, query, procedure record, security
// alert and user authentication are passed as the EventID; start, stop, login, logout and the
// three alert kinds go into EventTypeCode to narrow it down.
const Code kApplicationActivity{"110100", "DCM", "Application Activity"};
const Code kApplicationStart{"110120", "DCM", "Application Start"};
const Code kApplicationStop{"110121", "DCM", "Application Stop"};
const Code kQueryEvent{"110112", "DCM", "Query"};
const Code kProcedureRecord{"110111", "DCM", "Procedure Record"};
const Code kSecurityAlert{"110113", "DCM", "Security Alert"};
const Code kNodeAuthentication{"110126", "DCM", "Node Authentication"};
const Code kSecurityConfiguration{"110129", "DCM", "Security Configuration"};
const Code kNetworkConfiguration{"110128", "DCM", "Network Configuration"};
const Code kUserAuthentication{"110114", "DCM", "User Authentication"};
const Code kLogin{"110122", "DCM", "Login"};
const Code kLogout{"110123", "DCM", "Logout"};

// Roles for the RoleIDCode of a participant. An operator gets one only in an application activity
// message, as the launcher; elsewhere the operator's entry carries no role.
const Code kApplicationRole{"110150", "DCM", "Application"};
const Code kLauncherRole{"110151", "DCM", "Application Launcher"};
const Code kDestinationRole{"110152", "DCM", "Destination Role ID"};
const Code kSourceRole{"110153", "DCM", "Source Role ID"};

// These tell a reader how to interpret a ParticipantObjectID. The same number can recur in another
// list, as "2" does for the patient number and the audit source type; the element it stands in
// decides which list applies.
const Code kPatientNumber{"2", "RFC-3881", "Patient Number"};
const Code kUri{"12", "RFC-3881", "URI"};
const Code kStudyInstanceUid{"110180", "DCM", "Study Instance UID"};
const Code kSopClassUid{"110181", "DCM", "SOP Class UID"};
const Code kNodeId{"110182", "DCM", "Node ID"};
// The program runs on the modality, as a part of it.
const Code kAcquisitionDevice{"2", "RFC-3881", "Data Acquisition Device or Instrument"};

// ParticipantObjectTypeCode and ParticipantObjectTypeCodeRole values.
const char* const kPerson = "1";
const char* const kSystemObject = "2";
const char* const kPatientRole = "1";
const char* const kReportRole = "3";
const char* const kSecurityResourceRole = "13";

// Length of the UTF-8 sequence that starts at text[at] (0: not one), with
// the same limits as XML: no surrogates, nothing beyond U+10FFFF, no
// overlong forms.
size_t utf8Sequence(const std::string& text, size_t at) {
    // Through unsigned char, because a plain char may be signed and bytes from 0x80 up would then
    // compare as negative.
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    size_t length = 0;
    unsigned long value = 0;
    // 0xC0 and 0xC1 are left out since they could only begin overlong forms of ASCII characters.
    // The masks keep the payload bits of the lead byte: for C3 A9 the lead gives 3.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is refused before its missing bytes are read.
    if (at + length > text.size()) return 0;
    // Each continuation byte must look like 10xxxxxx and adds six bits. For C3 A9 this gives 3 <<
    // 6 | 0x29 = 0xE9, the letter e with an acute accent.
    for (size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
        value = (value << 6) | (byte(at + i) & 0x3F);
    }
    // The lead byte alone can't rule these out: E0 80 80 has a valid shape but yields 0, below the
    // 0x800 where three bytes start to be needed, and ED A0 80 yields the surrogate 0xD800. U+FFFE
    // and U+FFFF are no XML characters either.
    if ((length == 3 && value < 0x800) || (length == 4 && value < 0x10000) || value > 0x10FFFF ||
        (value >= 0xD800 && value <= 0xDFFF) || value == 0xFFFE || value == 0xFFFF)
        return 0;
    return length;
}

// A small writer: elements with attributes, every value escaped.
class Xml {
public:
    // Leaves the start tag without its '>' so that attribute() can still add to it; the next
    // open() or text() completes it. Each open() needs its close(), or finish() to do it at the
    // end.
    Xml& open(const char* name) {
        closeStart();
        m_text += '<';
        m_text += name;
        m_stack.push_back(name);
        m_startOpen = true;
        return *this;
    }
    // Call it only straight after open() or another attribute(): it appends at the end of the text
    // and doesn't check that a start tag is still open. The name is written as it is, only the
    // value is escaped.
    Xml& attribute(const char* name, const std::string& value) {
        m_text += ' ';
        m_text += name;
        m_text += "=\"";
        m_text += xmlEscape(value);
        m_text += '"';
        return *this;
    }
    Xml& text(const std::string& value) {
        closeStart();
        m_text += xmlEscape(value);
        return *this;
    }
    Xml& close() {
        // Copied, because pop_back() destroys the string that back() refers to. The stack must not
        // be empty here.
        const std::string name = m_stack.back();
        m_stack.pop_back();
        // A start tag still open means that the element got neither child nor text, so it ends as
        // an empty element: open("MPPS"), attribute("UID", "1.2") and close() give <MPPS
        // UID="1.2"/>.
        if (m_startOpen) {
            m_text += "/>";
            m_startOpen = false;
        } else {
            m_text += "</" + name + ">";
        }
        return *this;
    }
    Xml& code(const char* name, const Code& code) {
        return open(name)
            .attribute("csd-code", code.code)
            .attribute("codeSystemName", code.system)
            .attribute("originalText", code.text)
            .close();
    }
    Xml& element(const char* name, const std::string& value) {
        return open(name).text(value).close();
    }
    // Closes whatever is still open, innermost first, which includes the AuditMessage root that
    // eventIdentification() leaves open. The text is moved out, so a writer serves for one
    // message.
    std::string finish() {
        while (!m_stack.empty()) close();
        return std::move(m_text);
    }

private:
    void closeStart() {
        if (m_startOpen) m_text += '>';
        m_startOpen = false;
    }
    std::string m_text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    std::vector<std::string> m_stack;
    bool m_startOpen = false;
};

// Starting a step creates its record; completing and aborting both update it. What tells those two
// apart is the description that procedureStep() adds.
const char* actionCode(StepAction action) {
    return action == StepAction::Start ? "C" : "U";
}

// Has to be the first call on a fresh writer: it opens the root element and closes only
// EventIdentification, so that the participants, the source and the objects added later become
// children of AuditMessage. A null type or an empty description leaves its element out.
void eventIdentification(Xml& xml, const Code& event, const char* action, Outcome outcome,
                         Clock::time_point when, const Code* type,
                         const std::string& description = std::string()) {
    xml.open("AuditMessage").open("EventIdentification")
        .attribute("EventActionCode", action)
        .attribute("EventDateTime", xmlDateTime(when))
        .attribute("EventOutcomeIndicator", std::to_string(static_cast<int>(outcome)));
    xml.code("EventID", event);
    if (type) xml.code("EventTypeCode", *type);
    if (!description.empty()) xml.element("EventOutcomeDescription", description);
    xml.close();
}

// All attributes come before the role, since the role is a child element and opening it ends the
// start tag. Optional attributes are dropped when empty, but UserID is written even then.
void participant(Xml& xml, const std::string& userId, const std::string& alternative,
                 bool requestor, const std::string& accessPoint, const Code* role,
                 const std::string& userName = std::string()) {
    xml.open("ActiveParticipant").attribute("UserID", userId);
    if (!alternative.empty()) xml.attribute("AlternativeUserID", alternative);
    if (!userName.empty()) xml.attribute("UserName", userName);
    xml.attribute("UserIsRequestor", requestor ? "true" : "false");
    if (!accessPoint.empty())
        xml.attribute("NetworkAccessPointID", accessPoint)
            .attribute("NetworkAccessPointTypeCode", isIpAddress(accessPoint) ? "2" : "1");
    if (role) xml.code("RoleIDCode", *role);
    xml.close();
}

// An empty title stays empty rather than becoming a bare "AETITLES=", so participant() leaves the
// attribute out.
std::string aeTitles(const std::string& aeTitle) {
    return aeTitle.empty() ? std::string() : "AETITLES=" + aeTitle;
}

// This program's process, by its process ID, its AE title and its name.
void processParticipant(Xml& xml, const Node& node, bool requestor, const Code& role) {
    participant(xml, node.processId, aeTitles(node.aeTitle), requestor, node.hostName, &role,
                kProgram);
}

// This program as the requesting side of an association, and the operator
// at the console who made it ask.
void requestingParticipants(Xml& xml, const Node& node) {
    processParticipant(xml, node, true, kSourceRole);
    // The operator is a requestor as well, but without access point or role. When localNode()
    // found no login name the entry is skipped, as it would have an empty UserID.
    if (!node.userName.empty()) participant(xml, node.userName, "", true, "", nullptr);
}

void destinationParticipant(Xml& xml, const Peer& peer) {
    // Without an AE title the host stands in as UserID, so the destination can still be
    // identified; the alternative ID is then omitted.
    participant(xml, peer.aeTitle.empty() ? peer.host : peer.aeTitle, aeTitles(peer.aeTitle),
                false, peer.host, &kDestinationRole);
}

// The builders call this after the last participant and before the first object, which is the
// order that the DICOM audit schema prescribes.
void auditSource(Xml& xml, const Node& node) {
    xml.open("AuditSourceIdentification").attribute("AuditSourceID", node.hostName);
    xml.code("AuditSourceTypeCode", kAcquisitionDevice);
    xml.close();
}

// Leaves the object element open so that the caller can add a name, query, details or description.
// The caller must close it, or the next object would be nested inside this one.
void objectStart(Xml& xml, const std::string& id, const char* type, const char* role,
                 const Code& idType) {
    xml.open("ParticipantObjectIdentification")
        .attribute("ParticipantObjectID", id)
        .attribute("ParticipantObjectTypeCode", type)
        .attribute("ParticipantObjectTypeCodeRole", role);
    xml.code("ParticipantObjectIDTypeCode", idType);
}

// The patient as an HL7 CX value when the issuer is known.
void patientObject(Xml& xml, const std::string& id, const std::string& issuer,
                   const std::string& name) {
    // The issuer is the fourth component of a CX value, hence three carets: ID "123" from issuer
    // "HOSP" becomes "123^^^HOSP". With no issuer the ID stands alone.
    objectStart(xml, issuer.empty() ? id : id + "^^^" + issuer, kPerson, kPatientRole,
                kPatientNumber);
    if (!name.empty()) xml.element("ParticipantObjectName", name);
    xml.close();
}

// The value is carried as base64, the form the schema has for it, so a reader has to decode it
// even when it was plain text.
void detail(Xml& xml, const char* type, const std::string& value) {
    xml.open("ParticipantObjectDetail").attribute("type", type).attribute("value", base64(value))
        .close();
}

std::string peerNode(const Peer& peer) {
    // A port of 0 means that none is known and is left off: host "pacs" gives "pacs:104" with port
    // 104 and "pacs" with port 0.
    return peer.host + (peer.port > 0 ? ":" + std::to_string(peer.port) : std::string());
}

}  // namespace

bool isIpAddress(const std::string& host) {
    // Large enough for either family. The parsed address is discarded; only whether inet_pton()
    // accepted the text counts, so a host with a port appended is not an address.
    unsigned char buffer[sizeof(in6_addr)];
    return inet_pton(AF_INET, host.c_str(), buffer) == 1 ||
           inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

Node localNode() {
    Node node;
    // One byte less than the buffer is offered, so the last one stays zero and the name is
    // terminated even if gethostname() cuts it short.
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) == 0) node.hostName = host;
    node.processId = std::to_string(static_cast<long>(getpid()));
    // The effective user counts. The entry lies in storage that a later lookup may overwrite, so
    // the name is copied at once; with no entry userName stays empty and the messages leave the
    // operator out.
    if (const passwd* user = getpwuid(geteuid())) node.userName = user->pw_name;
    return node;
}

std::string xmlEscape(const std::string& text) {
    static const char* const kReplacement = "\xEF\xBF\xBD";
    std::string out;
    // Only a starting size: escapes and replacements make the result longer than the input.
    out.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[at]);
        if (c < 0x80) {
            // Each input byte is looked at once and the output never again, so "a<b" becomes
            // "a&lt;b", while a text that already holds "&lt;" comes out as "&amp;lt;" and reads
            // back unchanged.
            switch (c) {
                case '&': out += "&amp;"; break;
                case '<': out += "&lt;"; break;
                case '>': out += "&gt;"; break;
                case '"': out += "&quot;"; break;
                case '\'': out += "&apos;"; break;
                // As references, so that they survive attribute value
                // normalisation and keep every message on one line.
                case '\t': out += "&#9;"; break;
                case '\n': out += "&#10;"; break;
                case '\r': out += "&#13;"; break;
                default:
                    if (c < 0x20 || c == 0x7F) out += kReplacement;
                    else out += static_cast<char>(c);
            }
            ++at;
            continue;
        }
        const size_t length = utf8Sequence(text, at);
        if (length == 0) {
            // Only one byte is skipped, so that a valid character right after a broken sequence
            // survives: C3 41 gives one U+FFFD followed by 'A'.
            out += kReplacement;
            ++at;
        } else {
            out.append(text, at, length);
            at += length;
        }
    }
    return out;
}

std::string base64(const std::string& bytes) {
    static const char* const kAlphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Every started group of three bytes takes four characters: 4 bytes give (4 + 2) / 3 * 4 = 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t at = 0;
    const auto byte = [&](size_t i) { return static_cast<unsigned long>(static_cast<unsigned char>(bytes[i])); };
    for (; at + 3 <= bytes.size(); at += 3) {
        const unsigned long group = byte(at) << 16 | byte(at + 1) << 8 | byte(at + 2);
        // Takes the 24 bits six at a time from the top: "Man" is 0x4D616E, whose parts 19, 22, 5
        // and 46 give "TWFu".
        for (int shift = 18; shift >= 0; shift -= 6) out += kAlphabet[(group >> shift) & 0x3F];
    }
    const size_t rest = bytes.size() - at;
    if (rest > 0) {
        // One or two bytes are left, filled up with zero bits. "M" gives 0x4D0000, parts 19 and
        // 16, and so "TQ=="; "Ma" has a third part and gives "TWE=".
        const unsigned long group = byte(at) << 16 | (rest == 2 ? byte(at + 1) << 8 : 0);
        out += kAlphabet[(group >> 18) & 0x3F];
        out += kAlphabet[(group >> 12) & 0x3F];
        out += rest == 2 ? kAlphabet[(group >> 6) & 0x3F] : '=';
        out += '=';
    }
    return out;
}

std::string xmlDateTime(Clock::time_point when) {
    const auto since = when.time_since_epoch();
    const std::time_t seconds =
        static_cast<std::time_t>(std::chrono::duration_cast<std::chrono::seconds>(since).count());
    // The part within the second, taken from the same duration as the seconds so that both agree:
    // 1500 ms after the epoch is 1970-01-01T00:00:01.500Z.
    const long milliseconds = static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(since).count() % 1000);
    std::tm utc{};
    // The reentrant form, which fills the caller's structure instead of one shared by all threads.
    gmtime_r(&seconds, &utc);
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03ldZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                  milliseconds < 0 ? 0 : milliseconds);
    return text;
}

Message applicationActivity(const Node& node, Activity activity, Outcome outcome,
                            Clock::time_point when) {
    Xml xml;
    eventIdentification(xml, kApplicationActivity, "E", outcome, when,
                        activity == Activity::Start ? &kApplicationStart : &kApplicationStop);
    // The process is the thing started or stopped, not the one who asked; the requestor is the
    // operator below, if known.
    processParticipant(xml, node, false, kApplicationRole);
    if (!node.userName.empty()) participant(xml, node.userName, "", true, "", &kLauncherRole);
    auditSource(xml, node);
    return Message{xml.finish(), outcome};
}

Message query(const Node& node, const Query& query, Outcome outcome, Clock::time_point when) {
    Xml xml;
    eventIdentification(xml, kQueryEvent, "E", outcome, when, nullptr);
    requestingParticipants(xml, node);
    destinationParticipant(xml, query.peer);
    auditSource(xml, node);
    objectStart(xml, query.sopClassUid, kSystemObject, kReportRole, kSopClassUid);
    xml.element("ParticipantObjectQuery", base64(query.identifier));
    // The identifier is stored as raw encoded bytes, and a reader needs the transfer syntax to
    // decode them.
    detail(xml, "TransferSyntax", query.transferSyntaxUid);
    xml.close();
    // A broad query names no patient, so the patient object is added only for a Patient ID that
    // was asked for.
    if (!query.patientId.empty()) patientObject(xml, query.patientId, query.patientIdIssuer, "");
    return Message{xml.finish(), outcome};
}

Message procedureStep(const Node& node, StepAction action, const Step& step, Outcome outcome,
                      Clock::time_point when) {
    // Indexed by the value of StepAction, so the order must match the enumeration; a new action
    // needs its text here too, or the lookup runs past the end.
    static const char* const kStatus[] = {"IN PROGRESS", "COMPLETED", "DISCONTINUED"};
    Xml xml;
    eventIdentification(xml, kProcedureRecord, actionCode(action), outcome, when, nullptr,
                        std::string("Performed Procedure Step ") +
                            kStatus[static_cast<int>(action)]);
    requestingParticipants(xml, node);
    destinationParticipant(xml, step.peer);
    auditSource(xml, node);
    // Unlike in query(), the patient object is written even when the ID is empty, since a step
    // always concerns a patient.
    patientObject(xml, step.patientId, step.patientIdIssuer, step.patientName);
    objectStart(xml, step.studyInstanceUid, kSystemObject, kReportRole, kStudyInstanceUid);
    if (!step.spsId.empty()) detail(xml, "ScheduledProcedureStepID", step.spsId);
    if (!step.accessionNumber.empty())
        xml.open("Accession").attribute("Number", step.accessionNumber).close();
    if (!step.mppsSopInstanceUid.empty())
        xml.open("MPPS").attribute("UID", step.mppsSopInstanceUid).close();
    xml.close();
    return Message{xml.finish(), outcome};
}

Message securityAlert(const Node& node, Alert alert, const Peer& peer,
                      const AlertSubject& subject, Outcome outcome, Clock::time_point when) {
    const Code& type = alert == Alert::NodeAuthentication      ? kNodeAuthentication
                       : alert == Alert::SecurityConfiguration ? kSecurityConfiguration
                                                               : kNetworkConfiguration;
    Xml xml;
    eventIdentification(xml, kSecurityAlert, "E", outcome, when, &type, subject.description);
    // The reporting process; for a changed setting also the operator who
    // changed it.
    processParticipant(xml, node, true, kApplicationRole);
    // A refused association is not the operator's doing, so only the process is named for it.
    if (!node.userName.empty() && alert != Alert::NodeAuthentication)
        participant(xml, node.userName, "", true, "", nullptr);
    if (!peer.host.empty()) destinationParticipant(xml, peer);
    auditSource(xml, node);
    const bool aboutNode = alert == Alert::NodeAuthentication;
    // A refused node without an ID of its own is named by its address, for example "pacs:104". For
    // a setting the ID is used as given, even when empty.
    objectStart(xml, subject.id.empty() && aboutNode ? peerNode(peer) : subject.id,
                kSystemObject, kSecurityResourceRole, aboutNode ? kNodeId : kUri);
    if (!subject.description.empty())
        xml.element("ParticipantObjectDescription", subject.description);
    xml.close();
    return Message{xml.finish(), outcome};
}

Message userAuthentication(const Node& node, Authentication what, const std::string& user,
                           const Peer& peer, const std::string& description, Outcome outcome,
                           Clock::time_point when) {
    Xml xml;
    eventIdentification(xml, kUserAuthentication, "E", outcome, when,
                        what == Authentication::Login ? &kLogin : &kLogout, description);
    // The user is placed where the identity came from: at the peer when one is given, otherwise at
    // this node. The user is the requestor, and the process below merely takes part.
    participant(xml, user, "", true, peer.host.empty() ? node.hostName : peer.host, nullptr);
    processParticipant(xml, node, false, kApplicationRole);
    auditSource(xml, node);
    return Message{xml.finish(), outcome};
}

}  // namespace audit
