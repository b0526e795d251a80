// SPDX-License-Identifier: Apache-2.0
// The MPPS messages as the tests expect them, in the text of describe.h:
// one table per message, filled with the values of a case.
#pragma once

#include <string>
#include <vector>

namespace zwltest {

// Builds the exact text expected for an N-CREATE and an N-SET, to be compared as a whole with what
// describePrint() makes of the received message. A test fills ExpectedStart for nCreateText() or
// ExpectedEnd for nSetText(). Order matters twice: the lines must follow the order of the
// attributes in the dataset, and the tests initialize both structs by position, so moving a member
// shifts values into the wrong attributes. Values made while the command runs, such as times and
// generated IDs, are copied by the tests from the received dataset.
struct ExpectedStart {
    std::string specificCharacterSet;  // empty: (0008,0005) absent
    std::string modality;
    std::string patientName, patientId;
    std::string performedStationAETitle;
    std::string date, time;
    std::string accessionNumber, requestedProcedureDescription, requestedProcedureId;
    std::string studyInstanceUid;
    std::string spsDescription, spsId;
    std::string performedProcedureStepId;
    std::string birthDate, sex;
    std::string issuerOfPatientId;  // empty: (0010,0021) absent
    // The copied sequences' items, each in the text of describe.h.
    std::vector<std::string> procedureCodes, referencedStudies, protocolCodes;
};

// A sequence and its items, each item's lines indented below it.
inline std::string sequenceText(const std::string& tag, const std::vector<std::string>& items,
                                const std::string& indent) {
    // An empty list still gives a line, with "items=0", because the sequence itself is expected to
    // be present.
    std::string text = indent + tag + " SQ items=" + std::to_string(items.size()) + "\n";
    for (const std::string& item : items) {
        size_t start = 0;
        // An item that ends in a line break stops here without adding a blank line.
        while (start < item.size()) {
            const size_t end = item.find('\n', start);
            // Each line gets the sequence's indent plus two blanks, so a code inside an item
            // indented by two ends up at four. If the last line has no line break, end is npos,
            // substr() stops at the end of the text, and the break is added here.
            text += indent + "  " + item.substr(start, end - start) + "\n";
            start = end == std::string::npos ? item.size() : end + 1;
        }
    }
    return text;
}

struct ExpectedEnd {
    // Chooses between the two final states, COMPLETED and DISCONTINUED; nothing else in the
    // message depends on it.
    bool completed;
    std::string date, time;  // the moment the step ended
    // When empty, the whole (0008,0005) line is left out, while the other empty texts below give
    // "[]".
    std::string specificCharacterSet;
    // Unset in Preferences: sent empty, never as placeholder names.
    std::string protocolName;
    std::string performingPhysicianName;
    std::string operatorsName;
    std::string seriesInstanceUid;
};

// The attributes of the single item of (0040,0270). The same indent goes to both nested sequences,
// and sequenceText() deepens it for their items.
inline std::string scheduledStepAttributesItem(const ExpectedStart& e, const std::string& indent) {
    return indent + "(0008,0050) SH [" + e.accessionNumber + "]\n" +
           sequenceText("(0008,1110)", e.referencedStudies, indent) +
           indent + "(0020,000d) UI [" + e.studyInstanceUid + "]\n" +
           indent + "(0032,1060) LO [" + e.requestedProcedureDescription + "]\n" +
           indent + "(0040,0007) LO [" + e.spsDescription + "]\n" +
           sequenceText("(0040,0008)", e.protocolCodes, indent) +
           indent + "(0040,0009) SH [" + e.spsId + "]\n" +
           indent + "(0040,1001) SH [" + e.requestedProcedureId + "]\n";
}

// The conditional parts need their parentheses, since + binds more tightly than ?: and would
// otherwise draw the following lines into one branch. The end date and time, (0040,0250) and
// (0040,0251), are expected present but empty, as the step has only begun; nSetText() has them
// filled.
inline std::string nCreateText(const ExpectedStart& e) {
    return (e.specificCharacterSet.empty()
                ? std::string()
                : "(0008,0005) CS [" + e.specificCharacterSet + "]\n") +
           "(0008,0060) CS [" + e.modality + "]\n" +
           sequenceText("(0008,1032)", e.procedureCodes, "") +
           "(0008,1120) SQ items=0\n"
           "(0010,0010) PN [" + e.patientName + "]\n"
           "(0010,0020) LO [" + e.patientId + "]\n" +
           (e.issuerOfPatientId.empty() ? std::string()
                                        : "(0010,0021) LO [" + e.issuerOfPatientId + "]\n") +
           "(0010,0030) DA [" + e.birthDate + "]\n"
           "(0010,0040) CS [" + e.sex + "]\n"
           "(0020,0010) SH []\n"
           "(0040,0241) AE [" + e.performedStationAETitle + "]\n"
           "(0040,0242) SH []\n"
           "(0040,0243) SH []\n"
           "(0040,0244) DA [" + e.date + "]\n"
           "(0040,0245) TM [" + e.time + "]\n"
           "(0040,0250) DA []\n"
           "(0040,0251) TM []\n"
           "(0040,0252) CS [IN PROGRESS]\n"
           "(0040,0253) SH [" + e.performedProcedureStepId + "]\n"
           "(0040,0254) LO []\n"
           "(0040,0255) LO []\n"
           "(0040,0260) SQ items=0\n"
           "(0040,0270) SQ items=1\n" +
           scheduledStepAttributesItem(e, "  ") +
           "(0040,0340) SQ items=0\n";
}

// Holds only what the end of a step sends: the end time, the final state and one performed series.
// That item's lines carry their two blanks in the literals, because it does not go through
// sequenceText().
inline std::string nSetText(const ExpectedEnd& e) {
    return (e.specificCharacterSet.empty()
                ? std::string()
                : "(0008,0005) CS [" + e.specificCharacterSet + "]\n") +
           "(0040,0250) DA [" + e.date + "]\n" +
           "(0040,0251) TM [" + e.time + "]\n" +
           "(0040,0252) CS [" + (e.completed ? "COMPLETED" : "DISCONTINUED") + "]\n" +
           "(0040,0340) SQ items=1\n"
           "  (0008,0054) AE []\n"
           "  (0008,103e) LO []\n"
           "  (0008,1050) PN [" + e.performingPhysicianName + "]\n"
           "  (0008,1070) PN [" + e.operatorsName + "]\n"
           "  (0008,1140) SQ items=0\n"
           "  (0018,1030) LO [" + e.protocolName + "]\n"
           "  (0020,000e) UI [" + e.seriesInstanceUid + "]\n"
           "  (0040,0220) SQ items=0\n";
}

}  // namespace zwltest
