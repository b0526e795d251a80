// SPDX-License-Identifier: Apache-2.0
// WLSCU::query against wlmscpfs over generated worklist files and against
// the project's scriptable peer.
#include "capture.h"
#include "dimsestatus.h"
#include "environment.h"
#include "worklist.h"
#include "wlscu.h"

#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmnet/cond.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>

using zwltest::ScheduledStep;
using zwltest::StreamCapture;
using zwltest::WorklistEntry;
using zwltest::WorklistServer;

namespace {

// The identifier the query command sends: six empty return keys, the level
// and a step item with the modality filter.
std::unique_ptr<DcmDataset> worklistIdentifier(const char* modality) {
    auto ds = std::make_unique<DcmDataset>();
    // An empty key matches any value and asks the provider to return the attribute.
    for (const DcmTagKey& key :
         {DCM_AccessionNumber, DCM_PatientName, DCM_PatientID,
          DCM_StudyInstanceUID, DCM_RequestedProcedureDescription,
          DCM_RequestedProcedureID})
        ds->insertEmptyElement(key);
    ds->putAndInsertString(DCM_QueryRetrieveLevel, "STUDY");
    DcmItem* sps = nullptr;
    // Creates the sequence and its first item. The dataset owns the item, so sps is valid as long
    // as the dataset is.
    ds->findOrCreateSequenceItem(DCM_ScheduledProcedureStepSequence, sps);
    // The one key in the step item with a value, and so the filter of the query.
    sps->putAndInsertString(DCM_Modality, modality);
    for (const DcmTagKey& key :
         {DCM_ScheduledStationAETitle, DCM_ScheduledProcedureStepStartDate,
          DCM_ScheduledProcedureStepStartTime,
          DCM_ScheduledProcedureStepDescription, DCM_ScheduledProcedureStepID})
        sps->insertEmptyElement(key);
    return ds;
}

// Keeps the identifier alive until the query has returned. The records are then in
// WLSCU::queryResults, which the next query empties.
OFCondition queryPort(int port, const char* modality = "CT", const char* calledAE = "OFFIS",
                      const wlscu::Limits& limits = wlscu::Limits{}) {
    const auto id = worklistIdentifier(modality);
    return WLSCU::query(id.get(), "DUZAZURORU", calledAE, "127.0.0.1", port, limits);
}

}  // namespace

TEST(QueryWlmscpfs, NoMatchGivesAnEmptyListAndSuccess) {
    WorklistServer server;
    WorklistEntry mr;
    // The queries ask for CT by default, so an MR step is a worklist entry that must not match.
    mr.steps[0].modality = "MR";
    server.add(mr);
    ASSERT_TRUE(server.start());

    StreamCapture cap;
    const OFCondition cond = queryPort(server.port());
    EXPECT_TRUE(cond.good()) << cond.text();
    EXPECT_TRUE(WLSCU::queryResults.empty());
    EXPECT_EQ(cap.log(), "");
    EXPECT_EQ(cap.out(), "");
}

// Two steps of one requested procedure are two worklist entries: two
// records with the same requested procedure, read value for value.
TEST(QueryWlmscpfs, ReadsEveryMemberOfTheRecords) {
    WorklistServer server;
    WorklistEntry first;
    first.patientName = "Doe^John ";  // padded to an even length
    // Two station titles in one value; the record must keep both, with the backslash between them.
    first.steps[0].stationAETitle = "CT01\\CT02";
    // Times of different precision, hours and minutes here and a fraction of a second below, must
    // come back as written and not normalised.
    first.steps[0].startTime = "0800";
    // Copying the first entry gives both the same requested procedure; just the ID, description
    // and start time of the step differ.
    WorklistEntry second = first;
    second.steps[0].id = "SPS2";
    second.steps[0].description = "CT neck";
    second.steps[0].startTime = "093000.5";
    server.add(first);
    server.add(second);
    ASSERT_TRUE(server.start());

    StreamCapture cap;
    const OFCondition cond = queryPort(server.port());
    ASSERT_TRUE(cond.good()) << cond.text() << server.output();
    // An ASSERT, because the loop below indexes two records.
    ASSERT_EQ(WLSCU::queryResults.size(), 2u);
    // wlmscpfs answers in directory order; compare in step order.
    OFVector<WLSCU::rpResults> records = WLSCU::queryResults;
    // Sorts a copy, so the global list keeps its order. The IDs compare as text, SPS1 before SPS2,
    // which is the order of the arrays below.
    std::sort(records.begin(), records.end(),
              [](const WLSCU::rpResults& a, const WLSCU::rpResults& b) {
                  return a.sps.ScheduledProcedureStepID <
                         b.sps.ScheduledProcedureStepID;
              });
    const char* const times[] = {"0800", "093000.5"};
    const char* const descriptions[] = {"CT head", "CT neck"};
    for (size_t i = 0; i < 2; ++i) {
        const WLSCU::rpResults& r = records[i];
        // Adds the index to a failure message, since the same checks run for both records.
        SCOPED_TRACE(i);
        EXPECT_EQ(r.AccessionNumber, "ACC1");
        // The trailing blank put into the entry is gone.
        EXPECT_EQ(r.PatientName, "Doe^John");
        EXPECT_EQ(r.PatientID, "PID1");
        EXPECT_EQ(r.StudyInstanceUID, "1.2.3.4.5.1");
        EXPECT_EQ(r.RequestedProcedureDescription, "Head scan");
        EXPECT_EQ(r.RequestedProcedureID, "RP1");
        EXPECT_EQ(r.sps.Modality, "CT");
        EXPECT_EQ(r.sps.ScheduledStationAETitle, "CT01\\CT02");
        EXPECT_EQ(r.sps.ScheduledProcedureStepStartDate, "20260101");
        EXPECT_EQ(r.sps.ScheduledProcedureStepStartTime, times[i]);
        EXPECT_EQ(r.sps.ScheduledProcedureStepDescription, descriptions[i]);
        EXPECT_EQ(r.sps.ScheduledProcedureStepID, i == 0 ? "SPS1" : "SPS2");
        // The entry names no character set, and the record then has an empty string.
        EXPECT_EQ(r.SpecificCharacterSet, "");
    }
}

// Raw 8-bit values arrive unchanged, with the character set to read them.
TEST(QueryWlmscpfs, KeepsRawBytesAndCharacterSet) {
    WorklistServer server;
    WorklistEntry entry;
    entry.specificCharacterSet = "ISO_IR 100";
    // In ISO_IR 100 the umlaut is the single byte 0xfc. A conversion to UTF-8 would make it two
    // bytes, 0xc3 0xbc, and fail the comparison.
    entry.patientName = "M\xfcller^J\xfcrgen";
    server.add(entry);
    ASSERT_TRUE(server.start());

    StreamCapture cap;
    ASSERT_TRUE(queryPort(server.port()).good());
    ASSERT_EQ(WLSCU::queryResults.size(), 1u);
    EXPECT_EQ(WLSCU::queryResults[0].PatientName, "M\xfcller^J\xfcrgen");
    EXPECT_EQ(WLSCU::queryResults[0].SpecificCharacterSet, "ISO_IR 100");
}

// ---- reading one response identifier (no network) ----

namespace {

// What readRecord is expected to return for an unchanged WorklistEntry. The values repeat the
// defaults of that type, so a change there has to be made here too. SpecificCharacterSet stays
// empty.
WLSCU::rpResults defaultRecord() {
    WLSCU::rpResults r;
    r.AccessionNumber = "ACC1";
    r.PatientName = "Doe^John";
    r.PatientID = "PID1";
    r.StudyInstanceUID = "1.2.3.4.5.1";
    r.RequestedProcedureDescription = "Head scan";
    r.RequestedProcedureID = "RP1";
    r.sps.Modality = "CT";
    r.sps.ScheduledStationAETitle = "DUZAZURORU";
    r.sps.ScheduledProcedureStepStartDate = "20260101";
    r.sps.ScheduledProcedureStepStartTime = "080000";
    r.sps.ScheduledProcedureStepDescription = "CT head";
    r.sps.ScheduledProcedureStepID = "SPS1";
    return r;
}

// A case is a pair of edits: change alters the default entry and expect alters the default record
// in the same way. An expect that does nothing states that the change must not show in the record.
struct ReadCase {
    const char* name;
    void (*change)(WorklistEntry&);
    void (*expect)(WLSCU::rpResults&);  // from the default record
};

// The name is used as the test name, so it has to be unique and free of blanks and punctuation.
std::string readCaseName(const testing::TestParamInfo<ReadCase>& info) {
    return info.param.name;
}

void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class ReadRecord : public testing::TestWithParam<ReadCase> {};

// Compares member by member, so that a failure names the one that differs. A member added to the
// record is not checked until it is added here as well.
void expectSameRecord(const WLSCU::rpResults& a, const WLSCU::rpResults& e) {
    EXPECT_EQ(a.AccessionNumber, e.AccessionNumber);
    EXPECT_EQ(a.PatientName, e.PatientName);
    EXPECT_EQ(a.PatientID, e.PatientID);
    EXPECT_EQ(a.StudyInstanceUID, e.StudyInstanceUID);
    EXPECT_EQ(a.RequestedProcedureDescription, e.RequestedProcedureDescription);
    EXPECT_EQ(a.RequestedProcedureID, e.RequestedProcedureID);
    EXPECT_EQ(a.SpecificCharacterSet, e.SpecificCharacterSet);
    EXPECT_EQ(a.sps.Modality, e.sps.Modality);
    EXPECT_EQ(a.sps.ScheduledStationAETitle, e.sps.ScheduledStationAETitle);
    EXPECT_EQ(a.sps.ScheduledProcedureStepStartDate,
              e.sps.ScheduledProcedureStepStartDate);
    EXPECT_EQ(a.sps.ScheduledProcedureStepStartTime,
              e.sps.ScheduledProcedureStepStartTime);
    EXPECT_EQ(a.sps.ScheduledProcedureStepDescription,
              e.sps.ScheduledProcedureStepDescription);
    EXPECT_EQ(a.sps.ScheduledProcedureStepID, e.sps.ScheduledProcedureStepID);
}

}  // namespace

// The entry is turned into a dataset in memory and read back by readRecord, so a failure here
// points to the reading and not to the network.
TEST_P(ReadRecord, Members) {
    WorklistEntry entry;
    GetParam().change(entry);
    DcmDataset identifier;
    zwltest::fillWorklistItem(entry, identifier);
    WLSCU::rpResults expected = defaultRecord();
    GetParam().expect(expected);
    expectSameRecord(WLSCU::readRecord(identifier), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, ReadRecord,
    testing::Values(
        ReadCase{"TwoStepsKeepTheFirst",
                 [](WorklistEntry& e) {
                     // The second step differs in modality and ID; if it replaced the first, both
                     // would show in the record.
                     ScheduledStep second;
                     second.modality = "MR";
                     second.id = "SPS2";
                     e.steps.push_back(second);
                 },
                 [](WLSCU::rpResults&) {}},
        ReadCase{"NoSequence", [](WorklistEntry& e) { e.withSequence = false; },
                 [](WLSCU::rpResults& r) { r.sps = WLSCU::spsResult(); }},
        ReadCase{"EmptySequence", [](WorklistEntry& e) { e.steps.clear(); },
                 [](WLSCU::rpResults& r) { r.sps = WLSCU::spsResult(); }},
        ReadCase{"StationTitlesJoined",
                 [](WorklistEntry& e) { e.steps[0].stationAETitle = "CT01\\CT02\\CT03"; },
                 [](WLSCU::rpResults& r) { r.sps.ScheduledStationAETitle = "CT01\\CT02\\CT03"; }},
        ReadCase{"TrailingBlanksStripped",
                 [](WorklistEntry& e) {
                     // One trailing blank on the top level and one within the step, since both are
                     // to be stripped.
                     e.patientName = "Doe^Jo ";
                     e.steps[0].description = "CT neck ";
                 },
                 [](WLSCU::rpResults& r) {
                     r.PatientName = "Doe^Jo";
                     r.sps.ScheduledProcedureStepDescription = "CT neck";
                 }},
        ReadCase{"TopLevelKeepsFirstValue",
                 [](WorklistEntry& e) { e.patientName = "Doe^John\\Roe^Jim"; },
                 [](WLSCU::rpResults&) {}},
        ReadCase{"AbsentAttributesAreEmpty",
                 [](WorklistEntry& e) {
                     // One member of the top level and two of the step are emptied; the record
                     // must have empty strings there and keep its other values.
                     e.accessionNumber.clear();
                     e.steps[0].id.clear();
                     e.steps[0].startTime.clear();
                 },
                 [](WLSCU::rpResults& r) {
                     r.AccessionNumber.clear();
                     r.sps.ScheduledProcedureStepID.clear();
                     r.sps.ScheduledProcedureStepStartTime.clear();
                 }},
        ReadCase{"CharacterSetKeepsAllValues",
                 [](WorklistEntry& e) {
                     // The value starts with a backslash, so its first value is empty. Keeping
                     // just the first value, as for a patient name, would lose the character set
                     // altogether.
                     e.specificCharacterSet = "\\ISO 2022 IR 87";
                     // The escape sequences are part of the name and must arrive byte for byte, or
                     // the Kanji could no longer be decoded.
                     e.patientName = "Yamada^Tarou=\x1b$B;3ED\x1b(B^\x1b$BB@O:\x1b(B";
                 },
                 [](WLSCU::rpResults& r) {
                     r.SpecificCharacterSet = "\\ISO 2022 IR 87";
                     r.PatientName = "Yamada^Tarou=\x1b$B;3ED\x1b(B^\x1b$BB@O:\x1b(B";
                 }}),
    readCaseName);

// ---- against the scriptable peer ----

namespace {

using zwltest::ScriptedPeer;

// Queries with the default modality, called title and limits.
OFCondition queryPeer(const ScriptedPeer& peer) { return queryPort(peer.port()); }

// Counts the places where the text occurs. The search resumes one character after each hit, so
// overlapping hits count too: "aa" occurs twice in "aaa".
size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos;
         at = text.find(what, at + 1))
        ++n;
    return n;
}

}  // namespace

// Responses from a DICOM file, a dump text and a file with two steps: three
// records in arrival order, each identifier printed, the summary logged.
TEST(QueryPeer, ResponsesInOrderPrintedAndSummarised) {
    ScriptedPeer peer;
    WorklistEntry first;
    first.patientName = "First^Patient";
    first.studyInstanceUid = "1.2.3.1";
    zwltest::writeWorklistFile(first, peer.file("first.dcm"));
    // The dump gives the step just a modality and two station titles. Its record therefore has no
    // date, time, description or ID, and the summary below shows these fields blank.
    zwltest::writeFile(peer.file("second.dump"),
                       "(0010,0010) PN [Second^Patient]\n"
                       "(0020,000d) UI [1.2.3.2]\n"
                       "(0040,0100) SQ (Sequence with undefined length)\n"
                       "  (fffe,e000) na (Item with undefined length)\n"
                       "    (0008,0060) CS [MR]\n"
                       "    (0040,0001) AE [MR1\\MR2]\n"
                       "  (fffe,e00d) na (ItemDelimitationItem)\n"
                       "(fffe,e0dd) na (SequenceDelimitationItem)\n");
    WorklistEntry third;
    third.patientName = "Third^Patient";
    third.studyInstanceUid = "1.2.3.3";
    third.steps.push_back(ScheduledStep{});
    // The second step is US, but the record and the summary keep the first step, so CT is expected
    // for this patient.
    third.steps[1].modality = "US";
    zwltest::writeWorklistFile(third, peer.file("third.dcm"));
    // The peer sends the files in the order of the arguments, which is the order expected in the
    // list, the dump and the log.
    ASSERT_TRUE(peer.start({"--response", peer.file("first.dcm"), "--response",
                            peer.file("second.dump"), "--response",
                            peer.file("third.dcm")}));

    StreamCapture cap;
    const OFCondition cond = queryPeer(peer);
    ASSERT_TRUE(cond.good()) << cond.text();
    ASSERT_EQ(WLSCU::queryResults.size(), 3u);
    EXPECT_EQ(WLSCU::queryResults[0].PatientName, "First^Patient");
    EXPECT_EQ(WLSCU::queryResults[1].PatientName, "Second^Patient");
    EXPECT_EQ(WLSCU::queryResults[2].PatientName, "Third^Patient");

    const std::string out = cap.out();
    // This header line starts each printed dataset, so three of them mean that each identifier was
    // printed once.
    EXPECT_EQ(count(out, "# Dicom-Data-Set\n"), 3u) << out;
    // A name that is not found gives npos, the largest position. The rising order together with
    // the check that c is not npos therefore proves that all three were found.
    const size_t a = out.find("[First^Patient]"), b = out.find("[Second^Patient]"),
                 c = out.find("[Third^Patient]");
    EXPECT_TRUE(a < b && b < c && c != std::string::npos) << out;

    const std::string err = cap.err();
    // DCMTK's default configuration lets information through.
    EXPECT_EQ(err, "I: Response 1 [status: Pending]\n"
                   "I: Response 2 [status: Pending]\n"
                   "I: Response 3 [status: Pending]\n");

    // The summary goes to the log and not to stdout: one entry for each record, in arrival order,
    // with a blank after the label where an attribute was missing.
    EXPECT_EQ(cap.log(),
              "First^Patient\t <1.2.3.1>\t SPS(\n\t mod: CT\n\t station AE: "
              "DUZAZURORU\n\t date: 20260101, time: 080000\n\t descr: CT head\n"
              "\t ID: SPS1)\n"
              "Second^Patient\t <1.2.3.2>\t SPS(\n\t mod: MR\n\t station AE: "
              "MR1\\MR2\n\t date: , time: \n\t descr: \n\t ID: )\n"
              "Third^Patient\t <1.2.3.3>\t SPS(\n\t mod: CT\n\t station AE: "
              "DUZAZURORU\n\t date: 20260101, time: 080000\n\t descr: CT head\n"
              "\t ID: SPS1)\n");

    // What the peer received: message 1, low priority, the identifier as sent.
    ASSERT_TRUE(peer.waitFor("A-RELEASE\n"));
    // Read after the release line has arrived, so the log of the association is complete.
    const std::string received = peer.output();
    // The worklist query proposes one context with three transfer syntaxes, implicit little endian
    // first, and the peer accepts that one.
    EXPECT_NE(received.find("context 1 1.2.840.10008.5.1.4.31: "
                            "1.2.840.10008.1.2 1.2.840.10008.1.2.1 "
                            "1.2.840.10008.1.2.2 -> accepted 1.2.840.10008.1.2\n"),
              std::string::npos);
    EXPECT_NE(received.find("C-FIND-RQ message id 1 priority 2 sop class "
                            "1.2.840.10008.5.1.4.31\n"),
              std::string::npos);
    // The level and the modality filter show that the identifier reached the peer with its values,
    // on the top level as well as in the step item.
    EXPECT_NE(received.find("(0008,0052) CS [STUDY]"), std::string::npos);
    EXPECT_NE(received.find("(0008,0060) CS [CT]"), std::string::npos);
    EXPECT_NE(received.find("C-FIND-RSP 3 pending, final status 0x0000\n"),
              std::string::npos);
}

// The status goes to the peer as text on its command line; the error text is compared with the
// condition the query returns.
struct FinalCase {
    const char* status;
    const char* errorText;  // empty: the query succeeds
};

void PrintTo(const FinalCase& c, std::ostream* os) { *os << "final status " << c.status; }

// The cases cover both outcomes: success and warning on one side, refusal, failure and cancel on
// the other.
class QueryFinalStatus : public testing::TestWithParam<FinalCase> {};

// Whatever the final status, the records of the pending responses stay;
// failures and cancels are no longer reported as success.
TEST_P(QueryFinalStatus, RecordsKeptAndResult) {
    const FinalCase& c = GetParam();
    ScriptedPeer peer;
    // The peer sends two pending responses and then the final one with the status of the case.
    ASSERT_TRUE(peer.start({"--generate", "2", "--final-status", c.status}));
    StreamCapture cap;
    const OFCondition cond = queryPeer(peer);
    ASSERT_EQ(WLSCU::queryResults.size(), 2u);
    // The generated names count from 1, so the record at index 1 is Patient^2.
    EXPECT_EQ(WLSCU::queryResults[1].PatientName, "Patient^2");
    EXPECT_EQ(count(cap.log(), "\t SPS(\n"), 2u);
    EXPECT_EQ(cap.err(), "I: Response 1 [status: Pending]\n"
                         "I: Response 2 [status: Pending]\n");
    if (*c.errorText == '\0') {
        EXPECT_TRUE(cond.good()) << cond.text();
    } else {
        EXPECT_TRUE(cond.bad());
        // A bad final status becomes a condition with the program's own module and code; the
        // status itself is found in the text, for example 0xa700.
        EXPECT_EQ(cond.module(), wlscu::kStatusModule);
        EXPECT_EQ(cond.code(), wlscu::kFindStatusCode);
        EXPECT_STREQ(cond.text(), c.errorText);
    }
    // A failure status is still a proper end of the operation, so the association is released and
    // not aborted.
    EXPECT_TRUE(peer.waitFor("A-RELEASE\n"));
    EXPECT_EQ(WLSCU::assoc, nullptr);
}

// 0xb000 is a warning status and counts as success, like 0x0000.
INSTANTIATE_TEST_SUITE_P(
    Statuses, QueryFinalStatus,
    testing::Values(FinalCase{"0x0000", ""}, FinalCase{"0xb000", ""},
                    FinalCase{"0xa700", "C-FIND status 0xa700: Refused: OutOfResources"},
                    FinalCase{"0xc001", "C-FIND status 0xc001: Failed: UnableToProcess"},
                    FinalCase{"0x0122", "C-FIND status 0x0122: Refused: SOPClassNotSupported"},
                    FinalCase{"0xfe00", "C-FIND status 0xfe00: Cancel: "
                                                "MatchingTerminatedDueToCancelRequest"}));

TEST(QueryPeer, StatusDetailOfTheFinalResponseIsPrinted) {
    ScriptedPeer peer;
    // Without generated responses the final one is the only answer, so the list stays empty and
    // the output starts with the status.
    ASSERT_TRUE(peer.start({"--final-status", "0xa900", "--error-comment", "bad key"}));
    StreamCapture cap;
    EXPECT_TRUE(queryPeer(peer).bad());
    EXPECT_TRUE(WLSCU::queryResults.empty());
    const std::string out = cap.out();
    // rfind with position 0 can match at the start alone, so this checks how the output begins.
    EXPECT_EQ(out.rfind("DIMSE_findUser(): status: \n", 0), 0u) << out;
    // The error comment travels in the command group, as element (0000,0902), and is printed like
    // an element of a dataset.
    EXPECT_NE(out.find("(0000,0902) LO [bad key]"), std::string::npos) << out;
}

// A provider's value cannot start a line of its own on the console: the
// printed identifier shows it escaped, as the summary does; the record
// keeps the bytes.
TEST(QueryPeer, ControlBytesInValuesArePrintedEscaped) {
    ScriptedPeer peer;
    WorklistEntry forged;
    // The text after the line break looks like a log line; printed raw, it would stand on a line
    // of its own.
    forged.patientName = "Doe^John\r\n2026-12-15 08:00:00.000 cout: forged";
    forged.patientId = "ID\x1b[2J";
    zwltest::writeWorklistFile(forged, peer.file("forged.dcm"));
    ASSERT_TRUE(peer.start({"--response", peer.file("forged.dcm")}));
    StreamCapture cap;
    ASSERT_TRUE(queryPeer(peer).good());
    ASSERT_EQ(WLSCU::queryResults.size(), 1u);
    // Escaping belongs to the output. The record still has the CR and LF the provider sent.
    EXPECT_EQ(WLSCU::queryResults[0].PatientName, forged.patientName);
    const std::string out = cap.out();
    // The 46 is the stored length; the escaped text is two characters longer, because CR and LF
    // are each written as a backslash and a letter.
    EXPECT_NE(out.find("(0010,0010) PN [Doe^John\\r\\n2026-12-15 08:00:00.000 cout: forged] #  46, 1 "
                       "PatientName\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("(0010,0020) LO [ID\\x1b[2J]                              #   6, 1 PatientID\n"),
              std::string::npos)
        << out;
    // Searches the whole output, so neither byte may have slipped through anywhere else, such as
    // in a line break written as CR LF.
    EXPECT_EQ(out.find('\r'), std::string::npos);
    EXPECT_EQ(out.find('\x1b'), std::string::npos);
    // The summary line starts with the name in the same escaped form, followed directly by the
    // UID.
    EXPECT_EQ(cap.log().rfind("Doe^John\\r\\n2026-12-15 08:00:00.000 cout: forged\t <", 0), 0u)
        << cap.log();
}

TEST(QueryPeer, AbortKeepsTheRecordsReceived) {
    ScriptedPeer peer;
    // Of three responses the peer sends one and then aborts, so the query ends in the middle of
    // the list.
    ASSERT_TRUE(peer.start({"--generate", "3", "--abort-after", "1"}));
    StreamCapture cap;
    const OFCondition cond = queryPeer(peer);
    // The caller gets the toolkit's own condition for an abort by the peer, not a status
    // condition, since no final response arrived.
    EXPECT_EQ(cond, DUL_PEERABORTEDASSOCIATION) << cond.text();
    ASSERT_EQ(WLSCU::queryResults.size(), 1u);
    EXPECT_EQ(WLSCU::queryResults[0].PatientName, "Patient^1");
    // The association and the network are both let go after an abort, so that the next operation
    // starts from nothing.
    EXPECT_EQ(WLSCU::assoc, nullptr);
    EXPECT_EQ(WLSCU::net, nullptr);
}

// A second query starts from an empty list, even when it cannot connect.
TEST(QueryPeer, NextQueryEmptiesTheList) {
    ScriptedPeer peer;
    ASSERT_TRUE(peer.start({"--generate", "2"}));
    StreamCapture cap;
    ASSERT_TRUE(queryPeer(peer).good());
    ASSERT_EQ(WLSCU::queryResults.size(), 2u);
    // Drops the output of the first query; the checks below are about the second one alone.
    cap.clear();
    EXPECT_TRUE(queryPort(zwltest::freePort()).bad());
    // The two records of the first query are gone although the second never reached a provider, so
    // old results cannot pass for new ones.
    EXPECT_TRUE(WLSCU::queryResults.empty());
    EXPECT_EQ(cap.out(), "ASC_requestAssociation() failed\n");
    EXPECT_EQ(cap.log(), "");
}

// The third response never comes; its wait is shortened.
TEST(QueryPeer, ProviderFallingSilentTimesOut) {
    ScriptedPeer peer;
    // The peer sends two of three responses and then stays silent with the connection open, so
    // nothing but the time limit can end the wait.
    ASSERT_TRUE(peer.start({"--generate", "3", "--stall-after", "2"}));
    StreamCapture cap;
    // The limits are the last parameter, so the defaults before them are spelled out again.
    const OFCondition cond = queryPort(peer.port(), "CT", "OFFIS", zwltest::shortLimits());
    EXPECT_EQ(cond, DIMSE_NODATAAVAILABLE) << cond.text();
    // The two records received before the silence are kept and summarised, as they are after an
    // abort.
    ASSERT_EQ(WLSCU::queryResults.size(), 2u);
    EXPECT_EQ(count(cap.log(), "\t SPS(\n"), 2u);
    // The time is spent: the association is aborted, not released.
    EXPECT_TRUE(peer.waitFor("A-ABORT from peer\n"));
    EXPECT_EQ(WLSCU::assoc, nullptr);
}
