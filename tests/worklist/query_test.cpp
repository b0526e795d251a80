// SPDX-License-Identifier: Apache-2.0
// Query: the identifier as the provider receives it, the requested
// procedure grid after successful and failed queries, and names in other
// character sets, against the project's scripted peer and wlmscpfs.
#include "capture.h"
#include "process.h"
#include "window.h"
#include "worklist.h"

#include "wlscu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <iterator>
#include <memory>

using zwltest::gridTexts;
using zwltest::MainWindow;
using zwltest::rowIsBlank;
using zwltest::rowTexts;
using zwltest::serve;
using zwltest::ScriptedPeer;
using zwltest::StreamCapture;
using zwltest::WorklistEntry;

namespace {

// The identifier dump between the peer's marker lines.
std::string receivedIdentifier(const ScriptedPeer& peer) {
    const std::string out = peer.output();
    const std::string begin = "# Used TransferSyntax: Little Endian Implicit\n";
    const size_t from = out.find(begin);
    const size_t to = out.find("end of identifier");
    if (from == std::string::npos || to == std::string::npos) return out;
    return out.substr(from + begin.size(), to - from - begin.size());
}

std::string identifierWithSteps(const std::string& sequence) {
    return "(0008,0005) CS (no value available)                     #   0, 0 SpecificCharacterSet\n"
           "(0008,0050) SH (no value available)                     #   0, 0 AccessionNumber\n"
           "(0008,0052) CS [STUDY]                                  #   6, 1 QueryRetrieveLevel\n"
           "(0008,1110) SQ (Sequence with explicit length #=0)      #   0, 1 ReferencedStudySequence\n"
           "(fffe,e0dd) na (SequenceDelimitationItem for re-encod.) #   0, 0 SequenceDelimitationItem\n"
           "(0010,0010) PN (no value available)                     #   0, 0 PatientName\n"
           "(0010,0020) LO (no value available)                     #   0, 0 PatientID\n"
           "(0010,0021) LO (no value available)                     #   0, 0 IssuerOfPatientID\n"
           "(0010,0030) DA (no value available)                     #   0, 0 PatientBirthDate\n"
           "(0010,0040) CS (no value available)                     #   0, 0 PatientSex\n"
           "(0020,000d) UI (no value available)                     #   0, 0 StudyInstanceUID\n"
           "(0032,1060) LO (no value available)                     #   0, 0 RequestedProcedureDescription\n"
           "(0032,1064) SQ (Sequence with explicit length #=0)      #   0, 1 RequestedProcedureCodeSequence\n"
           "(fffe,e0dd) na (SequenceDelimitationItem for re-encod.) #   0, 0 SequenceDelimitationItem\n" +
           sequence +
           "(fffe,e0dd) na (SequenceDelimitationItem for re-encod.) #   0, 0 SequenceDelimitationItem\n"
           "(0040,1001) SH (no value available)                     #   0, 0 RequestedProcedureID\n";
}

const char* const kStepReturnKeys =
    "    (0040,0002) DA (no value available)                     #   0, 0 ScheduledProcedureStepStartDate\n"
    "    (0040,0003) TM (no value available)                     #   0, 0 ScheduledProcedureStepStartTime\n"
    "    (0040,0006) PN (no value available)                     #   0, 0 ScheduledPerformingPhysicianName\n"
    "    (0040,0007) LO (no value available)                     #   0, 0 ScheduledProcedureStepDescription\n"
    "    (0040,0008) SQ (Sequence with explicit length #=0)      #   0, 1 ScheduledProtocolCodeSequence\n"
    "    (fffe,e0dd) na (SequenceDelimitationItem for re-encod.) #   0, 0 SequenceDelimitationItem\n"
    "    (0040,0009) SH (no value available)                     #   0, 0 ScheduledProcedureStepID\n"
    "  (fffe,e00d) na (ItemDelimitationItem for re-encoding)   #   0, 0 ItemDelimitationItem\n";

}  // namespace

// Both filters empty send an empty item, which matches every step; a filter
// is the only matching key, with the step's return keys around it. The
// patient's and the order's keys that the MPPS start copies are asked for
// too.
TEST(Query, IdentifierAsTheProviderReceivesIt) {
    struct Case {
        const char* modality;
        const char* station;
        std::string sequence;
    };
    const Case cases[] = {
        {"", "",
         "(0040,0100) SQ (Sequence with explicit length #=1)      #   8, 1 ScheduledProcedureStepSequence\n"
         "  (fffe,e000) na (Item with explicit length #=0)          #   0, 1 Item\n"
         "  (fffe,e00d) na (ItemDelimitationItem for re-encoding)   #   0, 0 ItemDelimitationItem\n"},
        {"MR", "",
         "(0040,0100) SQ (Sequence with explicit length #=1)      #  74, 1 ScheduledProcedureStepSequence\n"
         "  (fffe,e000) na (Item with explicit length #=8)          #  66, 1 Item\n"
         "    (0008,0060) CS [MR]                                     #   2, 1 Modality\n"
         "    (0040,0001) AE (no value available)                     #   0, 0 ScheduledStationAETitle\n" +
             std::string(kStepReturnKeys)},
        {"", "STATION1",
         "(0040,0100) SQ (Sequence with explicit length #=1)      #  80, 1 ScheduledProcedureStepSequence\n"
         "  (fffe,e000) na (Item with explicit length #=8)          #  72, 1 Item\n"
         "    (0008,0060) CS (no value available)                     #   0, 0 Modality\n"
         "    (0040,0001) AE [STATION1]                               #   8, 1 ScheduledStationAETitle\n" +
             std::string(kStepReturnKeys)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.modality) + "/" + c.station);
        MainWindow window;
        const auto peer = serve(window, {});
        // The query goes to the worklist peer whatever page shows.
        window->notebook()->SetSelection(1);
        StreamCapture cap;
        window.query(c.modality, c.station);
        ASSERT_TRUE(peer->waitFor("final status"));
        EXPECT_EQ(receivedIdentifier(*peer), identifierWithSteps(c.sequence));
        EXPECT_EQ(cap.out(), "");
        EXPECT_EQ(window.status(), wxString(wxT("Query: 0 worklist entries received")));
    }
}

// Rows are appended, never removed: after 12 records and then 3, both
// grids keep 12 rows and the surplus rows are empty.
TEST(Query, GridsGrowToTheRecordsAndKeepTheirRows) {
    MainWindow window;
    auto peer = serve(window, {"--generate", "12"});
    ASSERT_EQ(window->gridRP()->GetNumberRows(), 10);
    ASSERT_EQ(window->gridSPS()->GetNumberRows(), 4);
    window.query();
    EXPECT_EQ(window->gridRP()->GetNumberRows(), 12);
    EXPECT_EQ(window->gridSPS()->GetNumberRows(), 12);
    for (int row = 0; row < 12; ++row) {
        const wxString n = wxString::Format(wxT("%d"), row + 1);
        EXPECT_EQ(rowTexts(window->gridRP(), row),
                  (std::vector<wxString>{wxT("Patient, ") + n, wxT("PID") + n, wxT("ACC") + n,
                                         wxT("Head scan"), wxT("RP") + n}));
    }
    EXPECT_EQ(window.status(), wxT("Query: 12 worklist entries received"));

    peer = serve(window, {"--generate", "3"});
    window.query();
    EXPECT_EQ(window->gridRP()->GetNumberRows(), 12);
    EXPECT_EQ(window->gridSPS()->GetNumberRows(), 12);
    EXPECT_EQ(window->gridRP()->GetCellValue(2, 0), wxT("Patient, 3"));
    for (int row = 3; row < 12; ++row) EXPECT_TRUE(rowIsBlank(window->gridRP(), row)) << row;
    EXPECT_FALSE(window->gridRP()->IsSelection());
    EXPECT_EQ(window.status(), wxT("Query: 3 worklist entries received"));

    // The empty rows are no data: selecting them fills no step.
    StreamCapture cap;
    window.selectRows(window->gridRP(), 3, 11);
    std::string nine;
    for (int i = 0; i < 9; ++i) nine += ", empty column 0";
    EXPECT_EQ(cap.log(), nine);
    for (int row = 0; row < 12; ++row) EXPECT_TRUE(rowIsBlank(window->gridSPS(), row)) << row;
}

TEST(Query, NoResultEmptiesAllThreeGrids) {
    MainWindow window;
    auto peer = serve(window, {"--generate", "2"});
    window.query();
    window.selectRows(window->gridRP(), 0, 1);
    window.selectRows(window->gridSPS(), 0, 1);
    ASSERT_EQ(window->gridMPPS()->GetCellValue(1, 0), wxT("SPS2"));

    peer = serve(window, {});
    window.query();
    for (wxGrid* grid : {window->gridRP(), window->gridSPS(), window->gridMPPS()})
        for (int row = 0; row < grid->GetNumberRows(); ++row)
            EXPECT_TRUE(rowIsBlank(grid, row)) << grid->GetId() << " row " << row;
    EXPECT_EQ(window.status(), wxString(wxT("Query: 0 worklist entries received")));
}

// A failed query leaves the previous result on screen; the console lines
// and the status bar are what tell the operator.
TEST(Query, FailedQueryKeepsTheGridsAndTheStatusBarSaysWhy) {
    struct Case {
        std::vector<std::string> peerOptions;  // empty: nothing listens
        std::string out;                       // the end of standard output
        std::string err;
        wxString cause;  // after the peer in the status bar
    };
    const Case cases[] = {
        {{},
         "ASC_requestAssociation() failed\nQuery error\n",
         "0006:031c TCP Initialization Error: Connection refused\n",
         wxT(" did not answer: TCP Initialization Error: Connection refused")},
        {{"--generate", "1", "--final-status", "0xa700"},
         "Query error\n",
         "I: Response 1 [status: Pending]\n"
         "0400:0002 C-FIND status 0xa700: Refused: OutOfResources\n",
         wxT(": C-FIND status 0xa700: Refused: OutOfResources")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cause);
        MainWindow window;
        auto peer = serve(window, {"--generate", "2"});
        window.query();
        window.selectRows(window->gridRP(), 0, 1);
        window.selectRows(window->gridSPS(), 0, 0);
        const auto rp = gridTexts(window->gridRP());
        const auto sps = gridTexts(window->gridSPS());
        const auto mpps = gridTexts(window->gridMPPS());

        if (c.peerOptions.empty())
            peer->stop();
        else
            peer = serve(window, c.peerOptions);
        StreamCapture cap;
        window.query(wxT("CT"));
        const std::string out = cap.out();
        EXPECT_EQ(out.substr(out.size() - std::min(out.size(), c.out.size())), c.out) << out;
        EXPECT_EQ(cap.err(), c.err);
        EXPECT_EQ(window.status(), wxT("Query failed: ") + window->textWlAet()->GetValue() +
                                       wxT(" at ") + window->textWlHost()->GetValue() +
                                       wxT(":") + window->textWlPort()->GetValue() + c.cause);
        EXPECT_EQ(gridTexts(window->gridRP()), rp);
        EXPECT_EQ(gridTexts(window->gridSPS()), sps);
        EXPECT_EQ(gridTexts(window->gridMPPS()), mpps);
    }
}

// The records keep the bytes as received; the grids show them decoded by
// the record's character set (or, undeclared, as the locale and then
// ISO 8859-1 read them) and names as "Family, Given", whatever the process
// locale, and a step whose texts are not ASCII stays selectable and is
// found by its SPS ID.
TEST(Query, NamesInOtherCharacterSetsAreShownAndSelectable) {
    struct Entry {
        const char* charset;
        const char* name;      // raw bytes
        const char* spsId;     // raw bytes
        const char* rpId;
        const char* nameText;  // what the grid shows, UTF-8
        const char* spsText;
        const char* nameTextInC = nullptr;  // when the C locale reads it otherwise
    };
    const Entry entries[] = {
        {"ISO_IR 100", "M\xfcller^J\xfcrgen", "S\xdc" "1", "RP-L",
         "M\xc3\xbcller, J\xc3\xbcrgen", "S\xc3\x9c" "1"},
        {"ISO_IR 192", "Dvo\xc5\x99\xc3\xa1k^Anton\xc3\xadn", "\xc5\xa0PS2", "RP-U",
         "Dvo\xc5\x99\xc3\xa1k, Anton\xc3\xadn", "\xc5\xa0PS2"},
        {"", "Gr\xfc\xdf^Anna", "SPS3", "RP-N", "Gr\xc3\xbc\xc3\x9f, Anna", "SPS3"},
        // All five components; a name in ideographic characters only.
        {"ISO_IR 192", "Smith^John^Q^Dr.^Jr.", "SPS5", "RP-5", "Smith, Dr. John Q, Jr.", "SPS5"},
        {"ISO_IR 192", "=\xe5\xb1\xb1\xe7\x94\xb0^\xe5\xa4\xaa\xe9\x83\x8e", "SPS6", "RP-6",
         "\xe5\xb1\xb1\xe7\x94\xb0, \xe5\xa4\xaa\xe9\x83\x8e", "SPS6"},
        // Undeclared, the locale's reading comes before ISO 8859-1.
        {"", "B\xc3\xb6hm^Eva", "SPS4", "RP-8", "B\xc3\xb6hm, Eva", "SPS4",
         "B\xc3\x83\xc2\xb6hm, Eva"},
    };
    zwltest::WorklistServer server;
    for (const Entry& e : entries) {
        WorklistEntry entry;
        entry.specificCharacterSet = e.charset;
        entry.patientName = e.name;
        entry.requestedProcedureId = e.rpId;
        entry.steps[0].id = e.spsId;
        server.add(entry);
    }
    ASSERT_TRUE(server.start());

    const std::string savedLocale = std::setlocale(LC_ALL, nullptr);
    for (const char* locale : {"C", "C.UTF-8"}) {
        SCOPED_TRACE(locale);
        ASSERT_NE(std::setlocale(LC_ALL, locale), nullptr);
        MainWindow window;
        window.useWorklistPeer(server.port());
        window.query();
        ASSERT_EQ(window->displayedRecords().size(), std::size(entries)) << server.output();
        for (const Entry& e : entries) {
            SCOPED_TRACE(e.rpId);
            // wlmscpfs answers in directory order.
            const int records = static_cast<int>(std::size(entries));
            int row = 0;
            while (row < records && window->gridRP()->GetCellValue(row, 4) != e.rpId) ++row;
            ASSERT_LT(row, records);
            const WLSCU::rpResults& record = window->displayedRecords()[row];
            EXPECT_EQ(record.PatientName, e.name);
            EXPECT_EQ(record.SpecificCharacterSet, e.charset);
            const bool cLocale = std::string(locale) == "C" && e.nameTextInC != nullptr;
            EXPECT_EQ(window->gridRP()->GetCellValue(row, 0),
                      wxString::FromUTF8(cLocale ? e.nameTextInC : e.nameText));

            window.selectRows(window->gridRP(), row, row);
            const wxString spsId = window->gridSPS()->GetCellValue(0, 6);
            EXPECT_EQ(spsId, wxString::FromUTF8(e.spsText));
            EXPECT_EQ(window->findTable1IndexFromSpsid(spsId), row);
            window.selectRows(window->gridSPS(), 0, 0);
            EXPECT_EQ(window->gridMPPS()->GetCellValue(0, 0), spsId);
        }
    }
    std::setlocale(LC_ALL, savedLocale.c_str());
}

// wlmscpfs rejects a called AE title it has no worklist for; the operator
// reads the reason and the peer, and the console keeps DCMTK's lines.
TEST(Query, ARejectedAssociationIsReportedWithItsReason) {
    zwltest::WorklistServer server;
    ASSERT_TRUE(server.start());
    MainWindow window;
    window.useWorklistPeer(server.port());
    window->textWlAet()->SetValue(wxT("NOSUCHAET"));
    StreamCapture cap;
    window.query();
    EXPECT_EQ(window.status(),
              wxString::Format(wxT("Query failed: NOSUCHAET at 127.0.0.1:%d rejected the "
                                   "association: Called AE Title Not Recognized"),
                               server.port()));
    EXPECT_EQ(cap.out(), "negotiateAssociation ASC_requestAssociation() Rejected\n"
                         "Result: Rejected Permanent, Source: Service User\n"
                         "Reason: Called AE Title Not RecognizedQuery error\n");
    EXPECT_EQ(cap.err(),
              "0006:0301 DUL Association Rejected: Called AE Title Not Recognized\n");
}
