// The exact content of the MPPS messages, built without window or network.
#include "describe.h"
#include "mppsdata.h"

#include "dcmtk/dcmdata/dcdeftag.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

using zwltest::describe;

namespace {

WLSCU::rpResults fullRecord() {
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

std::string ssaItem(const std::string& accession, const std::string& description,
                    const std::string& rpId, const std::string& studyUid,
                    const std::string& indent) {
    return indent + "(0008,0050) SH [" + accession + "]\n" +
           indent + "(0008,1110) SQ items=0\n" +
           indent + "(0020,000d) UI [" + studyUid + "]\n" +
           indent + "(0032,1060) LO [" + description + "]\n" +
           indent + "(0040,0007) LO []\n" +
           indent + "(0040,0008) SQ items=0\n" +
           indent + "(0040,0009) SH []\n" +
           indent + "(0040,1001) SH [" + rpId + "]\n";
}

}  // namespace

TEST(MppsData, ScheduledStepAttributesCarryTheRecordButNotTheStepsOwnIdAndDescription) {
    struct Case {
        WLSCU::rpResults record;
        std::string expected;
    };
    const Case cases[] = {
        {fullRecord(), ssaItem("ACC7", "Kn\xe9" "e MRI", "RP7", "1.2.3.4.7", "")},
        {WLSCU::rpResults{}, ssaItem("", "", "", "", "")},
    };
    for (const Case& c : cases) {
        const auto sequence = mpps::scheduledStepAttributes(c.record);
        EXPECT_EQ(sequence->getTag().getXTag(), DCM_ScheduledStepAttributesSequence);
        ASSERT_EQ(sequence->card(), 1u);
        EXPECT_EQ(describe(*sequence->getItem(0)), c.expected);
    }
}

TEST(MppsData, NCreateHoldsTheTwentyTwoAttributesAndTheRecordsCharacterSet) {
    auto withoutSet = fullRecord();
    withoutSet.SpecificCharacterSet = "";
    withoutSet.sps.Modality = "";
    withoutSet.PatientName = "Doe^John";

    struct Case {
        WLSCU::rpResults record;
        std::string charsetLine, modality;
        size_t attributes;
    };
    const Case cases[] = {
        {fullRecord(), "(0008,0005) CS [ISO_IR 100]\n", "MR", 23},
        {withoutSet, "", "OT", 22},
    };
    for (const Case& c : cases) {
        const auto dataset = mpps::nCreateAttributes(
            c.record, "DUZAZURORU", kClock, mpps::scheduledStepAttributes(c.record));
        EXPECT_EQ(dataset->card(), c.attributes);
        EXPECT_EQ(describe(*dataset),
                  c.charsetLine +
                  "(0008,0060) CS [" + c.modality + "]\n"
                  "(0008,1032) SQ items=0\n"
                  "(0008,1120) SQ items=0\n"
                  "(0010,0010) PN [" + std::string(c.record.PatientName.c_str()) + "]\n"
                  "(0010,0020) LO [PID7]\n"
                  "(0010,0030) DA []\n"
                  "(0010,0040) CS []\n"
                  "(0020,0010) SH []\n"
                  "(0040,0241) AE [DUZAZURORU]\n"
                  "(0040,0242) SH []\n"
                  "(0040,0243) SH []\n"
                  "(0040,0244) DA [20260314]\n"
                  "(0040,0245) TM [092653]\n"
                  "(0040,0250) DA []\n"
                  "(0040,0251) TM []\n"
                  "(0040,0252) CS [IN PROGRESS]\n"
                  "(0040,0253) SH [1]\n"
                  "(0040,0254) LO []\n"
                  "(0040,0255) LO []\n"
                  "(0040,0260) SQ items=0\n"
                  "(0040,0270) SQ items=1\n" +
                  ssaItem("ACC7", "Kn\xe9" "e MRI", "RP7", "1.2.3.4.7", "  ") +
                  "(0040,0340) SQ items=0\n");
    }
}

TEST(MppsData, NSetEndsTheStepWithThePerformedSeries) {
    const std::string series =
        "(0040,0340) SQ items=1\n"
        "  (0008,0054) AE []\n"
        "  (0008,103e) LO []\n"
        "  (0008,1050) PN [Phys.Name]\n"
        "  (0008,1070) PN [Op.Name]\n"
        "  (0008,1140) SQ items=0\n"
        "  (0018,1030) LO [PROTOCOL UNDEFINED]\n"
        "  (0020,000e) UI [1.2.3.9]\n"
        "  (0040,0220) SQ items=0\n";
    const mpps::SeriesTexts defaults =
        mpps::encodeSeriesTexts("PROTOCOL UNDEFINED", "Phys.Name", "Op.Name");
    struct Case {
        bool completed;
        std::string expected;
    };
    const Case cases[] = {
        {true, "(0040,0250) DA [20260314]\n(0040,0251) TM [092653]\n"
               "(0040,0252) CS [COMPLETED]\n" + series},
        {false, "(0040,0250) DA []\n(0040,0251) TM []\n"
                "(0040,0252) CS [DISCONTINUED]\n" + series},
    };
    for (const Case& c : cases) {
        const auto dataset = mpps::nSetModifications(
            c.completed, kClock, mpps::performedSeries(defaults, "1.2.3.9"));
        EXPECT_EQ(describe(*dataset), c.expected) << c.completed;
    }
}

// Texts that the locale may not express go out as UTF-8, declared as such.
TEST(MppsData, NonAsciiSettingsTextsMakeTheNSetUtf8) {
    struct Case {
        wxString protocol, physician, op;
        std::string protocolBytes, physicianBytes, opBytes, charsetLine;
    };
    const Case cases[] = {
        {"CT HEAD", "Dr^Who", "", "CT HEAD", "Dr^Who", "", ""},
        {"CT HEAD", wxString::FromUTF8("J\xc3\xa4ger^Anna"), "Op",
         "CT HEAD", "J\xc3\xa4ger^Anna", "Op", "(0008,0005) CS [ISO_IR 192]\n"},
        {wxString::FromUTF8("\xe8\x85\xb9\xe9\x83\xa8"), "P", "O",
         "\xe8\x85\xb9\xe9\x83\xa8", "P", "O", "(0008,0005) CS [ISO_IR 192]\n"},
    };
    for (const Case& c : cases) {
        const mpps::SeriesTexts texts = mpps::encodeSeriesTexts(c.protocol, c.physician, c.op);
        EXPECT_EQ(texts.protocolName, c.protocolBytes);
        EXPECT_EQ(texts.performingPhysicianName, c.physicianBytes);
        EXPECT_EQ(texts.operatorsName, c.opBytes);
        const auto dataset =
            mpps::nSetModifications(false, kClock, mpps::performedSeries(texts, "1.2"));
        const std::string text = describe(*dataset);
        EXPECT_EQ(text.substr(0, c.charsetLine.size()), c.charsetLine) << text;
        EXPECT_EQ(text.find("(0008,0005)") != std::string::npos, !c.charsetLine.empty());
        EXPECT_NE(text.find("(0008,1050) PN [" + c.physicianBytes + "]"), std::string::npos);
        EXPECT_NE(text.find("(0018,1030) LO [" + c.protocolBytes + "]"), std::string::npos);
    }
}

TEST(MppsData, GeneratedUidsLieUnderTheRootDifferAndFitIntoSixtyFourCharacters) {
    EXPECT_STREQ(mpps::uidRoot(), ZWL_UID_ROOT);
    const std::regex component("(0|[1-9][0-9]*)(\\.(0|[1-9][0-9]*))*");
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
            EXPECT_TRUE(std::regex_match(uid, component)) << uid;
            EXPECT_TRUE(seen.insert(uid).second) << "repeated " << uid;
        }
    }
}

TEST(MppsData, ClockGivesDateAndTimeWithoutFraction) {
    const mpps::Clock clock = mpps::now();
    EXPECT_TRUE(std::regex_match(clock.date, std::regex("20[0-9]{2}[01][0-9][0-3][0-9]"))) << clock.date;
    EXPECT_TRUE(std::regex_match(clock.time, std::regex("[0-2][0-9][0-5][0-9][0-6][0-9]"))) << clock.time;
}
