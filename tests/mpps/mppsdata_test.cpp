// SPDX-License-Identifier: Apache-2.0
// The exact content of the MPPS messages, built without window or network.
#include "describe.h"
#include "expected.h"
#include "mppsdata.h"

#include "dcmtk/dcmdata/dcdeftag.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>

using zwltest::describe;
using zwltest::ExpectedEnd;
using zwltest::ExpectedStart;

namespace {

WLSCU::rpResults latin1Record() {
    WLSCU::rpResults record;
    record.AccessionNumber = "ACC7";
    record.PatientName = "M\xfcller^Hans";  // ISO 8859-1 bytes, as received
    record.PatientID = "PID7";
    record.StudyInstanceUID = "1.2.3.4.7";
    record.RequestedProcedureDescription = "Kn\xe9" "e MRI";
    record.RequestedProcedureID = "RP7";
    record.sps.Modality = "MR";
    record.sps.ScheduledProcedureStepID = "SPS7";
    record.sps.ScheduledProcedureStepDescription = "knee";
    record.SpecificCharacterSet = "ISO_IR 100";
    return record;
}

const mpps::Clock kClock{"20260314", "092653"};

}  // namespace

// The scheduled step's ID and description go back with its study, so that
// the scheduler can link the performed step to the scheduled one.
TEST(MppsData, NCreateHoldsTheTwentyTwoAttributesAndTheRecordsCharacterSet) {
    WLSCU::rpResults plain;
    plain.PatientName = "Doe^John";
    plain.sps.ScheduledProcedureStepID = "SPS1";
    struct Case {
        WLSCU::rpResults record;
        ExpectedStart expected;
        size_t attributes;
    };
    const Case cases[] = {
        {latin1Record(),
         {"ISO_IR 100", "MR", "M\xfcller^Hans", "PID7", "DUZAZURORU", "20260314", "092653",
          "ACC7", "Kn\xe9" "e MRI", "RP7", "1.2.3.4.7", "knee", "SPS7"},
         23},
        // Nothing but a name and an SPS ID: every attribute is still there.
        {plain,
         {"", "OT", "Doe^John", "", "DUZAZURORU", "20260314", "092653", "", "", "", "", "",
          "SPS1"},
         22},
    };
    for (const Case& c : cases) {
        const auto dataset = mpps::nCreateAttributes(
            c.record, "DUZAZURORU", kClock, mpps::scheduledStepAttributes(c.record));
        EXPECT_EQ(dataset->card(), c.attributes);
        EXPECT_EQ(describe(*dataset), zwltest::nCreateText(c.expected));

        const auto sequence = mpps::scheduledStepAttributes(c.record);
        EXPECT_EQ(sequence->getTag().getXTag(), DCM_ScheduledStepAttributesSequence);
        ASSERT_EQ(sequence->card(), 1u);
        EXPECT_EQ(describe(*sequence->getItem(0)),
                  zwltest::scheduledStepAttributesItem(c.expected, ""));
    }
}

// Completed or discontinued, the step ends at the moment given.
TEST(MppsData, NSetEndsTheStepWithThePerformedSeries) {
    const mpps::SeriesTexts defaults =
        mpps::encodeSeriesTexts("PROTOCOL UNDEFINED", "Phys.Name", "Op.Name");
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
    const Case cases[] = {
        {"CT HEAD", "Dr^Who", "", "CT HEAD", "Dr^Who", "", ""},
        {"CT HEAD", wxString::FromUTF8("J\xc3\xa4ger^Anna"), "Op",
         "CT HEAD", "J\xc3\xa4ger^Anna", "Op", "ISO_IR 192"},
        {wxString::FromUTF8("\xe8\x85\xb9\xe9\x83\xa8"), "P", "O",
         "\xe8\x85\xb9\xe9\x83\xa8", "P", "O", "ISO_IR 192"},
    };
    for (const Case& c : cases) {
        const mpps::SeriesTexts texts = mpps::encodeSeriesTexts(c.protocol, c.physician, c.op);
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
    const std::regex components("(0|[1-9][0-9]*)(\\.(0|[1-9][0-9]*))*");
    struct Case {
        std::string (*generate)();
        std::string prefix;
    };
    const Case cases[] = {
        {mpps::newSeriesInstanceUid, std::string(ZWL_UID_ROOT) + ".1.3."},
        {mpps::newSopInstanceUid, std::string(ZWL_UID_ROOT) + ".1.4."},
    };
    for (const Case& c : cases) {
        std::set<std::string> seen;
        for (int i = 0; i < 3; ++i) {
            const std::string uid = c.generate();
            EXPECT_LE(uid.size(), 64u) << uid;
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
    EXPECT_TRUE(std::regex_match(clock.time, std::regex("[0-2][0-9][0-5][0-9][0-6][0-9]")))
        << clock.time;
}

// The window tests read the provider's print of what it received; the
// reading must give the same text as the dataset itself.
TEST(MppsData, PrintOfADatasetReadsBackAsItsDescription) {
    const WLSCU::rpResults record = latin1Record();
    const auto dataset = mpps::nCreateAttributes(record, "DUZAZURORU", kClock,
                                                 mpps::scheduledStepAttributes(record));
    const auto modifications = mpps::nSetModifications(
        true, kClock,
        mpps::performedSeries(mpps::encodeSeriesTexts("P", "Ph", "Op"), "1.2.3"));
    for (DcmDataset* d : {dataset.get(), modifications.get()}) {
        std::ostringstream print;
        d->print(print);
        EXPECT_EQ(zwltest::describePrint(print.str()), describe(*d)) << print.str();
    }
}
