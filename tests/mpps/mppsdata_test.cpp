// SPDX-License-Identifier: Apache-2.0
// The exact content of the MPPS messages, built without window or network.
#include "describe.h"
#include "expected.h"
#include "mppsdata.h"
#include "seriestexts.h"
#include "responsecodec.h"
#include "worklistdata.h"

#include "dcmtk/dcmdata/dcdeftag.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>

using zwltest::describe;
using zwltest::ExpectedEnd;
using zwltest::ExpectedStart;

namespace {

// Builds a record by hand, without going through a response, so EncodedResponse is left unset.
// That makes it the case for a record with nothing to copy reconciliation data from, as well as
// for raw 8-bit text that has to pass through unconverted under its declared character set.
WLSCU::rpResults latin1Record() {
    WLSCU::rpResults record;
    record.AccessionNumber = "ACC7";
    record.PatientName = "M\xfcller^Hans";  // ISO 8859-1 bytes, as received
    record.PatientID = "PID7";
    record.StudyInstanceUID = "1.2.3.4.7";
    // The literal is split because a hex escape takes every hex digit that follows: "\xe9e" would
    // be read as one oversized escape. "M\xfcller" needs no split, since 'l' is not a hex digit.
    record.RequestedProcedureDescription = "Kn\xe9" "e MRI";
    record.RequestedProcedureID = "RP7";
    record.sps.Modality = "MR";
    record.sps.ScheduledProcedureStepID = "SPS7";
    record.sps.ScheduledProcedureStepDescription = "knee";
    record.SpecificCharacterSet = "ISO_IR 100";
    return record;
}

// A fixed moment in DICOM form, YYYYMMDD and HHMMSS, so that the expected texts can be compared
// character by character.
const mpps::Clock kClock{"20260314", "092653"};
// Fixed for the same reason: a generated ID differs on each call and could not stand in an
// expected text.
const std::string kPpsId = "0ABCDEF0012Z";

// A record as the query makes it from a response holding the entry.
WLSCU::rpResults receivedRecord(const zwltest::WorklistEntry& entry) {
    // The entry goes through a real dataset, so the record gets its fields by the same readRecord
    // path as a query result. The encoded response must be stored as well: nCreateAttributes is
    // given only the record, and a record without it yields no codes, references, birth date, sex
    // or issuer.
    DcmDataset response;
    zwltest::fillWorklistItem(entry, response);
    WLSCU::rpResults record = WLSCU::readRecord(response);
    record.EncodedResponse = wlscu::encodeResponse(response);
    return record;
}

// Gives each copied attribute its own recognisable value, so that a mix-up shows in the text.
// There are two protocol codes, so that dropping or reordering items is noticed too. Writing to
// steps[0] relies on a default entry already holding one step.
zwltest::WorklistEntry reconcilableEntry() {
    zwltest::WorklistEntry entry;
    entry.issuerOfPatientId = "HOSP-A";
    entry.patientBirthDate = "19700102";
    entry.patientSex = "F";
    entry.requestedProcedureCodes = {{"RPC1", "99LOCAL", "Head CT"}};
    entry.referencedStudies = {{"1.2.840.10008.3.1.2.3.1", "1.2.3.4.5.1"}};
    entry.steps[0].protocolCodes = {{"P1", "99LOCAL", "Protocol one"}, {"P2", "99LOCAL", "Two"}};
    return entry;
}

}  // namespace

// The scheduled step's ID and description go back with its study, so that
// the scheduler can link the performed step to the scheduled one.
TEST(MppsData, NCreateHoldsTheTwentyTwoAttributesAndTheRecordsCharacterSet) {
    // Leaves Modality and SpecificCharacterSet empty on purpose: the first must come out as "OT",
    // the second must not be sent.
    WLSCU::rpResults plain;
    plain.PatientName = "Doe^John";
    plain.sps.ScheduledProcedureStepID = "SPS1";
    struct Case {
        WLSCU::rpResults record;
        ExpectedStart expected;
        size_t attributes;
    };
    // The counts differ by one because Specific Character Set is added only when the record names
    // one: 22 attributes plus "ISO_IR 100" make 23, while the plain record stays at 22.
    const Case cases[] = {
        {latin1Record(),
         {"ISO_IR 100", "MR", "M\xfcller^Hans", "PID7", "DUZAZURORU", "20260314", "092653",
          "ACC7", "Kn\xe9" "e MRI", "RP7", "1.2.3.4.7", "knee", "SPS7", kPpsId},
         23},
        // Nothing but a name and an SPS ID: every attribute is still there.
        {plain,
         {"", "OT", "Doe^John", "", "DUZAZURORU", "20260314", "092653", "", "", "", "", "",
          "SPS1", kPpsId},
         22},
    };
    for (const Case& c : cases) {
        const auto dataset = mpps::nCreateAttributes(
            c.record, "DUZAZURORU", kClock, kPpsId, mpps::scheduledStepAttributes(c.record));
        // card() counts top-level elements only, so a sequence counts as one however many items it
        // holds.
        EXPECT_EQ(dataset->card(), c.attributes);
        EXPECT_EQ(describe(*dataset), zwltest::nCreateText(c.expected));

        // The first sequence was passed on as a temporary, so a second one is built from the same
        // record to look at the item by itself.
        const auto sequence = mpps::scheduledStepAttributes(c.record);
        EXPECT_EQ(sequence->getTag().getXTag(), DCM_ScheduledStepAttributesSequence);
        // Must stop the test on failure, because the next check dereferences item 0.
        ASSERT_EQ(sequence->card(), 1u);
        EXPECT_EQ(describe(*sequence->getItem(0)),
                  zwltest::scheduledStepAttributesItem(c.expected, ""));
    }
}

// What the worklist response holds for reconciliation is copied: birth
// date, sex and issuer at the top, the requested procedure's codes as the
// Procedure Code Sequence, the study references and the step's protocol
// codes into the Scheduled Step Attributes item; what it lacks goes out
// empty (the issuer not at all).
TEST(MppsData, NCreateCopiesWhatTheSchedulerReconcilesWith) {
    // Text of one code item as describe() prints it: value, scheme, meaning. The scheme is fixed,
    // so this fits only codes whose scheme is 99LOCAL.
    const auto code = [](const std::string& value, const std::string& meaning) {
        return "(0008,0100) SH [" + value + "]\n(0008,0102) SH [99LOCAL]\n"
               "(0008,0104) LO [" + meaning + "]\n";
    };
    const zwltest::WorklistEntry full = reconcilableEntry();
    // Still holds its protocol codes, but they travel inside the step item. Without that item the
    // response has no place for them, while the attributes from outside the step must still
    // arrive.
    zwltest::WorklistEntry noStep = reconcilableEntry();
    noStep.withSequence = false;
    const zwltest::WorklistEntry bare;
    struct Case {
        const char* name;
        WLSCU::rpResults record;
        std::string birthDate, sex, issuer;
        std::vector<std::string> procedureCodes, referencedStudies, protocolCodes;
    };
    // One item: the class UID first, then the instance UID, in the order of the pair in
    // reconcilableEntry().
    const std::vector<std::string> study = {
        "(0008,1150) UI [1.2.840.10008.3.1.2.3.1]\n(0008,1155) UI [1.2.3.4.5.1]\n"};
    const Case cases[] = {
        {"everything", receivedRecord(full), "19700102", "F", "HOSP-A", {code("RPC1", "Head CT")},
         study, {code("P1", "Protocol one"), code("P2", "Two")}},
        {"no step item: no protocol codes", receivedRecord(noStep), "19700102", "F", "HOSP-A",
         {code("RPC1", "Head CT")}, study, {}},
        {"none of them", receivedRecord(bare), "", "", "", {}, {}, {}},
        // A record that kept no response (made elsewhere than by a query).
        {"no response kept", latin1Record(), "", "", "", {}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto dataset = mpps::nCreateAttributes(c.record, "DUZAZURORU", kClock, kPpsId,
                                                     mpps::scheduledStepAttributes(c.record));
        // The plain fields are expected to equal the record's own, with "OT" standing in for an
        // empty modality. What should come out of the encoded response is written out in the case
        // table instead, so a loss there cannot hide behind an equally empty record.
        ExpectedStart expected{c.record.SpecificCharacterSet.c_str(),
                               c.record.sps.Modality.empty() ? "OT" : c.record.sps.Modality.c_str(),
                               c.record.PatientName.c_str(), c.record.PatientID.c_str(),
                               "DUZAZURORU", kClock.date, kClock.time,
                               c.record.AccessionNumber.c_str(),
                               c.record.RequestedProcedureDescription.c_str(),
                               c.record.RequestedProcedureID.c_str(),
                               c.record.StudyInstanceUID.c_str(),
                               c.record.sps.ScheduledProcedureStepDescription.c_str(),
                               c.record.sps.ScheduledProcedureStepID.c_str(), kPpsId};
        expected.birthDate = c.birthDate;
        expected.sex = c.sex;
        expected.issuerOfPatientId = c.issuer;
        expected.procedureCodes = c.procedureCodes;
        expected.referencedStudies = c.referencedStudies;
        expected.protocolCodes = c.protocolCodes;
        EXPECT_EQ(describe(*dataset), zwltest::nCreateText(expected));
    }
}

// The N-CREATE against the attribute requirements of the MPPS SOP class
// for the SCU (PS3.4 F.7.2.1): type 1 present with a value, type 2 present
// (empty allowed), and in every item of a code or reference sequence the
// attributes that make it an item of its kind.
TEST(MppsData, NCreateMeetsTheMppsAttributeRequirements) {
    // Uses the filled entry because type 2 sequences may be empty, and empty ones would leave the
    // item checks further down with nothing to test.
    const WLSCU::rpResults record = receivedRecord(reconcilableEntry());
    const auto dataset = mpps::nCreateAttributes(record, "DUZAZURORU", kClock,
                                                 mpps::newPerformedProcedureStepId(),
                                                 mpps::scheduledStepAttributes(record));
    struct Requirement {
        DcmTagKey sequence;  // `top` for the top level
        DcmTagKey tag;
        int type;
    };
    // A marker that no row uses as a real sequence, so one comparison tells top-level rows from
    // nested ones.
    const DcmTagKey top = DcmTagKey(0xffff, 0xffff);
    const Requirement requirements[] = {
        {top, DCM_ScheduledStepAttributesSequence, 1},
        {DCM_ScheduledStepAttributesSequence, DCM_StudyInstanceUID, 1},
        {DCM_ScheduledStepAttributesSequence, DCM_ReferencedStudySequence, 2},
        {DCM_ScheduledStepAttributesSequence, DCM_AccessionNumber, 2},
        {DCM_ScheduledStepAttributesSequence, DCM_RequestedProcedureID, 2},
        {DCM_ScheduledStepAttributesSequence, DCM_RequestedProcedureDescription, 2},
        {DCM_ScheduledStepAttributesSequence, DCM_ScheduledProcedureStepID, 2},
        {DCM_ScheduledStepAttributesSequence, DCM_ScheduledProcedureStepDescription, 2},
        {DCM_ScheduledStepAttributesSequence, DCM_ScheduledProtocolCodeSequence, 2},
        {top, DCM_PatientName, 2},
        {top, DCM_PatientID, 2},
        {top, DCM_PatientBirthDate, 2},
        {top, DCM_PatientSex, 2},
        {top, DCM_ReferencedPatientSequence, 2},
        {top, DCM_PerformedProcedureStepID, 1},
        {top, DCM_PerformedStationAETitle, 1},
        {top, DCM_PerformedStationName, 2},
        {top, DCM_PerformedLocation, 2},
        {top, DCM_PerformedProcedureStepStartDate, 1},
        {top, DCM_PerformedProcedureStepStartTime, 1},
        {top, DCM_PerformedProcedureStepStatus, 1},
        {top, DCM_PerformedProcedureStepDescription, 2},
        {top, DCM_PerformedProcedureTypeDescription, 2},
        {top, DCM_ProcedureCodeSequence, 2},
        {top, DCM_PerformedProcedureStepEndDate, 2},
        {top, DCM_PerformedProcedureStepEndTime, 2},
        {top, DCM_Modality, 1},
        {top, DCM_StudyID, 2},
        {top, DCM_PerformedProtocolCodeSequence, 2},
        {top, DCM_PerformedSeriesSequence, 2},
    };
    // Points into the dataset, which keeps ownership; it must not be deleted or used after the
    // dataset is gone.
    DcmItem* ssa = nullptr;
    ASSERT_TRUE(dataset->findAndGetSequenceItem(DCM_ScheduledStepAttributesSequence, ssa, 0).good());
    for (const Requirement& r : requirements) {
        // A row that is not for the top level is looked up in the first Scheduled Step Attributes
        // item. A row naming another sequence would need its own branch here.
        DcmItem& item = r.sequence == top ? static_cast<DcmItem&>(*dataset) : *ssa;
        SCOPED_TRACE(DcmTag(r.tag).getTagName());
        // The search does not descend into sequences, so an attribute put at the wrong level does
        // not count as present.
        EXPECT_TRUE(item.tagExists(r.tag));
        if (r.type == 1) EXPECT_TRUE(item.tagExistsWithValue(r.tag));
    }
    // Code items: value, scheme and meaning; study references: class and
    // instance.
    struct ItemRequirement {
        // Borrowed: either the dataset itself or the item found above.
        DcmItem* parent;
        DcmTagKey sequence;
        std::vector<DcmTagKey> tags;
    };
    const std::vector<DcmTagKey> codeTags = {DCM_CodeValue, DCM_CodingSchemeDesignator,
                                             DCM_CodeMeaning};
    const ItemRequirement items[] = {
        {dataset.get(), DCM_ProcedureCodeSequence, codeTags},
        {ssa, DCM_ScheduledProtocolCodeSequence, codeTags},
        {ssa, DCM_ReferencedStudySequence, {DCM_ReferencedSOPClassUID, DCM_ReferencedSOPInstanceUID}},
    };
    for (const ItemRequirement& r : items) {
        DcmSequenceOfItems* sequence = nullptr;
        ASSERT_TRUE(r.parent->findAndGetSequence(r.sequence, sequence).good());
        // Without this an empty sequence would pass, since the loop below would not run at all.
        ASSERT_GT(sequence->card(), 0u);
        for (unsigned long i = 0; i < sequence->card(); ++i)
            for (const DcmTagKey& tag : r.tags)
                EXPECT_TRUE(sequence->getItem(i)->tagExistsWithValue(tag)) << tag.toString();
    }
}

// The Performed Procedure Step ID fits SH (16 characters of digits and
// capitals) and differs with the moment, the process and the count.
TEST(MppsData, PerformedProcedureStepIdsAreShortAndDiffer) {
    struct Case {
        std::time_t seconds;
        unsigned long processId, count;
        const char* id;
    };
    // The expected IDs are base 36: seven digits of seconds, four of process ID, then the count
    // without padding. 1765843200 gives 0T7C5C0, 4242 gives 039U (3*1296 + 9*36 + 30) and 7 gives
    // 7, together 0T7C5C0039U7. Rows two to five change one part at a time. The last row has
    // 36^7-1, 36^4-1 and 36^5-1, which fill 7 + 4 + 5 = 16 characters.
    const Case cases[] = {
        {0, 0, 0, "000000000000"},
        {1765843200, 4242, 7, "0T7C5C0039U7"},
        {1765843200, 4243, 7, "0T7C5C0039V7"},
        {1765843200, 4242, 8, "0T7C5C0039U8"},
        {1765843201, 4242, 7, "0T7C5C1039U7"},
        // The widest: every part at its largest.
        {78364164095, 1679615, 60466175, "ZZZZZZZZZZZZZZZZ"},
    };
    std::set<std::string> seen;
    for (const Case& c : cases) {
        const std::string id = mpps::performedProcedureStepId(c.seconds, c.processId, c.count);
        EXPECT_EQ(id, c.id);
        EXPECT_LE(id.size(), 16u);
        seen.insert(id);
    }
    // A set drops duplicates, so equal sizes mean that no two rows gave the same ID.
    EXPECT_EQ(seen.size(), std::size(cases));
    // Both calls come from one process and usually fall in the same second, so the count has to
    // tell the IDs apart.
    const std::string first = mpps::newPerformedProcedureStepId();
    EXPECT_NE(mpps::newPerformedProcedureStepId(), first);
}

// Completed or discontinued, the step ends at the moment given.
TEST(MppsData, NSetEndsTheStepWithThePerformedSeries) {
    // All three texts are empty and no expectation is set for them below, so the defaults of
    // ExpectedEnd state what is sent in that case.
    const mpps::SeriesTexts defaults = mpps::encodeSeriesTexts("", "", "");
    for (const bool completed : {true, false}) {
        const auto dataset = mpps::nSetModifications(
            completed, kClock, mpps::performedSeries(defaults, "1.2.3.9"));
        ExpectedEnd expected{completed, "20260314", "092653"};
        expected.seriesInstanceUid = "1.2.3.9";
        EXPECT_EQ(describe(*dataset), zwltest::nSetText(expected)) << completed;
    }
}

// Texts that the locale may not express go out as UTF-8, declared as such.
TEST(MppsData, NonAsciiSettingsTextsMakeTheNSetUtf8) {
    struct Case {
        wxString protocol, physician, op;
        std::string protocolBytes, physicianBytes, opBytes, characterSet;
    };
    // One non-ASCII text is enough to declare ISO_IR 192 for the whole dataset: in the second case
    // only the physician needs it. Plain ASCII declares nothing. FromUTF8 keeps the inputs
    // independent of the locale the test runs under.
    const Case cases[] = {
        {"CT HEAD", "Dr^Who", "", "CT HEAD", "Dr^Who", "", ""},
        {"CT HEAD", wxString::FromUTF8("J\xc3\xa4ger^Anna"), "Op",
         "CT HEAD", "J\xc3\xa4ger^Anna", "Op", "ISO_IR 192"},
        {wxString::FromUTF8("\xe8\x85\xb9\xe9\x83\xa8"), "P", "O",
         "\xe8\x85\xb9\xe9\x83\xa8", "P", "O", "ISO_IR 192"},
    };
    for (const Case& c : cases) {
        const mpps::SeriesTexts texts = mpps::encodeSeriesTexts(c.protocol, c.physician, c.op);
        // The encoded bytes are checked before the dataset is built, so a conversion error shows
        // apart from an error in placing the texts.
        EXPECT_EQ(texts.protocolName, c.protocolBytes);
        EXPECT_EQ(texts.performingPhysicianName, c.physicianBytes);
        EXPECT_EQ(texts.operatorsName, c.opBytes);
        const auto dataset =
            mpps::nSetModifications(false, kClock, mpps::performedSeries(texts, "1.2"));
        ExpectedEnd expected{false, kClock.date, kClock.time};
        expected.specificCharacterSet = c.characterSet;
        expected.protocolName = c.protocolBytes;
        expected.performingPhysicianName = c.physicianBytes;
        expected.operatorsName = c.opBytes;
        expected.seriesInstanceUid = "1.2";
        EXPECT_EQ(describe(*dataset), zwltest::nSetText(expected));
    }
}

TEST(MppsData, GeneratedUidsLieUnderTheRootDifferAndFitIntoSixtyFourCharacters) {
    EXPECT_STREQ(mpps::uidRoot(), ZWL_UID_ROOT);
    // Each component is a lone 0 or a number without a leading zero, as DICOM demands: "1.0.3"
    // matches, "1.03" does not.
    const std::regex components("(0|[1-9][0-9]*)(\\.(0|[1-9][0-9]*))*");
    struct Case {
        // A function pointer rather than a value, so that each round of the loop generates a fresh
        // UID.
        std::string (*generate)();
        std::string prefix;
    };
    // The closing dot belongs to the prefix: without it a UID continuing with ".1.31" would pass
    // as one under ".1.3".
    const Case cases[] = {
        {mpps::newSeriesInstanceUid, std::string(ZWL_UID_ROOT) + ".1.3."},
        {mpps::newSopInstanceUid, std::string(ZWL_UID_ROOT) + ".1.4."},
    };
    for (const Case& c : cases) {
        std::set<std::string> seen;
        for (int i = 0; i < 3; ++i) {
            const std::string uid = c.generate();
            EXPECT_LE(uid.size(), 64u) << uid;
            // Searching backwards from position 0 can match only at the start, so this is a
            // starts-with test.
            EXPECT_EQ(uid.rfind(c.prefix, 0), 0u) << uid;
            EXPECT_TRUE(std::regex_match(uid, components)) << uid;
            EXPECT_TRUE(seen.insert(uid).second) << "repeated " << uid;
        }
    }
}

TEST(MppsData, ClockGivesDateAndTimeWithoutFraction) {
    const mpps::Clock clock = mpps::now();
    EXPECT_TRUE(std::regex_match(clock.date, std::regex("20[0-9]{2}[01][0-9][0-3][0-9]")))
        << clock.date;
    // regex_match must cover the whole string, so "092653.12" fails. The tens digit of the seconds
    // may be 6 to admit a leap second.
    EXPECT_TRUE(std::regex_match(clock.time, std::regex("[0-2][0-9][0-5][0-9][0-6][0-9]")))
        << clock.time;
}

// The window tests read the provider's print of what it received; the
// reading must give the same text as the dataset itself.
TEST(MppsData, PrintOfADatasetReadsBackAsItsDescription) {
    // The record with 8-bit names is used so that the printed form is also read back with bytes
    // outside ASCII.
    const WLSCU::rpResults record = latin1Record();
    const auto dataset = mpps::nCreateAttributes(record, "DUZAZURORU", kClock, kPpsId,
                                                 mpps::scheduledStepAttributes(record));
    const auto modifications = mpps::nSetModifications(
        true, kClock,
        mpps::performedSeries(mpps::encodeSeriesTexts("P", "Ph", "Op"), "1.2.3"));
    // Plain pointers let one loop serve both messages, while the two owners above keep the
    // datasets alive.
    for (DcmDataset* d : {dataset.get(), modifications.get()}) {
        std::ostringstream print;
        d->print(print);
        EXPECT_EQ(zwltest::describePrint(print.str()), describe(*d)) << print.str();
    }
}
