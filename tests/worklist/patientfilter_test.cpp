// SPDX-License-Identifier: Apache-2.0
// The patient fields of the query: what the provider receives for each of
// them, what wlmscpfs finds with them, and an untouched window that asks
// what it always asked.
#include "capture.h"
#include "process.h"
#include "window.h"
#include "worklist.h"

#include "wlscu.h"

#include <gtest/gtest.h>

#include <algorithm>

using zwltest::MainWindow;
using zwltest::serve;
using zwltest::WorklistEntry;

namespace {

struct PatientFields {
    const char* name;  // UTF-8
    const char* id;
    const char* accession;
};

void fill(const MainWindow& window, const PatientFields& fields) {
    window->textPatientName()->SetValue(wxString::FromUTF8(fields.name));
    window->textPatientId()->SetValue(wxString::FromUTF8(fields.id));
    window->textAccessionNumber()->SetValue(wxString::FromUTF8(fields.accession));
}

// The top-level lines of the identifier as the peer dumped it, without the
// step item's.
std::string topLevelKeys(const std::string& dump) {
    std::string keys;
    size_t start = 0;
    while (start < dump.size()) {
        size_t end = dump.find('\n', start);
        if (end == std::string::npos) end = dump.size();
        const std::string line = dump.substr(start, end - start);
        start = end + 1;
        if (line.rfind("(", 0) != 0 || line.rfind("(fffe", 0) == 0) continue;
        keys += line.substr(0, line.rfind(" #"));
        keys.erase(keys.find_last_not_of(' ') + 1);
        keys += '\n';
    }
    return keys;
}

}  // namespace

TEST(PatientFilter, TheFieldsStartEmpty) {
    MainWindow window;
    for (wxTextCtrl* field :
         {window->textPatientName(), window->textPatientId(), window->textAccessionNumber()})
        EXPECT_TRUE(field->GetValue().empty());
}

// Each field becomes its matching key, as typed; the others stay return
// keys. A name beyond ASCII goes out as UTF-8 and declares it.
TEST(PatientFilter, EachFieldIsSentAsTyped) {
    const std::string returnKeys =
        "(0008,0050) SH {accession}\n"
        "(0008,0052) CS [STUDY]\n"
        "(0008,1110) SQ (Sequence with explicit length #=0)\n"
        "(0010,0010) PN {name}\n"
        "(0010,0020) LO {id}\n"
        "(0010,0021) LO (no value available)\n"
        "(0010,0030) DA (no value available)\n"
        "(0010,0040) CS (no value available)\n"
        "(0020,000d) UI (no value available)\n"
        "(0032,1060) LO (no value available)\n"
        "(0032,1064) SQ (Sequence with explicit length #=0)\n"
        "(0040,0100) SQ (Sequence with explicit length #=1)\n"
        "(0040,1001) SH (no value available)\n";
    struct Case {
        PatientFields fields;
        const char* characterSet, *name, *id, *accession;
    };
    const char* none = "(no value available)";
    const Case cases[] = {
        {{"", "", ""}, none, none, none, none},
        {{"Garcia*", "", ""}, none, "[Garcia*]", none, none},
        {{"G?rcia^A*", "", ""}, none, "[G?rcia^A*]", none, none},
        {{"", "PID 7", ""}, none, none, "[PID 7]", none},
        {{"", "", "ACC*"}, none, none, none, "[ACC*]"},
        {{"Doe^John", "PID1", "ACC1"}, none, "[Doe^John]", "[PID1]", "[ACC1]"},
        {{"M\xc3\xbcller*", "", ""}, "[ISO_IR 192]", "[M\xc3\xbcller*]", none, none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fields.name + std::string("|") + c.fields.id + "|" + c.fields.accession);
        MainWindow window;
        const auto peer = serve(window, {});
        fill(window, c.fields);
        window.query();
        ASSERT_TRUE(peer->waitFor("final status"));
        std::string expected = "(0008,0005) CS " + std::string(c.characterSet) + "\n" + returnKeys;
        for (const auto& [field, value] :
             {std::pair<std::string, std::string>{"{accession}", c.accession},
              {"{name}", c.name}, {"{id}", c.id}})
            expected.replace(expected.find(field), field.size(), value);
        const std::string keys = topLevelKeys(peer->output());
        EXPECT_NE(keys.find(expected), std::string::npos) << keys << "\nexpected:\n" << expected;
    }
}

// wlmscpfs matches the keys: wildcards in the name and the accession
// number, the letter case as typed, the ID only as a whole, all of them
// together; nothing typed finds all. (Orthanc differs: see its suite.)
TEST(PatientFilter, TheProviderReturnsThePatientsAsked) {
    zwltest::WorklistServer server;
    for (const WorklistEntry& entry : zwltest::patientsToFind()) server.add(entry);
    ASSERT_TRUE(server.start());
    struct Case {
        PatientFields fields;
        std::vector<std::string> ids;
    };
    const Case cases[] = {
        {{"Garcia*", "", ""}, {"PID1", "PID2"}},
        {{"?mith*", "", ""}, {"PID3"}},
        {{"Garcia^L?is", "", ""}, {"PID2"}},
        {{"*^Ana", "", ""}, {"PID1"}},
        {{"Garcia", "", ""}, {}},
        {{"garcia*", "", ""}, {}},
        {{"", "PID2", ""}, {"PID2"}},
        {{"", "PID*", ""}, {}},  // an ID only as a whole
        {{"", "", "ACC3"}, {"PID3"}},
        {{"", "", "ACC?"}, {"PID1", "PID2", "PID3", "PID4"}},
        {{"Garcia*", "PID1", ""}, {"PID1"}},
        {{"Garcia*", "", "ACC3"}, {}},
        {{"M\xc3\xbcller*", "", ""}, {"PID4"}},
        {{"", "", ""}, {"PID1", "PID2", "PID3", "PID4"}},
    };
    MainWindow window;
    window.useWorklistPeer(server.port());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fields.name + std::string("|") + c.fields.id + "|" + c.fields.accession);
        fill(window, c.fields);
        window.query();
        std::vector<std::string> ids;
        for (const WLSCU::rpResults& record : window->displayedRecords())
            ids.push_back(record.PatientID.c_str());
        std::sort(ids.begin(), ids.end());
        EXPECT_EQ(ids, c.ids) << server.output();
    }
}

// F5 asks with the patient fields on screen, as Query does.
TEST(PatientFilter, RepeatQueryUsesThem) {
    zwltest::WorklistServer server;
    const std::vector<WorklistEntry> patients = zwltest::patientsToFind();
    server.add(patients[0]);  // PID1
    server.add(patients[2]);  // PID3
    ASSERT_TRUE(server.start());
    MainWindow window;
    window.useWorklistPeer(server.port());
    wxCommandEvent f5(wxEVT_MENU, AppDelegate::ID_REPEAT_QUERY);
    for (const char* id : {"PID1", "PID3"}) {
        window->textPatientId()->SetValue(id);
        window->GetEventHandler()->ProcessEvent(f5);
        ASSERT_EQ(window->displayedRecords().size(), 1u) << server.output();
        EXPECT_EQ(window->displayedRecords()[0].PatientID, id);
    }
}
