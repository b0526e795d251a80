// SPDX-License-Identifier: Apache-2.0
// Worklist entries as the tests and the project's peers write them: into
// a dataset (a response identifier) or a worklist file. Needs DCMTK only.
#pragma once

#include <string>
#include <vector>

class DcmItem;

namespace zwltest {

// An item of a code sequence; an empty text leaves the attribute out.
struct Code {
    std::string value, scheme, meaning;
};

// An item of the Referenced Study Sequence.
struct StudyReference {
    std::string sopClassUid, sopInstanceUid;
};

// One scheduled procedure step (an item of (0040,0100)). Every text is
// written byte for byte, so raw 8-bit values are allowed; an empty text
// leaves the attribute out. Several station AE titles are separated by '\'.
struct ScheduledStep {
    std::string modality = "CT";
    std::string stationAETitle = "DUZAZURORU";
    std::string startDate = "20260101";
    std::string startTime = "080000";
    std::string description = "CT head";
    std::string id = "SPS1";
    std::string performingPhysician = "Doe^Jane";
    std::vector<Code> protocolCodes;  // (0040,0008); empty: left out
};

// One worklist entry: the requested procedure with its steps.
struct WorklistEntry {
    std::string specificCharacterSet;  // (0008,0005); empty: left out
    std::string patientName = "Doe^John";
    std::string patientId = "PID1";
    std::string accessionNumber = "ACC1";
    std::string studyInstanceUid = "1.2.3.4.5.1";
    std::string requestedProcedureId = "RP1";
    std::string requestedProcedureDescription = "Head scan";
    std::string issuerOfPatientId;  // the next three: empty means left out
    std::string patientBirthDate;
    std::string patientSex;
    std::vector<Code> requestedProcedureCodes;      // (0032,1064); empty: left out
    std::vector<StudyReference> referencedStudies;  // (0008,1110); empty: left out
    bool withSequence = true;  // false: no (0040,0100) at all
    std::vector<ScheduledStep> steps{ScheduledStep{}};  // empty: empty sequence
};

// The patients that the tables of the patient query fields ask for: two
// Garcias, a Smith and a Müller in UTF-8 (PID1..PID4, ACC1..ACC4).
std::vector<WorklistEntry> patientsToFind();

// Writes the entry's attributes into an item (a dataset or a response
// identifier). Attributes with empty texts are not written.
void fillWorklistItem(const WorklistEntry& entry, DcmItem& item);

// Writes the entry as a DICOM file (explicit VR little endian).
void writeWorklistFile(const WorklistEntry& entry, const std::string& path);

}  // namespace zwltest
