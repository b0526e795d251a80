// SPDX-License-Identifier: Apache-2.0
// Start, Complete and Abort in the real main window, against wlmscpfs as
// the worklist provider and the project's MPPS provider, reading what the
// provider received.
#include "AppDelegate.h"
#include "DefaultsController.h"
#include "Preferences.h"
#include "capture.h"
#include "describe.h"
#include "environment.h"
#include "expected.h"
#include "grids.h"
#include "mppsdata.h"
#include "mppsinstances.h"
#include "mppsjournal.h"
#include "mppsprovider.h"
#include "mppstable.h"
#include "performedstepswindow.h"
#include "window.h"
#include "worklist.h"
#include "worklistmenu.h"

#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/evtloop.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/stattext.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include <arpa/inet.h>
#include <csignal>
#include <cstdlib>
#include <netinet/in.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <sstream>

using namespace zwltest;

namespace {

const char* const kStation = "MODALITY1";

WorklistEntry entry(const std::string& spsId, const std::string& name,
                    const std::string& modality, const std::string& characterSet = "") {
    WorklistEntry e;
    e.specificCharacterSet = characterSet;
    e.patientName = name;
    e.patientId = "PID-" + spsId;
    e.accessionNumber = "ACC-" + spsId;
    e.studyInstanceUid = "1.2.3.4." + std::to_string(spsId.size()) + "." +
                         std::to_string(static_cast<unsigned char>(spsId.back()));
    e.requestedProcedureId = "RP-" + spsId;
    e.requestedProcedureDescription = "Procedure " + spsId;
    e.steps[0].modality = modality;
    e.steps[0].id = spsId;
    e.steps[0].description = "Step " + spsId;
    return e;
}

mpps::StepKey keyOf(const WorklistEntry& e) {
    return {e.studyInstanceUid, e.requestedProcedureId, e.steps[0].id, e.patientId, "",
            e.accessionNumber};
}

// The value of a top-level attribute in a description ("" when absent).
std::string valueOf(const std::string& described, const std::string& tag) {
    std::istringstream in(described);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(tag + " ", 0) == 0) {
            const size_t open = line.find('[');
            return line.substr(open + 1, line.size() - open - 2);
        }
    return std::string();
}

// What the window must send for a step of entry(); the clock's values and
// the generated Performed Procedure Step ID are those the dataset holds.
ExpectedStart expectedStart(const WorklistEntry& e, const std::string& dataset) {
    ExpectedStart expected{e.specificCharacterSet,
                           e.steps[0].modality.empty() ? "OT" : e.steps[0].modality,
                           e.patientName, e.patientId, kStation,
                           valueOf(dataset, "(0040,0244)"), valueOf(dataset, "(0040,0245)"),
                           e.accessionNumber, e.requestedProcedureDescription,
                           e.requestedProcedureId, e.studyInstanceUid,
                           e.steps[0].description, e.steps[0].id};
    expected.performedProcedureStepId = valueOf(dataset, "(0040,0253)");
    expected.birthDate = e.patientBirthDate;
    expected.sex = e.patientSex;
    expected.issuerOfPatientId = e.issuerOfPatientId;
    return expected;
}

// The Series Instance UID of the Performed Series item.
std::string seriesUidOf(const std::string& described) {
    const size_t from = described.find("(0020,000e) UI [") + 16;
    return described.substr(from, described.find(']', from) - from);
}

// Date and time as one comparable text.
std::string stamp(const mpps::Clock& clock) { return clock.date + clock.time; }

class MppsWorkflow : public testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(testHome() + "/.zenti-wl-scu");
    }

    // Serves the entries with wlmscpfs and starts the MPPS provider; the
    // window's pages point at both.
    void startProviders(const std::vector<WorklistEntry>& entries,
                        const std::vector<std::string>& providerOptions = {}) {
        for (const WorklistEntry& e : entries) worklist.add(e);
        ASSERT_TRUE(worklist.start());
        window().useWorklistPeer(worklist.port());
        window()->textScuAet()->SetValue(kStation);
        useProvider(providerOptions);
    }

    // A new MPPS provider on the "MPPS SCP" page.
    void useProvider(const std::vector<std::string>& options = {}) {
        provider.reset();
        provider = std::make_unique<MppsProvider>(options);
        window().useMppsPeer(provider->aeTitle(), provider->port());
    }

    // How a failure names the peer of the "MPPS SCP" page, as it is now.
    std::string mppsPeer() {
        return (window()->textMppsAet()->GetValue() + wxT(" at ") +
                window()->textMppsHost()->GetValue() + wxT(":") +
                window()->textMppsPort()->GetValue())
            .ToStdString();
    }
    // "{peer}" in an expected text stands for mppsPeer().
    std::string withPeer(std::string text) {
        const size_t at = text.find("{peer}");
        if (at != std::string::npos) text.replace(at, 6, mppsPeer());
        return text;
    }

    // Query, then select the requested procedure of this patient and its
    // step, so that MPPS row 0 shows the step; then select that row.
    void selectStep(const wxString& patientName, bool query = true) {
        selectProcedure(patientName, query);
        ASSERT_FALSE(window()->gridMPPS()->GetCellValue(0, 0).empty());
        selectMppsRow(0);
    }

    // Query, then select the requested procedure of this patient and the
    // first row of the step grid.
    void selectProcedure(const wxString& patientName, bool query = true) {
        if (query) {
            StreamCapture quiet;  // the query's own report is not the subject here
            window().query();
        }
        wxGrid* rp = window()->gridRP();
        const wxString shown = worklistgrid::familyGivenName(patientName);
        int row = 0;
        while (row < rp->GetNumberRows() && rp->GetCellValue(row, 0) != shown) ++row;
        ASSERT_LT(row, rp->GetNumberRows()) << patientName.utf8_str().data();
        window().selectRows(rp, row, row);
        window().selectRows(window()->gridSPS(), 0, 0);
    }

    // A click on the row's label: the whole row.
    void selectMppsRow(int row) {
        window()->gridMPPS()->SelectRow(row);
        pumpEvents();
    }

    std::vector<wxString> mppsRow(int row = 0) { return rowTexts(window()->gridMPPS(), row); }

    std::vector<ProviderMessage> received(const std::string& type) const {
        std::vector<ProviderMessage> found;
        for (const ProviderMessage& m : provider->messages())
            if (m.type == type) found.push_back(m);
        return found;
    }

    // The UID of the instance that the provider created last.
    std::string lastCreatedUid() const {
        const std::string log = provider->log();
        const std::string marker = "> created ";
        const size_t at = log.rfind(marker);
        if (at == std::string::npos) return std::string();
        const size_t from = at + marker.size();
        return log.substr(from, log.find('\n', from) - from);
    }

    MainWindow& window() { return *m_window; }

    // Closes the window and opens a new one, as quitting and starting the
    // program again does, pointed at the same providers.
    void restart() {
        m_window.reset();
        m_window = std::make_unique<MainWindow>();
        pointAtProviders();
    }

    // A fresh program and step table, Alpha's step selected, and a provider
    // that holds back each N-CREATE's answer for 1.5 s.
    void freshStartWithADelayedAnswer() {
        useProvider({"--delay", "1500", "--only", "create"});
        FreshMppsTable::forget();
        restart();
        selectStep("Alpha^Anna");
    }

    void pointAtProviders() {
        window().useWorklistPeer(worklist.port());
        window()->textScuAet()->SetValue(kStation);
        window().useMppsPeer(provider->aeTitle(), provider->port());
    }

    // The table file goes before the first window opens and after the last
    // one has closed.
    const FreshMppsTable freshTable;
    WorklistServer worklist;
    std::unique_ptr<MppsProvider> provider;
    std::unique_ptr<MainWindow> m_window = std::make_unique<MainWindow>();
};

}  // namespace

// The N-CREATE carries the record's texts with their character set, the
// scheduled step's ID and description, the SCU page's AE title and the
// time of the click; the row and the table show the UID that the provider
// gave.
TEST_F(MppsWorkflow, StartSendsTheStepAndShowsTheProvidersUid) {
    const WorklistEntry entries[] = {
        entry("SPS1", "Doe^John", "CT"),
        entry("SPS2", "M\xfcller^Hans", "", "ISO_IR 100"),
    };
    startProviders({entries[0], entries[1]});
    const wxString shownNames[] = {"Doe^John", wxString::FromUTF8("M\xc3\xbcller^Hans")};
    // Letters after the port number are ignored.
    window()->textMppsPort()->SetValue(wxString::Format(wxT("%dabc"), provider->port()));
    for (int i = 0; i < 2; ++i) {
        const WorklistEntry& e = entries[i];
        SCOPED_TRACE(e.steps[0].id);
        selectStep(shownNames[i]);
        StreamCapture capture;
        const std::string before = stamp(mpps::now());
        window().press(ID_START);
        const std::string after = stamp(mpps::now());

        const std::vector<ProviderMessage> creates = received("N-CREATE-RQ");
        ASSERT_EQ(creates.size(), static_cast<size_t>(i + 1));
        const ProviderMessage& create = creates.back();
        EXPECT_EQ(create.field("AffectedSOPInstanceUID"), "");
        const std::string dataset = describePrint(create.dataset);
        const std::string date = valueOf(dataset, "(0040,0244)");
        const std::string time = valueOf(dataset, "(0040,0245)");
        EXPECT_LE(before, date + time);
        EXPECT_GE(after, date + time);
        EXPECT_EQ(dataset, nCreateText(expectedStart(e, dataset)));

        const std::string uid = lastCreatedUid();
        ASSERT_FALSE(uid.empty()) << provider->log();
        EXPECT_EQ(mppsRow(), (std::vector<wxString>{e.steps[0].id, uid, "in progress"}));
        const mpps::StepInstance instance = window()->mppsInstances().at(keyOf(e));
        EXPECT_EQ(instance.sopInstanceUid, uid);
        EXPECT_EQ(instance.state, mpps::StepState::InProgress);
        EXPECT_EQ(capture.out(), "");
        EXPECT_EQ(capture.err(), "");
        EXPECT_EQ(capture.log(), "Line: 886found\n");
        EXPECT_EQ(window().status(), "Step " + e.steps[0].id + " in progress: MPPS " + uid);
    }
    EXPECT_EQ(window()->mppsInstances().size(), 2u);
}

// What a scheduler reconciles the performed step with goes back as the
// worklist gave it: the patient's birth date, sex and issuer, the
// procedure and protocol codes and the study references; an entry without
// them sends them empty. Every start has a Performed Procedure Step ID of
// its own.
TEST_F(MppsWorkflow, StartCopiesWhatTheSchedulerReconcilesWith) {
    WorklistEntry full = entry("SPS1", "Doe^John", "CT");
    full.issuerOfPatientId = "HOSP-A";
    full.patientBirthDate = "19700102";
    full.patientSex = "F";
    full.requestedProcedureCodes = {{"RPC1", "99LOCAL", "Head CT"}};
    full.referencedStudies = {{"1.2.840.10008.3.1.2.3.1", "1.2.3.4.9"}};
    full.steps[0].protocolCodes = {{"P1", "99LOCAL", "Protocol one"}, {"P2", "99LOCAL", "Two"}};
    const WorklistEntry bare = entry("SPS2", "Roe^Jane", "MR");
    startProviders({full, bare});

    // wlmscpfs answers every code item with an empty Coding Scheme Version,
    // and the provider's print names a known SOP class instead of its UID.
    const auto code = [](const std::string& value, const std::string& meaning) {
        return "(0008,0100) SH [" + value + "]\n(0008,0102) SH [99LOCAL]\n"
               "(0008,0103) SH []\n(0008,0104) LO [" + meaning + "]\n";
    };
    ExpectedStart expectedFull = expectedStart(full, "");
    expectedFull.procedureCodes = {code("RPC1", "Head CT")};
    expectedFull.referencedStudies = {
        "(0008,1150) UI [=RETIRED_DetachedStudyManagementSOPClass]\n"
        "(0008,1155) UI [1.2.3.4.9]\n"};
    expectedFull.protocolCodes = {code("P1", "Protocol one"), code("P2", "Two")};
    struct Case {
        const WorklistEntry& entry;
        ExpectedStart expected;
    };
    const Case cases[] = {{full, expectedFull}, {bare, expectedStart(bare, "")}};
    std::set<std::string> ppsIds;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry.steps[0].id);
        selectStep(c.entry.patientName);
        StreamCapture capture;
        window().press(ID_START);
        const std::vector<ProviderMessage> creates = received("N-CREATE-RQ");
        ASSERT_FALSE(creates.empty());
        const std::string dataset = describePrint(creates.back().dataset);
        ExpectedStart expected = c.expected;
        expected.date = valueOf(dataset, "(0040,0244)");
        expected.time = valueOf(dataset, "(0040,0245)");
        expected.performedProcedureStepId = valueOf(dataset, "(0040,0253)");
        EXPECT_EQ(dataset, nCreateText(expected));
        EXPECT_TRUE(ppsIds.insert(expected.performedProcedureStepId).second)
            << expected.performedProcedureStepId;
    }
}

// With "SopiudByScu" the SCU makes the UID under the product's root and
// sends it as Affected SOP Instance UID; a UID that the provider answers
// with instead wins.
TEST_F(MppsWorkflow, StartWithTheUidMadeByTheScu) {
    startProviders({entry("SPS1", "Doe^John", "CT")});
    struct Case {
        const char* name;
        std::vector<std::string> providerOptions;
    };
    const Case cases[] = {
        {"provider keeps the SCU's UID", {}},
        {"provider gives its own UID", {"--own-uid"}},
    };
    DefaultsController::Instance()->setBool(true, "SopiudByScu");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new provider and a step not started yet.
        useProvider(c.providerOptions);
        FreshMppsTable::forget();
        restart();
        selectStep("Doe^John");
        window().press(ID_START);
        const std::vector<ProviderMessage> creates = received("N-CREATE-RQ");
        ASSERT_EQ(creates.size(), 1u);
        const std::string sent = creates[0].field("AffectedSOPInstanceUID");
        const std::string uid = lastCreatedUid();
        EXPECT_EQ(sent.rfind(std::string(mpps::uidRoot()) + ".1.4.", 0), 0u) << sent;
        EXPECT_LE(sent.size(), 64u);
        EXPECT_EQ(uid == sent, c.providerOptions.empty()) << uid;
        EXPECT_EQ(mppsRow(), (std::vector<wxString>{"SPS1", uid, "in progress"}));
        EXPECT_EQ(window()->mppsInstances().at(keyOf(entry("SPS1", "Doe^John", "CT"))).sopInstanceUid,
                  uid);
    }
    DefaultsController::Instance()->setBool(false, "SopiudByScu");
}

// Whatever stops a command before or at the provider leaves the row and
// the table as they were; the console and the status bar say why.
TEST_F(MppsWorkflow, CommandsThatCannotRunChangeNothing) {
    startProviders({entry("SPS1", "Doe^John", "CT")});
    selectStep("Doe^John");
    const int nobody = freePort();
    const std::string refused =
        "0006:031c TCP Initialization Error: Connection refused\n";
    struct Case {
        const char* name;
        int button;
        std::function<void()> prepare;
        std::string out, err, status;
    };
    const Case cases[] = {
        {"no row selected", ID_START, [&] { window()->gridMPPS()->ClearSelection(); }, "",
         "nothing selected in table 3\n", "Start: select a whole row of the MPPS table first"},
        {"only a cell selected", ID_COMPLETE,
         [&] { window()->gridMPPS()->SelectBlock(0, 0, 0, 1); }, "",
         "nothing selected in table 3\n", "Complete: select a whole row of the MPPS table first"},
        {"only a cell selected", ID_ABORT,
         [&] { window()->gridMPPS()->SelectBlock(0, 1, 0, 1); }, "",
         "nothing selected in table 3\n", "Abort: select a whole row of the MPPS table first"},
        {"an SPS ID typed into an empty row", ID_START,
         [&] {
             window()->gridMPPS()->SetCellValue(1, 0, "SPS1");
             selectMppsRow(1);
         },
         "OnStart line 709, no selection\n", "",
         "Start: the selected row shows no scheduled procedure step"},
        {"an empty row", ID_COMPLETE, [&] { selectMppsRow(2); },
         "updateMPPS, no step in the selected row\n", "",
         "Complete: the selected row shows no scheduled procedure step"},
        {"nobody listening", ID_START,
         [&] {
             window()->textMppsPort()->SetValue(wxString::Format(wxT("%d"), nobody));
             selectMppsRow(0);
         },
         "ASC_requestAssociation() failed\nCreate MPPS error\n", refused,
         "Start of step SPS1 failed: {peer} did not answer: TCP Initialization Error: "
         "Connection refused"},
        {"port without digits", ID_START,
         [&] { window()->textMppsPort()->SetValue(wxT("abc")); }, "",
         "The port on the MPPS SCP page, \"abc\", is not a number from 1 to 65535: nothing was "
         "sent\n",
         "The port on the MPPS SCP page, \"abc\", is not a number from 1 to 65535: nothing was "
         "sent"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.prepare();
        pumpEvents();
        StreamCapture capture;
        window().press(c.button);
        EXPECT_EQ(capture.out(), c.out);
        EXPECT_EQ(capture.err(), c.err);
        EXPECT_EQ(window().status(), withPeer(c.status));
        EXPECT_EQ(mppsRow(), (std::vector<wxString>{"SPS1", "", ""}));
        for (const auto& [key, instance] : window()->mppsInstances())
            EXPECT_EQ(instance.state, mpps::StepState::NotStarted);
    }
    EXPECT_TRUE(provider->messages().empty()) << provider->log();
    // Nor does the journal hold a step that any of them began.
    const mpps::LoadedSteps journal = mpps::loadSteps(mppsDirectory(), 0);
    EXPECT_TRUE(journal.problems.empty());
    EXPECT_TRUE(journal.table.empty());
}

// Complete and Abort send the end of the step, with the moment it ended,
// for the UID that Start recorded, each with a Performed Series of its own.
TEST_F(MppsWorkflow, CompleteAndAbortEndTheStartedStep) {
    const WorklistEntry entries[] = {entry("SPS1", "Doe^John", "CT"),
                                     entry("SPS2", "Roe^Jane", "MR")};
    startProviders({entries[0], entries[1]});
    struct Case {
        const char* patient;
        const WorklistEntry& entry;
        int button;
        bool completed;
        const char* state;
        mpps::StepState stepState;
    };
    const Case cases[] = {
        {"Doe^John", entries[0], ID_COMPLETE, true, "completed", mpps::StepState::Completed},
        {"Roe^Jane", entries[1], ID_ABORT, false, "discontinued", mpps::StepState::Discontinued},
    };
    std::vector<std::string> seriesUids;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        const std::string spsId = c.entry.steps[0].id;
        selectStep(c.patient);
        window().press(ID_START);
        const std::string uid = lastCreatedUid();
        selectMppsRow(0);
        StreamCapture capture;
        const std::string before = stamp(mpps::now());
        window().press(c.button);
        const std::string after = stamp(mpps::now());

        const std::vector<ProviderMessage> sets = received("N-SET-RQ");
        ASSERT_EQ(sets.size(), seriesUids.size() + 1);
        EXPECT_EQ(sets.back().field("RequestedSOPInstanceUID"), uid);
        const std::string dataset = describePrint(sets.back().dataset);
        ExpectedEnd expected{c.completed, valueOf(dataset, "(0040,0250)"),
                             valueOf(dataset, "(0040,0251)")};
        EXPECT_LE(before, expected.date + expected.time);
        EXPECT_GE(after, expected.date + expected.time);
        expected.seriesInstanceUid = seriesUidOf(dataset);
        EXPECT_EQ(dataset, nSetText(expected));
        EXPECT_EQ(expected.seriesInstanceUid.rfind(std::string(mpps::uidRoot()) + ".1.3.", 0), 0u);
        seriesUids.push_back(expected.seriesInstanceUid);

        EXPECT_TRUE(provider->waitForLog("> updated " + uid));
        EXPECT_EQ(mppsRow(), (std::vector<wxString>{spsId, uid, c.state}));
        const mpps::StepInstance instance = window()->mppsInstances().at(keyOf(c.entry));
        EXPECT_EQ(instance.sopInstanceUid, uid);
        EXPECT_EQ(instance.state, c.stepState);
        EXPECT_EQ(capture.out(), "");
        EXPECT_EQ(capture.err(), "");
        EXPECT_EQ(window().status(), "Step " + spsId + " " + c.state + ": MPPS " + uid);
    }
    EXPECT_NE(seriesUids[0], seriesUids[1]);
}

// The table outlives queries and selections: a new query and a new
// selection of the step show its UID and state again, and Complete finds it.
TEST_F(MppsWorkflow, CompleteAfterANewQueryFindsTheUid) {
    startProviders({entry("SPS1", "Doe^John", "CT")});
    selectStep("Doe^John");
    window().press(ID_START);
    const std::string uid = lastCreatedUid();
    selectStep("Doe^John");
    EXPECT_EQ(mppsRow(), (std::vector<wxString>{"SPS1", uid, "in progress"}));
    window().press(ID_COMPLETE);
    const std::vector<ProviderMessage> sets = received("N-SET-RQ");
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0].field("RequestedSOPInstanceUID"), uid);
    EXPECT_EQ(mppsRow(), (std::vector<wxString>{"SPS1", uid, "completed"}));
}

// An N-SET that the provider refuses leaves the step in progress, so that
// it can be ended once the provider accepts or ended locally; to a first
// ending 0x0110 is such a refusal too (a processing failure), since only a
// re-sent ending can have met a final state of its own making.
TEST_F(MppsWorkflow, ARefusedNSetLeavesTheStepInProgress) {
    struct Case {
        const char* status;
        std::string refusal, statusLine, row;
        mpps::StepState state;
    };
    const Case cases[] = {
        {"0x0112", "N-SET status 0x0112: Failure: NoSuchSOPInstance, Error Comment: Try later",
         "Abort of step SPS1 failed", "in progress", mpps::StepState::InProgress},
        {"0x0110", "N-SET status 0x0110: Failure: ProcessingFailure, Error Comment: Try later",
         "Abort of step SPS1 failed", "in progress", mpps::StepState::InProgress},
    };
    startProviders({entry("SPS1", "Doe^John", "CT")});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        useProvider({});
        FreshMppsTable::forget();
        restart();
        selectStep("Doe^John");
        window().press(ID_START);
        const std::string uid = lastCreatedUid();
        useProvider({"--status", c.status, "--error-comment", "Try later", "--only", "set"});
        selectMppsRow(0);
        {
            StreamCapture capture;
            window().press(ID_ABORT);
            EXPECT_EQ(capture.out(), "Update MPPS error\n");
            EXPECT_EQ(capture.err(), "0400:0004 " + c.refusal + "\n");
        }
        EXPECT_EQ(received("N-SET-RQ").size(), 1u);
        EXPECT_EQ(mppsRow(), (std::vector<wxString>{"SPS1", uid, c.row}));
        const std::string named = c.state == mpps::StepState::FinalAtProvider ? uid : "";
        EXPECT_EQ(window().status(), c.statusLine + named + ": " + mppsPeer() + ": " + c.refusal);
        EXPECT_EQ(window()->mppsInstances().at(keyOf(entry("SPS1", "Doe^John", "CT"))).state,
                  c.state);
    }
}

// What the preferences save goes with the next N-SET; a name that is not
// ASCII goes as UTF-8, declared.
TEST_F(MppsWorkflow, TheNextNSetCarriesWhatThePreferencesSaved) {
    startProviders({entry("SPS1", "Doe^John", "CT")});
    wxCommandEvent choose(wxEVT_MENU, wxID_PREFERENCES);
    window()->GetEventHandler()->ProcessEvent(choose);
    pumpEvents();
    Preferences* preferences = nullptr;
    for (wxWindow* w : wxTopLevelWindows)
        if (auto* p = dynamic_cast<Preferences*>(w)) preferences = p;
    ASSERT_NE(preferences, nullptr);
    preferences->textPhysicianName()->SetValue(wxString::FromUTF8("J\xc3\xa4ger^Anna"));
    preferences->textOperatorName()->SetValue(wxT("Op^Two"));
    preferences->textProtocolName()->SetValue(wxT("KNEE LEFT"));
    wxCommandEvent ok(wxEVT_BUTTON, wxID_OK);
    preferences->OnButtonClick(ok);
    pumpEvents();

    selectStep("Doe^John");
    window().press(ID_START);
    selectMppsRow(0);
    window().press(ID_ABORT);
    const std::vector<ProviderMessage> sets = received("N-SET-RQ");
    ASSERT_EQ(sets.size(), 1u);
    const std::string dataset = describePrint(sets[0].dataset);
    ExpectedEnd expected{false, valueOf(dataset, "(0040,0250)"), valueOf(dataset, "(0040,0251)")};
    expected.specificCharacterSet = "ISO_IR 192";
    expected.performingPhysicianName = "J\xc3\xa4ger^Anna";
    expected.operatorsName = "Op^Two";
    expected.protocolName = "KNEE LEFT";
    expected.seriesInstanceUid = seriesUidOf(dataset);
    EXPECT_EQ(dataset, nSetText(expected));
}

// The whole road: query, requested procedure, step, MPPS row, Start,
// Complete, with names in two character sets arriving byte for byte with
// the character set that says how to read them.
TEST_F(MppsWorkflow, WholeWorkflowKeepsNamesIntact) {
    const WorklistEntry entries[] = {
        entry("SPS-L", "M\xfcller^J\xf6rg", "CT", "ISO_IR 100"),
        entry("SPS-U", "\xe5\xb1\xb1\xe7\x94\xb0^\xe5\xa4\xaa\xe9\x83\x8e", "MR", "ISO_IR 192"),
    };
    const wxString shown[] = {wxString::FromUTF8("M\xc3\xbcller^J\xc3\xb6rg"),
                              wxString::FromUTF8(entries[1].patientName.c_str())};
    startProviders({entries[0], entries[1]});
    for (int i = 0; i < 2; ++i) {
        const WorklistEntry& e = entries[i];
        SCOPED_TRACE(e.steps[0].id);
        selectStep(shown[i]);
        window().press(ID_START);
        const std::string uid = lastCreatedUid();
        selectMppsRow(0);
        window().press(ID_COMPLETE);
        EXPECT_EQ(mppsRow(), (std::vector<wxString>{e.steps[0].id, uid, "completed"}));

        const ProviderMessage create = received("N-CREATE-RQ").back();
        const std::string dataset = describePrint(create.dataset);
        EXPECT_EQ(valueOf(dataset, "(0008,0005)"), e.specificCharacterSet);
        EXPECT_EQ(valueOf(dataset, "(0010,0010)"), e.patientName);
        EXPECT_EQ(received("N-SET-RQ").back().field("RequestedSOPInstanceUID"), uid);
        EXPECT_TRUE(provider->waitForLog("> updated " + uid));
    }
}

namespace {

// Two patients whose steps are both "1" in requested procedures both
// "RP1", and a worklist entry without any scheduled step.
WorklistEntry patient(const std::string& name, const std::string& id, const std::string& study,
                      bool withStep = true) {
    WorklistEntry e;
    e.patientName = name;
    e.patientId = id;
    e.studyInstanceUid = study;
    e.accessionNumber = "ACC-" + id;
    e.requestedProcedureId = "RP1";
    e.requestedProcedureDescription = "Procedure of " + id;
    e.steps[0].id = "1";
    e.steps[0].description = "Step of " + id;
    e.withSequence = withStep;
    return e;
}

const WorklistEntry kAlpha = patient("Alpha^Anna", "PID-A", "1.2.3.1");
const WorklistEntry kBeta = patient("Beta^Bert", "PID-B", "1.2.3.2");
const WorklistEntry kNoStep = patient("Nostep^Nina", "PID-N", "1.2.3.3", false);

// The patient, ID, study, procedure and step an N-CREATE carried, or the
// instance (numbered in order of creation) and status of an N-SET.
std::string summary(const ProviderMessage& m, const std::vector<std::string>& created) {
    const std::string d = describePrint(m.dataset);
    if (m.type == "N-CREATE-RQ") {
        const size_t item = d.find("(0040,0270)");
        const std::string step = item == std::string::npos ? std::string() : d.substr(item);
        auto inItem = [&](const std::string& tag) {
            const size_t at = step.find("  " + tag + " ");
            if (at == std::string::npos) return std::string();
            const size_t open = step.find('[', at), close = step.find(']', open);
            return step.substr(open + 1, close - open - 1);
        };
        return "N-CREATE " + valueOf(d, "(0010,0010)") + " " + valueOf(d, "(0010,0020)") +
               " study " + inItem("(0020,000d)") + " RP " + inItem("(0040,1001)") + " SPS " +
               inItem("(0040,0009)");
    }
    const std::string uid = m.field("RequestedSOPInstanceUID");
    const auto n = std::find(created.begin(), created.end(), uid);
    return "N-SET " +
           (n == created.end() ? "[" + uid + "]" : "#" + std::to_string(n - created.begin() + 1)) +
           " " + valueOf(d, "(0040,0252)");
}

std::vector<std::string> createdUids(const std::string& log) {
    std::vector<std::string> uids;
    const std::string marker = "> created ";
    for (size_t at = log.find(marker); at != std::string::npos; at = log.find(marker, at + 1)) {
        const size_t from = at + marker.size();
        uids.push_back(log.substr(from, log.find('\n', from) - from));
    }
    return uids;
}

std::string withUid(std::string text, const std::string& uid) {
    const size_t at = text.find("{uid}");
    if (at != std::string::npos) text.replace(at, 5, uid);
    return text;
}

}  // namespace

// Every fault found by operating the window: each case as the operator
// meets it, checked at the provider (what each message carried, or that
// nothing was sent), in the MPPS row and on the status bar.
TEST_F(MppsWorkflow, EveryCommandReachesTheRightStepOrNothingIsSent) {
    const std::string beta = "N-CREATE Beta^Bert PID-B study 1.2.3.2 RP RP1 SPS 1";
    const std::string alpha = "N-CREATE Alpha^Anna PID-A study 1.2.3.1 RP RP1 SPS 1";
    auto press = [this](int button) {
        selectMppsRow(0);
        window().press(button);
    };
    struct Case {
        const char* name;
        std::vector<std::string> providerOptions;
        std::function<void()> act;
        std::vector<std::string> sent;
        std::vector<wxString> row;  // MPPS row 0; "{uid}": the first instance created
        std::string status;
    };
    const Case cases[] = {
        {"equal SPS IDs: Start reports the selected patient's step", {},
         [&] {
             selectStep("Beta^Bert");
             press(ID_START);
         },
         {beta}, {"1", "{uid}", "in progress"}, "Step 1 in progress: MPPS {uid}"},
        {"equal SPS IDs: the other patient's step stays not started", {},
         [&] {
             selectStep("Beta^Bert");
             press(ID_START);
             selectStep("Alpha^Anna", false);
         },
         {beta}, {"1", "", ""},
         "Selected: Alpha, Anna, ID PID-A; requested procedure RP1 (Procedure of PID-A); "
         "step 1 (Step of PID-A)"},
        {"equal SPS IDs: Complete ends the selected patient's instance", {},
         [&] {
             selectStep("Beta^Bert");
             press(ID_START);
             selectStep("Alpha^Anna", false);
             selectStep("Beta^Bert", false);
             press(ID_COMPLETE);
         },
         {beta, "N-SET #1 COMPLETED"}, {"1", "{uid}", "completed"},
         "Step 1 completed: MPPS {uid}"},
        {"a query that fails part-way after a good one", {},
         [&] {
             ScriptedPeer failing;
             const std::string file = failing.file("x.dcm");
             writeWorklistFile(patient("Xavier^Xena", "PID-X", "1.2.3.9"), file);
             ASSERT_TRUE(failing.start({"--response", file, "--final-status", "0xa700"}));
             selectProcedure("Alpha^Anna");
             window().useWorklistPeer(failing.port());
             {
                 StreamCapture quiet;
                 window().query();
             }
             window().useWorklistPeer(worklist.port());
             selectStep("Alpha^Anna", false);
             press(ID_START);
         },
         {alpha}, {"1", "{uid}", "in progress"}, "Step 1 in progress: MPPS {uid}"},
        {"an empty MPPS row", {},
         [&] {
             selectStep("Alpha^Anna");
             selectMppsRow(3);
             window().press(ID_START);
         },
         {}, {"1", "", ""}, "Start: the selected row shows no scheduled procedure step"},
        {"a worklist entry without a scheduled step", {},
         [&] {
             selectProcedure("Nostep^Nina");
             press(ID_START);
         },
         {}, {"", "", ""}, "Start: the selected row shows no scheduled procedure step"},
        {"Start twice", {},
         [&] {
             selectStep("Alpha^Anna");
             press(ID_START);
             press(ID_START);
         },
         {alpha}, {"1", "{uid}", "in progress"},
         "Step 1 of Alpha, Anna is already in progress (MPPS {uid})"},
        {"Start after Complete", {},
         [&] {
             selectStep("Alpha^Anna");
             press(ID_START);
             press(ID_COMPLETE);
             press(ID_START);
         },
         {alpha, "N-SET #1 COMPLETED"}, {"1", "{uid}", "completed"},
         "Step 1 of Alpha, Anna is already completed (MPPS {uid})"},
        {"Complete after Abort", {},
         [&] {
             selectStep("Alpha^Anna");
             press(ID_START);
             press(ID_ABORT);
             press(ID_COMPLETE);
         },
         {alpha, "N-SET #1 DISCONTINUED"}, {"1", "{uid}", "discontinued"},
         "Step 1 of Alpha, Anna is already discontinued (MPPS {uid})"},
        {"Complete on a step never started", {},
         [&] {
             selectStep("Alpha^Anna");
             press(ID_COMPLETE);
         },
         {}, {"1", "", ""}, "Step 1 of Alpha, Anna has not been started"},
        {"Abort on a step never started", {},
         [&] {
             selectStep("Alpha^Anna");
             press(ID_ABORT);
         },
         {}, {"1", "", ""}, "Step 1 of Alpha, Anna has not been started"},
        {"no UID from either side", {"--no-uid"},
         [&] {
             selectStep("Alpha^Anna");
             press(ID_START);
         },
         {alpha}, {"1", "", "start uncertain"},
         "Start of step 1 uncertain: {peer}: the MPPS provider returned no SOP Instance UID"},
        {"no UID from either side, then Complete", {"--no-uid"},
         [&] {
             selectStep("Alpha^Anna");
             press(ID_START);
             press(ID_COMPLETE);
         },
         {alpha}, {"1", "", "start uncertain"},
         "Step 1 of Alpha, Anna is start uncertain: Start settles it first"},
        {"success, then a failed release, then Start again", {"--abort-release"},
         [&] {
             selectStep("Alpha^Anna");
             press(ID_START);
             EXPECT_EQ(window().status(),
                       "Step 1 in progress: MPPS " + lastCreatedUid() +
                           " (N-CREATE succeeded, but releasing the association failed: Peer "
                           "aborted Association (or never connected))");
             press(ID_START);
         },
         {alpha}, {"1", "{uid}", "in progress"},
         "Step 1 of Alpha, Anna is already in progress (MPPS {uid})"},
        {"success, then a failed release, on Complete", {"--abort-release"},
         [&] {
             selectStep("Alpha^Anna");
             press(ID_START);
             press(ID_COMPLETE);
         },
         {alpha, "N-SET #1 COMPLETED"}, {"1", "{uid}", "completed"},
         "Step 1 completed: MPPS {uid} (N-SET succeeded, but releasing the association "
         "failed: Peer aborted Association (or never connected))"},
        {"one step shown is the selected one", {},
         [&] {
             selectProcedure("Beta^Bert");
             window().press(ID_START);
         },
         {beta}, {"1", "{uid}", "in progress"}, "Step 1 in progress: MPPS {uid}"},
        {"the MPPS selection goes when the step rows change", {},
         [&] {
             selectStep("Alpha^Anna");
             // All three entries: two steps to choose from.
             window().selectRows(window()->gridRP(), 0, 2);
             window().selectRows(window()->gridSPS(), 0, 2);
             ASSERT_EQ(window()->recordOfMppsRow(2), AppDelegate::kNoRecord);
             ASSERT_NE(window()->recordOfMppsRow(1), AppDelegate::kNoRecord);
             window().press(ID_START);
         },
         {}, {"1", "", ""}, "Start: select a whole row of the MPPS table first"},
        {"the MPPS selection goes with a new query", {},
         [&] {
             selectStep("Alpha^Anna");
             {
                 StreamCapture quiet;
                 window().query();
             }
             window().press(ID_START);
         },
         {}, {"", "", ""}, "Start: select a whole row of the MPPS table first"},
    };
    startProviders({kAlpha, kBeta, kNoStep});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        useProvider(c.providerOptions);
        FreshMppsTable::forget();
        restart();
        {
            StreamCapture console;  // what each command writes is checked elsewhere
            c.act();
        }
        const std::vector<std::string> created = createdUids(provider->log());
        std::vector<std::string> sent;
        for (const ProviderMessage& m : provider->messages())
            if (m.type == "N-CREATE-RQ" || m.type == "N-SET-RQ") sent.push_back(summary(m, created));
        EXPECT_EQ(sent, c.sent);
        const std::string uid = created.empty() ? std::string() : created[0];
        std::vector<wxString> row;
        for (const wxString& text : c.row) row.push_back(withUid(text.ToStdString(), uid));
        EXPECT_EQ(mppsRow(), row);
        EXPECT_EQ(window().status(),
                  wxString::FromUTF8(withPeer(withUid(c.status, uid)).c_str()));
    }
}

// A refused start and the line it leaves on the console.
TEST_F(MppsWorkflow, ARefusalSaysWhyOnTheConsole) {
    startProviders({kAlpha});
    selectStep("Alpha^Anna");
    window().press(ID_START);
    selectMppsRow(0);
    StreamCapture capture;
    window().press(ID_START);
    EXPECT_EQ(capture.err(), "Start refused: Step 1 of Alpha, Anna is already in progress (MPPS " +
                                 lastCreatedUid() + ")\n");
    EXPECT_EQ(capture.out(), "");
    EXPECT_EQ(received("N-CREATE-RQ").size(), 1u);
}

// Only success and the warning statuses are a start or an end; cancel,
// unknown and failure statuses are refusals that change nothing, 0x0110 to
// a first N-SET and 0x0111 to a first N-CREATE included.
TEST_F(MppsWorkflow, TheProvidersStatusDecidesTheStartAndTheEnd) {
    startProviders({kAlpha});
    struct Case {
        const char* status;
        bool accepted;
    };
    const Case cases[] = {
        {"0x0001", true},  {"0x0107", true},  {"0x0116", true},  {"0xb000", true},
        {"0x0110", false}, {"0x0111", false}, {"0xfe00", false}, {"0xd001", false},
        {"0x0300", false}, {"0xa700", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        for (const char* kind : {"create", "set"}) {
            SCOPED_TRACE(kind);
            const bool create = std::string(kind) == "create";
            useProvider({"--status", c.status, "--only", kind});
            FreshMppsTable::forget();
            restart();
            selectStep("Alpha^Anna");
            window().press(ID_START);
            if (!create) {
                selectMppsRow(0);
                window().press(ID_COMPLETE);
            }
            const wxString uid = mppsRow()[1];
            const std::string prefix =
                (create ? "Start of step 1 failed: " : "Complete of step 1 failed: ") +
                mppsPeer() + (create ? ": N-CREATE status " : ": N-SET status ");
            const mpps::StepState state =
                window()->mppsInstances().count(keyOf(kAlpha)) == 0
                    ? mpps::StepState::NotStarted
                    : window()->mppsInstances().at(keyOf(kAlpha)).state;
            if (c.accepted) {
                EXPECT_EQ(state, create ? mpps::StepState::InProgress : mpps::StepState::Completed);
                EXPECT_FALSE(uid.empty());
            } else {
                EXPECT_EQ(state, create ? mpps::StepState::NotStarted : mpps::StepState::InProgress);
                EXPECT_TRUE(window().status().StartsWith(prefix + c.status)) << window().status();
            }
        }
    }
}

// A step in progress survives the program: after quitting and starting
// again it shows its UID and state, and Complete ends that instance.
TEST_F(MppsWorkflow, AStepInProgressSurvivesARestart) {
    startProviders({kAlpha, kBeta});
    selectStep("Beta^Bert");
    window().press(ID_START);
    const std::string uid = lastCreatedUid();
    selectStep("Alpha^Anna", false);
    window().press(ID_START);
    selectMppsRow(0);
    window().press(ID_COMPLETE);

    restart();
    EXPECT_EQ(window().status(), "1 MPPS step is still in progress; see Worklist > Performed Steps");
    selectStep("Beta^Bert");
    EXPECT_EQ(mppsRow(), (std::vector<wxString>{"1", uid, "in progress"}));
    window().press(ID_COMPLETE);
    const std::vector<ProviderMessage> sets = received("N-SET-RQ");
    ASSERT_EQ(sets.size(), 2u);
    EXPECT_EQ(sets[1].field("RequestedSOPInstanceUID"), uid);
    EXPECT_TRUE(provider->waitForLog("> updated " + uid));
    EXPECT_EQ(mppsRow(), (std::vector<wxString>{"1", uid, "completed"}));

    restart();
    EXPECT_EQ(window().status(), "No MPPS step is in progress");
    selectStep("Alpha^Anna");
    EXPECT_EQ(mppsRow()[2], "completed");
}

// A damaged journal line does not stop the start: it is reported, kept
// aside as it was, and the journal goes on with the next step.
TEST_F(MppsWorkflow, ADamagedJournalLineIsReportedAndSetAside) {
    startProviders({kAlpha});
    const std::string damaged = "garbage\ntorn";
    {
        std::filesystem::create_directories(mppsDirectory());
        std::ofstream(mppsJournalFile(), std::ios::binary) << damaged;
    }
    StreamCapture capture;
    restart();
    std::string aside;
    for (const auto& f : std::filesystem::directory_iterator(mppsDirectory()))
        if (f.path().string().find(".damaged-") != std::string::npos) aside = f.path().string();
    ASSERT_FALSE(aside.empty());
    const std::string prefix = "MPPS journal: " + mppsJournalFile() + ", line ";
    EXPECT_EQ(capture.err(), prefix + "1: the checksum does not match\n" + prefix +
                                 "2: it is incomplete\nMPPS journal: set aside as " + aside +
                                 "\n");
    EXPECT_EQ(window().status(),
              "No MPPS step is in progress; 2 damaged records of the MPPS journal were set aside");
    std::ifstream kept(aside, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), damaged + "\n");
    std::filesystem::remove(aside);

    selectStep("Alpha^Anna");
    window().press(ID_START);
    EXPECT_EQ(mppsRow(), (std::vector<wxString>{"1", lastCreatedUid(), "in progress"}));
    const mpps::LoadedSteps saved = mpps::loadSteps(mppsDirectory(), 0);
    EXPECT_TRUE(saved.problems.empty());
    EXPECT_EQ(saved.table.at(keyOf(kAlpha)).sopInstanceUid, lastCreatedUid());
}

// A Start that the provider accepted keeps its peer for the next start.
TEST_F(MppsWorkflow, TheProviderOfASuccessfulStartIsRemembered) {
    startProviders({kAlpha});
    selectStep("Alpha^Anna");
    window().press(ID_START);
    ASSERT_EQ(received("N-CREATE-RQ").size(), 1u);
    MainWindow next;
    EXPECT_EQ(next->textMppsAet()->GetValue(), provider->aeTitle());
    EXPECT_EQ(next->textMppsHost()->GetValue(), wxT("127.0.0.1"));
    EXPECT_EQ(next->textMppsPort()->GetValue(), wxString::Format(wxT("%d"), provider->port()));
    EXPECT_EQ(next->textScuAet()->GetValue(), kStation);
}

// After the worklist is sorted by name and the steps by time, the rows
// that the operator picks, by mouse or by keyboard, still start their own
// steps.
TEST_F(MppsWorkflow, SortedRowsStartTheirOwnSteps) {
    std::vector<WorklistEntry> entries = {
        entry("SPS1", "Doe^John", "CT"),
        entry("SPS2", "Adams^Eve", "MR"),
        entry("SPS3", "Clark^Ann", "CT"),
    };
    const char* const times[] = {"090000", "070000", "080000"};
    for (size_t i = 0; i < entries.size(); ++i) entries[i].steps[0].startTime = times[i];
    startProviders(entries);
    {
        StreamCapture quiet;
        window().query();
    }
    wxGrid* rp = window()->gridRP();
    wxGrid* sps = window()->gridSPS();

    struct Pick {
        const char* what;
        std::function<void()> select;
        const WorklistEntry& expected;
        bool mppsRowByKeyboard;
    };
    const Pick picks[] = {
        {"first patient by name",
         [&] {
             window().clickColumnLabel(rp, 0);
             ASSERT_EQ(rp->GetCellValue(0, 0), wxT("Adams, Eve"));
             window().selectRows(rp, 0, 0);
             window().selectRows(sps, 0, 0);
         },
         entries[1], false},
        {"second step by time",
         [&] {
             window().selectRows(rp, 0, 2);
             window().clickColumnLabel(sps, 4);
             ASSERT_EQ(sps->GetCellValue(1, 4), wxT("080000"));
             window().selectRows(sps, 1, 1);
         },
         entries[2], true},
    };
    for (size_t i = 0; i < std::size(picks); ++i) {
        const Pick& pick = picks[i];
        SCOPED_TRACE(pick.what);
        pick.select();
        ASSERT_EQ(mppsRow()[0], wxString(pick.expected.steps[0].id));
        if (pick.mppsRowByKeyboard) {
            window()->gridMPPS()->SetGridCursor(1, 0);
            window().pressKey(window()->gridMPPS(), WXK_UP);
        } else {
            selectMppsRow(0);
        }
        StreamCapture capture;
        window().press(ID_START);
        const std::vector<ProviderMessage> creates = received("N-CREATE-RQ");
        ASSERT_EQ(creates.size(), i + 1);
        const std::string dataset = describePrint(creates.back().dataset);
        EXPECT_EQ(dataset, nCreateText(expectedStart(pick.expected, dataset)));
        EXPECT_EQ(window()->mppsInstances().at(keyOf(pick.expected)).state,
                  mpps::StepState::InProgress);
    }
}

namespace {

// Does what the operator does (act) as soon as the provider has logged
// text: the request is then on the provider's side, and only its answer is
// awaited. A provider that never logs it fails the test, which then acts
// all the same so that the command ends.
void onceReceived(MainWindow& window, const MppsProvider& provider, const std::string& text,
                  const std::function<void()>& act) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    auto check = std::make_shared<std::function<void()>>();
    *check = [&window, &provider, text, act, check, giveUp] {
        if (provider.log().find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() < giveUp) {
                wxMilliSleep(20);
                window->CallAfter([check] { (*check)(); });
                return;
            }
            ADD_FAILURE() << "the provider never logged " << text << ":\n" << provider.log();
        }
        act();
        *check = nullptr;  // ends the cycle of references
    };
    window->CallAfter([check] { (*check)(); });
}

// Esc, as the window receives it.
void escapeOnceReceived(MainWindow& window, const MppsProvider& provider, const std::string& text) {
    onceReceived(window, provider, text, [&window] {
        wxKeyEvent esc(wxEVT_CHAR_HOOK);
        esc.m_keyCode = WXK_ESCAPE;
        window->GetEventHandler()->ProcessEvent(esc);
    });
}

std::size_t countOf(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

}  // namespace

// A Start whose answer is lost after the request went out (Esc, the time
// limit) is uncertain, in the row, the journal and after a restart; the next
// Start sends the same UID again, and the provider's 0x0111 makes it the
// step already started: one instance at the provider.
TEST_F(MppsWorkflow, ALostStartAnswerIsSettledWithoutASecondInstance) {
    struct Case {
        const char* name;
        bool escape;
        std::string status;
    };
    const Case cases[] = {
        {"Esc while the answer is on its way", true,
         "Start of step 1 uncertain: {peer}: N-CREATE cancelled by the operator"},
        {"the answer after the time limit", false,
         "Start of step 1 uncertain: {peer}: no response from the MPPS provider within 0.5 s"},
    };
    DefaultsController::Instance()->setBool(true, "SopiudByScu");
    startProviders({kAlpha});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        freshStartWithADelayedAnswer();
        {
            StreamCapture quiet;
            if (c.escape)
                escapeOnceReceived(window(), *provider, "=== N-CREATE-RQ");
            else
                window()->setNetworkLimits(zwltest::shortLimits(500));
            window().press(ID_START);
            window()->setNetworkLimits(wlscu::Limits{});
        }
        EXPECT_EQ(window().status(), withPeer(c.status));
        const std::string uid = received("N-CREATE-RQ").at(0).field("AffectedSOPInstanceUID");
        EXPECT_EQ(mppsRow(), (std::vector<wxString>{"1", uid, "start uncertain"}));
        EXPECT_TRUE(provider->waitForLog("> created " + uid));

        restart();
        EXPECT_EQ(window().status(), "1 MPPS step is still in progress, 1 of them uncertain; see Worklist > Performed Steps");
        selectStep("Alpha^Anna");
        EXPECT_EQ(mppsRow(), (std::vector<wxString>{"1", uid, "start uncertain"}));
        {
            StreamCapture quiet;
            window().press(ID_START);
        }
        EXPECT_EQ(window().status(),
                  "Step 1 in progress: the MPPS provider already holds MPPS " + uid);
        EXPECT_EQ(mppsRow(), (std::vector<wxString>{"1", uid, "in progress"}));
        const std::vector<ProviderMessage> creates = received("N-CREATE-RQ");
        ASSERT_EQ(creates.size(), 2u);
        EXPECT_EQ(creates[1].field("AffectedSOPInstanceUID"), uid);
        EXPECT_EQ(countOf(provider->log(), "> created "), 1u);
    }
    DefaultsController::Instance()->setBool(false, "SopiudByScu");
}

// An N-SET whose answer came too late is uncertain; the retry carries the
// same Performed Series, and the provider's 0x0110 is recorded as the
// final state it holds.
TEST_F(MppsWorkflow, ALostEndAnswerIsSettledAtTheProvider) {
    startProviders({kAlpha}, {"--delay", "1500", "--only", "set"});
    selectStep("Alpha^Anna");
    window().press(ID_START);
    const std::string uid = lastCreatedUid();
    selectMppsRow(0);
    {
        StreamCapture quiet;
        window()->setNetworkLimits(zwltest::shortLimits(500));
        window().press(ID_COMPLETE);
        window()->setNetworkLimits(wlscu::Limits{});
    }
    EXPECT_EQ(window().status(), "Complete of step 1 uncertain: " + mppsPeer() +
                                     ": no response from the MPPS provider within 0.5 s");
    EXPECT_EQ(mppsRow(), (std::vector<wxString>{"1", uid, "complete uncertain"}));
    EXPECT_TRUE(provider->waitForLog("> updated " + uid));
    {
        StreamCapture quiet;
        window().press(ID_COMPLETE);
    }
    EXPECT_EQ(mppsRow(), (std::vector<wxString>{"1", uid, "final at the provider"}));
    EXPECT_TRUE(window().status().StartsWith(
        "Step 1: the MPPS provider already holds a final state for MPPS " + uid + ": " +
        mppsPeer() + ": N-SET status 0x0110"))
        << window().status();
    const std::vector<ProviderMessage> sets = received("N-SET-RQ");
    ASSERT_EQ(sets.size(), 2u);
    EXPECT_EQ(seriesUidOf(describePrint(sets[1].dataset)), seriesUidOf(describePrint(sets[0].dataset)));
    // Nothing more goes out for it.
    StreamCapture capture;
    window().press(ID_ABORT);
    EXPECT_EQ(capture.err(), "Abort refused: Step 1 of Alpha, Anna is already final at the provider (MPPS " +
                                 uid + ")\n");
    EXPECT_EQ(received("N-SET-RQ").size(), 2u);
}

// Entries that do not name one step are refused before anything is sent:
// no Study Instance UID, and one identity under two patient names. Two
// orders of one study numbered alike are two steps.
TEST_F(MppsWorkflow, EntriesThatDoNotNameOneStepAreRefusedBeforeSending) {
    WorklistEntry noStudyA = patient("Alpha^Anna", "PID-A", "");
    WorklistEntry noStudyB = patient("Beta^Bert", "PID-B", "");
    WorklistEntry real = patient("Real^Rita", "PID-R", "1.2.3.7");
    WorklistEntry temporary = real;
    temporary.patientName = "Temp^Tom";
    WorklistEntry abdomen = patient("Gamma^Gina", "PID-G", "1.2.3.8");
    abdomen.accessionNumber = "ACC-ABD";
    WorklistEntry chest = abdomen;
    chest.accessionNumber = "ACC-CHEST";
    chest.requestedProcedureDescription = "Chest";
    // Both knees as step "1" of one requested procedure.
    WorklistEntry leftKnee = patient("Knee^Kim", "PID-K", "1.2.3.9");
    leftKnee.steps[0].description = "MR knee left";
    WorklistEntry rightKnee = leftKnee;
    rightKnee.steps[0].description = "MR knee right";
    startProviders({noStudyA, noStudyB, real, temporary, abdomen, chest, leftKnee, rightKnee});

    struct Case {
        const char* name;
        wxString patient;
        int button;
        std::string status;
    };
    const Case cases[] = {
        {"no Study Instance UID", "Alpha^Anna", ID_START,
         "Step 1 of Alpha, Anna cannot be started: its worklist entry has no Study Instance UID"},
        {"the same order under another name", "Temp^Tom", ID_START,
         "Step 1 of Temp, Tom is ambiguous: another worklist entry names the same step under "
         "another patient name"},
        {"the same order under the real name", "Real^Rita", ID_COMPLETE,
         "Step 1 of Real, Rita is ambiguous: another worklist entry names the same step under "
         "another patient name"},
        {"one identity, other step data", "Knee^Kim", ID_START,
         "Step 1 of Knee, Kim is ambiguous: another worklist entry names the same step with "
         "other step data"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        selectStep(c.patient);
        StreamCapture capture;
        window().press(c.button);
        EXPECT_EQ(window().status(), c.status);
        EXPECT_EQ(capture.err(), std::string(c.button == ID_START ? "Start" : "Complete") +
                                     " refused: " + c.status + "\n");
    }
    EXPECT_TRUE(provider->messages().empty()) << provider->log();

    // The abdomen's start is not the chest's.
    selectProcedure("Gamma^Gina");
    wxGrid* rp = window()->gridRP();
    std::vector<int> rows;
    for (int row = 0; row < rp->GetNumberRows(); ++row)
        if (rp->GetCellValue(row, 0) == "Gamma, Gina") rows.push_back(row);
    ASSERT_EQ(rows.size(), 2u);
    int abdomenRow = -1, chestRow = -1;
    for (const int row : rows) {
        const int record = window()->recordOfWorklistRow(row);
        (window()->displayedRecords()[record].AccessionNumber == "ACC-ABD" ? abdomenRow : chestRow) = row;
    }
    window().selectRows(rp, abdomenRow, abdomenRow);
    window().selectRows(window()->gridSPS(), 0, 0);
    selectMppsRow(0);
    window().press(ID_START);
    const std::string uid = lastCreatedUid();
    window().selectRows(rp, chestRow, chestRow);
    window().selectRows(window()->gridSPS(), 0, 0);
    selectMppsRow(0);
    EXPECT_EQ(mppsRow(), (std::vector<wxString>{"1", "", ""}));
    StreamCapture capture;
    window().press(ID_ABORT);
    EXPECT_EQ(window().status(), "Step 1 of Gamma, Gina has not been started");
    EXPECT_TRUE(received("N-SET-RQ").empty());
    window().selectRows(rp, abdomenRow, abdomenRow);
    window().selectRows(window()->gridSPS(), 0, 0);
    EXPECT_EQ(mppsRow(), (std::vector<wxString>{"1", uid, "in progress"}));
}

// Two program instances of one user: the second one, opened before the
// first started the step, reads the journal again before it sends and
// refuses a second Start; neither overwrites the other's steps.
TEST_F(MppsWorkflow, ASecondInstanceNeitherStartsTwiceNorOverwrites) {
    startProviders({kAlpha, kBeta});
    auto first = std::make_unique<MainWindow>();
    std::swap(m_window, first);  // the fixture's helpers now drive the second one
    pointAtProviders();
    std::swap(m_window, first);

    selectStep("Alpha^Anna");
    window().press(ID_START);
    const std::string alphaUid = lastCreatedUid();

    std::swap(m_window, first);
    selectStep("Alpha^Anna");
    {
        StreamCapture capture;
        window().press(ID_START);
        EXPECT_EQ(capture.err(), "Start refused: Step 1 of Alpha, Anna is already in progress (MPPS " +
                                     alphaUid + ")\n");
    }
    EXPECT_EQ(mppsRow(), (std::vector<wxString>{"1", alphaUid, "in progress"}));
    selectStep("Beta^Bert", false);
    window().press(ID_START);
    const std::string betaUid = lastCreatedUid();
    std::swap(m_window, first);
    first.reset();

    EXPECT_EQ(received("N-CREATE-RQ").size(), 2u);
    restart();
    EXPECT_EQ(window().status(), "2 MPPS steps are still in progress; see Worklist > Performed Steps");
    const mpps::LoadedSteps steps = mpps::loadSteps(mppsDirectory(), 0);
    EXPECT_EQ(steps.table.at(keyOf(kAlpha)).sopInstanceUid, alphaUid);
    EXPECT_EQ(steps.table.at(keyOf(kBeta)).sopInstanceUid, betaUid);
}

// A step an older version recorded under study, procedure and step is
// still reached from its row; when two entries share those three, the old
// key cannot tell them apart and nothing is sent.
TEST_F(MppsWorkflow, StepsUnderAnOldKeyAreKeptAndReached) {
    WorklistEntry abdomen = patient("Gamma^Gina", "PID-G", "1.2.3.8");
    abdomen.accessionNumber = "ACC-ABD";
    WorklistEntry chest = abdomen;
    chest.accessionNumber = "ACC-CHEST";
    startProviders({kAlpha, abdomen, chest});
    {
        std::ofstream(mppsTableFile(), std::ios::binary)
            << "zenti-wl-scu MPPS instances 1\n"
               "1.2.3.1\tRP1\t1\t1.9.8\tIN PROGRESS\t" + std::to_string(std::time(nullptr)) + "\n"
               "1.2.3.8\tRP1\t1\t1.9.9\tIN PROGRESS\t" + std::to_string(std::time(nullptr)) + "\n";
    }
    restart();
    EXPECT_EQ(window().status(), "2 MPPS steps are still in progress; see Worklist > Performed Steps");
    selectStep("Gamma^Gina");
    {
        StreamCapture capture;
        window().press(ID_COMPLETE);
    }
    EXPECT_EQ(window().status(),
              "Step 1 of Gamma, Gina is ambiguous: it was recorded by an older version under its "
              "study, procedure and step only, which another worklist entry shares");
    EXPECT_TRUE(received("N-SET-RQ").empty());

    selectStep("Alpha^Anna", false);
    EXPECT_EQ(mppsRow(), (std::vector<wxString>{"1", "1.9.8", "in progress"}));
    {
        StreamCapture capture;
        window().press(ID_COMPLETE);  // the provider does not know it: refused
    }
    const std::vector<ProviderMessage> sets = received("N-SET-RQ");
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0].field("RequestedSOPInstanceUID"), "1.9.8");
    EXPECT_EQ(mppsRow(), (std::vector<wxString>{"1", "1.9.8", "in progress"}));
}

namespace {

// Answers every modal message dialog as the operator would with one of its
// buttons, and keeps what each asked.
class DialogAnswers : public wxModalDialogHook {
public:
    explicit DialogAnswers(int answer) : m_answer(answer) { Register(); }
    void answerWith(int answer) { m_answer = answer; }
    std::vector<wxString> asked;

protected:
    int Enter(wxDialog* dialog) override {
        const auto* message = dynamic_cast<wxMessageDialogBase*>(dialog);
        asked.push_back(message != nullptr ? message->GetMessage() : dialog->GetTitle());
        return m_answer;
    }

private:
    int m_answer;
};

// A real click on a window, handled by a running event loop as in the
// program (a command it starts yields while it waits); returns once done()
// holds and no command runs. The suite shares one display between test
// processes, so another's window may take a click: the window is raised
// and the click repeated while nothing came of it.
void realClick(AppDelegate& app, wxWindow* target, const wxPoint& at,
               const std::function<bool()>& done) {
    wxUIActionSimulator mouse;
    auto click = [&] {
        wxGetTopLevelParent(target)->Raise();
        pumpEvents();
        mouse.MouseMove(at);
        pumpEvents();
        mouse.MouseClick();
    };
    wxGUIEventLoop loop;
    wxTimer poll;
    int ticks = 0;
    poll.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        if (app.commandRunning()) return;
        if (done() || ++ticks > 500) {
            loop.Exit();
            return;
        }
        if (ticks % 100 == 0) click();
    });
    poll.Start(20);
    app.CallAfter(click);
    loop.Run();
    poll.Stop();
    pumpEvents();
}

wxPoint middleOf(const wxWindow* control) {
    return control->GetScreenRect().GetPosition() + control->GetSize() / 2;
}

wxPoint middleOfRow(wxGrid* grid, int row) {
    const wxRect cell = grid->CellToRect(row, 0);
    int x = 0, y = 0;
    grid->CalcScrolledPosition(cell.x + cell.width / 2, cell.y + cell.height / 2, &x, &y);
    return grid->GetGridWindow()->ClientToScreen(wxPoint(x, y));
}

PerformedStepsWindow* openPerformedSteps(AppDelegate& app) {
    wxCommandEvent open(wxEVT_MENU, worklistmenu::ID_PERFORMED_STEPS);
    app.ProcessWindowEvent(open);
    pumpEvents();
    return dynamic_cast<PerformedStepsWindow*>(
        wxWindow::FindWindowByName(PerformedStepsWindow::kName, &app));
}

// The row of the window that lists the patient's step, or -1.
int rowOfPatient(PerformedStepsWindow& steps, const wxString& shownName) {
    for (int row = 0; row < steps.grid()->GetNumberRows(); ++row)
        if (steps.grid()->GetCellValue(row, 0) == shownName) return row;
    return -1;
}

}  // namespace

// Steps that left the worklist (nothing is queried after a restart) are
// ended from the "Performed Steps" window with real clicks: Complete and
// Abort send the same N-SETs as the main window's buttons, a step the
// provider no longer knows is refused there and then marked ended locally
// once the operator confirms, and nothing is sent for that.
TEST_F(MppsWorkflow, PerformedStepsEndStepsThatLeftTheWorklist) {
    startProviders({kAlpha, kBeta});
    selectStep("Alpha^Anna");
    window().press(ID_START);
    const std::string alphaUid = lastCreatedUid();
    selectStep("Beta^Bert", false);
    window().press(ID_START);
    const std::string betaUid = lastCreatedUid();
    const WorklistEntry gone = patient("Gone^Gus", "PID-G", "1.2.3.9");
    const std::string goneUid = "1.2.826.0.1.3680043.2.1143.99";
    mpps::writeJournal(mppsDirectory(), {}, [&](const mpps::InstanceTable&, mpps::StepKey& key,
                                                mpps::StepInstance& line) {
        key = keyOf(gone);
        line.sopInstanceUid = goneUid;
        line.state = mpps::StepState::InProgress;
        line.started = line.changed = std::time(nullptr) - 3600;
        line.patientName = gone.patientName;
        return true;
    });
    restart();
    EXPECT_EQ(window().status(),
              "3 MPPS steps are still in progress; see Worklist > Performed Steps");
    PerformedStepsWindow* steps = openPerformedSteps(*window());
    ASSERT_NE(steps, nullptr);
    EXPECT_EQ(steps->GetTitle(), "Performed Steps");
    ASSERT_EQ(steps->grid()->GetNumberRows(), 3);
    EXPECT_EQ(rowOfPatient(*steps, "Gone, Gus"), 2);  // the oldest change last
    EXPECT_EQ(rowTexts(steps->grid(), rowOfPatient(*steps, "Alpha, Anna")),
              (std::vector<wxString>{"Alpha, Anna", "PID-A", "ACC-PID-A", "RP1 (Procedure of PID-A)",
                                     "1 (Step of PID-A)", alphaUid, "in progress",
                                     performedsteps::timeText(steps->steps()[rowOfPatient(*steps, "Alpha, Anna")].instance.started),
                                     performedsteps::timeText(steps->steps()[rowOfPatient(*steps, "Alpha, Anna")].instance.changed)}));

    DialogAnswers dialogs(wxID_NO);
    struct Case {
        const char* name;
        wxString patient;
        int button;
        int answer;  // to the confirmation
        wxString state;
        std::string status;  // its start
    };
    const Case cases[] = {
        {"the provider no longer knows the step", "Gone, Gus", PerformedStepsWindow::ID_STEP_COMPLETE,
         wxID_NO, "in progress", "Complete of step 1 failed"},
        {"ending locally not confirmed", "Gone, Gus", PerformedStepsWindow::ID_STEP_END_LOCALLY,
         wxID_NO, "in progress", "Step 1 of Gone, Gus was left in progress"},
        {"ending locally confirmed", "Gone, Gus", PerformedStepsWindow::ID_STEP_END_LOCALLY, wxID_YES,
         "ended locally", "Step 1 of Gone, Gus ended locally; nothing was sent to the MPPS provider"},
        {"complete", "Alpha, Anna", PerformedStepsWindow::ID_STEP_COMPLETE, wxID_NO, "completed",
         "Step 1 completed: MPPS " + alphaUid},
        {"abort", "Beta, Bert", PerformedStepsWindow::ID_STEP_ABORT, wxID_NO, "discontinued",
         "Step 1 discontinued: MPPS " + betaUid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs.answerWith(c.answer);
        const int row = rowOfPatient(*steps, c.patient);
        ASSERT_GE(row, 0);
        realClick(*window(), steps->grid(), middleOfRow(steps->grid(), row), [&] {
            const wxArrayInt rows = steps->grid()->GetSelectedRows();
            return rows.size() == 1 && rows[0] == row;
        });
        steps->UpdateWindowUI(wxUPDATE_UI_RECURSE);
        steps->outcome()->SetLabel(wxString());
        StreamCapture quiet;
        realClick(*window(), steps, middleOf(steps->FindWindow(c.button)),
                  [&] { return !steps->outcome()->GetLabel().empty(); });
        EXPECT_TRUE(window().status().StartsWith(c.status)) << window().status();
        EXPECT_EQ(steps->outcome()->GetLabel(), window().status());
        const int after = rowOfPatient(*steps, c.patient);
        ASSERT_GE(after, 0);
        EXPECT_EQ(steps->grid()->GetCellValue(after, 6), c.state);
    }
    ASSERT_EQ(dialogs.asked.size(), 2u);
    EXPECT_EQ(dialogs.asked[0],
              "Mark step 1 of Gone, Gus as ended locally?\n\nNothing is sent to the MPPS provider. "
              "If it still holds the step in progress, it keeps it so, and this program can no "
              "longer end it.");

    // An ended step allows none of the three.
    realClick(*window(), steps->grid(), middleOfRow(steps->grid(), rowOfPatient(*steps, "Gone, Gus")), [&] {
        return !steps->grid()->GetSelectedRows().IsEmpty();
    });
    steps->UpdateWindowUI(wxUPDATE_UI_RECURSE);
    for (const int id : {PerformedStepsWindow::ID_STEP_COMPLETE, PerformedStepsWindow::ID_STEP_ABORT,
                         PerformedStepsWindow::ID_STEP_END_LOCALLY})
        EXPECT_FALSE(steps->FindWindow(id)->IsEnabled()) << id;

    const std::vector<ProviderMessage> sets = received("N-SET-RQ");
    ASSERT_EQ(sets.size(), 3u);
    const std::string sent[][2] = {{goneUid, "COMPLETED"}, {alphaUid, "COMPLETED"},
                                   {betaUid, "DISCONTINUED"}};
    for (std::size_t i = 0; i < sets.size(); ++i) {
        EXPECT_EQ(sets[i].field("RequestedSOPInstanceUID"), sent[i][0]);
        EXPECT_EQ(valueOf(describePrint(sets[i].dataset), "(0040,0252)"), sent[i][1]);
    }
    const mpps::LoadedSteps journal = mpps::loadSteps(mppsDirectory(), 0);
    EXPECT_EQ(journal.table.at(keyOf(gone)).state, mpps::StepState::EndedLocally);
    EXPECT_EQ(journal.table.at(keyOf(kAlpha)).state, mpps::StepState::Completed);
    EXPECT_EQ(journal.table.at(keyOf(kBeta)).state, mpps::StepState::Discontinued);
}

// A Start whose lost answer alone held the provider's UID goes out again
// only when the operator says so, in a dialog that names the risk of a
// duplicate instance.
TEST_F(MppsWorkflow, ARestartWithTheProvidersUidLostIsTheOperatorsChoice) {
    struct Case {
        const char* name;
        int answer;
        std::string status;  // its start
        std::size_t created;
        wxString state;
    };
    const Case cases[] = {
        {"No", wxID_NO,
         "Step 1 of Alpha, Anna was not started again: its earlier Start is still uncertain", 1,
         "start uncertain"},
        {"Yes", wxID_YES, "Step 1 in progress: MPPS ", 2, "in progress"},
    };
    startProviders({kAlpha});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        freshStartWithADelayedAnswer();
        {
            StreamCapture quiet;
            window()->setNetworkLimits(zwltest::shortLimits(500));
            window().press(ID_START);
            window()->setNetworkLimits(wlscu::Limits{});
        }
        EXPECT_EQ(mppsRow(), (std::vector<wxString>{"1", "", "start uncertain"}));
        EXPECT_TRUE(provider->waitForLog("> created "));

        DialogAnswers dialogs(c.answer);
        {
            StreamCapture quiet;
            window().press(ID_START);
        }
        ASSERT_EQ(dialogs.asked.size(), 1u);
        EXPECT_EQ(dialogs.asked[0],
                  "The answer to the earlier Start of step 1 of Alpha, Anna was lost, and only "
                  "that answer held the UID the MPPS provider gave the step. If the provider "
                  "created it, a new Start creates a second, duplicate MPPS instance for the same "
                  "step.\n\nStart the step again?");
        EXPECT_TRUE(window().status().StartsWith(c.status)) << window().status();
        EXPECT_EQ(received("N-CREATE-RQ").size(), c.created);
        EXPECT_EQ(countOf(provider->log(), "> created "), c.created);
        EXPECT_EQ(mppsRow()[2], c.state);
    }
}

// The close box while the N-CREATE's answer is on its way: the window waits
// for the command, which gives up on the answer; the step is journaled
// uncertain, and the Start after a restart settles it with the same UID:
// one instance at the provider.
TEST_F(MppsWorkflow, TheCloseBoxDuringAStartLeavesItUncertainThenSettled) {
    DefaultsController::Instance()->setBool(true, "SopiudByScu");
    startProviders({kAlpha}, {"--delay", "1500", "--only", "create"});
    selectStep("Alpha^Anna");
    {
        StreamCapture quiet;
        // As the close box asks: a close that may be refused.
        onceReceived(window(), *provider, "=== N-CREATE-RQ", [this] { window()->Close(); });
        window().press(ID_START);
        pumpEventsUntil([this] { return !window().alive(); });
    }
    EXPECT_FALSE(window().alive());
    const std::string uid = received("N-CREATE-RQ").at(0).field("AffectedSOPInstanceUID");
    const mpps::LoadedSteps journal = mpps::loadSteps(mppsDirectory(), 0);
    EXPECT_EQ(journal.table.at(keyOf(kAlpha)).state, mpps::StepState::StartUncertain);
    EXPECT_EQ(journal.table.at(keyOf(kAlpha)).sopInstanceUid, uid);
    EXPECT_TRUE(provider->waitForLog("> created " + uid));

    restart();
    EXPECT_EQ(window().status(), "1 MPPS step is still in progress, 1 of them uncertain; see "
                                 "Worklist > Performed Steps");
    selectStep("Alpha^Anna");
    {
        StreamCapture quiet;
        window().press(ID_START);
    }
    EXPECT_EQ(window().status(), "Step 1 in progress: the MPPS provider already holds MPPS " + uid);
    EXPECT_EQ(received("N-CREATE-RQ").size(), 2u);
    EXPECT_EQ(countOf(provider->log(), "> created "), 1u);
    DefaultsController::Instance()->setBool(false, "SopiudByScu");
}

// ---- the program killed in the middle of a command ----
//
// A child process (this binary, running MppsKillDriver below) opens the
// real window on the test's HOME, starts or completes Alpha's step and is
// killed with SIGKILL at one stage of it. The stages are reached without
// any hook in the program: the journal's own lock held by the test stops
// the child before its first line or before its second one (the kernel's
// lock list shows it waiting), a listener that never answers the
// association holds it after the first line and before sending, and the
// provider's answer delay holds it after sending.

namespace {

const char* const kDriverEnv = "ZWL_KILL_DRIVER";

// Whether the process waits for a lock (flock shows it as "->" in
// /proc/locks).
bool waitsForLock(int pid) {
    std::istringstream locks(readFile("/proc/locks"));
    std::string line;
    const std::string who = " " + std::to_string(pid) + " ";
    while (std::getline(locks, line))
        if (line.find("->") != std::string::npos && line.find(who) != std::string::npos)
            return true;
    return false;
}

// The journal's exclusive lock, as an instance of the program takes it.
class HeldJournal {
public:
    HeldJournal() : m_fd(::open(mppsJournalFile().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
        if (m_fd >= 0) ::flock(m_fd, LOCK_EX);
    }
    ~HeldJournal() {
        if (m_fd >= 0) ::close(m_fd);
    }
    HeldJournal(const HeldJournal&) = delete;
    HeldJournal& operator=(const HeldJournal&) = delete;

private:
    int m_fd;
};

// Accepts connections on 127.0.0.1 and never answers them.
class MuteListener {
public:
    MuteListener() : m_socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(m_socket, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
            ::listen(m_socket, 4) == 0 &&
            ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            m_port = ntohs(address.sin_port);
    }
    ~MuteListener() {
        for (const int fd : m_accepted) ::close(fd);
        ::close(m_socket);
    }
    MuteListener(const MuteListener&) = delete;
    MuteListener& operator=(const MuteListener&) = delete;

    int port() const { return m_port; }
    // True once a connection came (and is kept open, unanswered).
    bool accepted() {
        pollfd waiting{m_socket, POLLIN, 0};
        if (::poll(&waiting, 1, 0) == 1) {
            const int fd = ::accept4(m_socket, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) m_accepted.push_back(fd);
        }
        return !m_accepted.empty();
    }

private:
    int m_socket;
    int m_port = 0;
    std::vector<int> m_accepted;
};

std::string ownExecutable() {
    std::vector<char> path(4096);
    const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size() - 1);
    return std::string(path.data(), length > 0 ? static_cast<std::size_t>(length) : 0);
}

}  // namespace

// Runs only as the child of the kill test (the environment names the HOME,
// the peers and the command); skipped otherwise.
TEST(MppsKillDriver, RunsOneCommandUntilKilled) {
    const char* orders = std::getenv(kDriverEnv);
    if (orders == nullptr) GTEST_SKIP() << "the child process of MppsWorkflow.AKilledProgram...";
    std::istringstream fields(orders);
    std::string home, command;
    int worklistPort = 0, mppsPort = 0;
    fields >> home >> worklistPort >> mppsPort >> command;
    setenv("HOME", home.c_str(), 1);
    DefaultsController::ResetInstance();
    DefaultsController::Instance()->setBool(true, "SopiudByScu");
    MainWindow window;
    window.useWorklistPeer(worklistPort);
    window->textScuAet()->SetValue(kStation);
    window.useMppsPeer(MppsProvider::kAETitle, mppsPort);
    window.query();
    wxGrid* rp = window->gridRP();
    int row = 0;
    while (row < rp->GetNumberRows() && rp->GetCellValue(row, 0) != "Alpha, Anna") ++row;
    ASSERT_LT(row, rp->GetNumberRows());
    window.selectRows(rp, row, row);
    window.selectRows(window->gridSPS(), 0, 0);
    window->gridMPPS()->SelectRow(0);
    pumpEvents();
    // The parent may take the journal's lock before the command starts.
    std::cout << "ready" << std::endl;
    ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(home + "/go"); }, 20000));
    window.press(command == "start" ? ID_START : ID_COMPLETE);
    // Not killed: the parent missed the stage and fails.
    std::cout << "returned: " << window.status().utf8_str().data() << std::endl;
}

// SIGKILL at every stage of a Start and of a Complete; after a restart the
// journal shows the step as it was or explicitly uncertain, and pressing
// the same button again settles it: no step lost, no second instance.
TEST_F(MppsWorkflow, AKilledProgramLosesNoStepAndMakesNoSecondInstance) {
    enum class Stage { BeforeTheJournal, BeforeSending, BeforeTheAnswer, BeforeTheSecondLine };
    struct Case {
        const char* name;
        bool start;
        Stage stage;
        mpps::StepState afterKill;
        std::size_t createdAtKill;  // instances at the provider
        mpps::StepState settled;
    };
    using S = mpps::StepState;
    const Case cases[] = {
        {"Start, before its journal line", true, Stage::BeforeTheJournal, S::NotStarted, 0, S::InProgress},
        {"Start, after its line, before sending", true, Stage::BeforeSending, S::StartUncertain, 0, S::InProgress},
        {"Start, sent, before the answer", true, Stage::BeforeTheAnswer, S::StartUncertain, 1, S::InProgress},
        {"Start, answered, before the second line", true, Stage::BeforeTheSecondLine, S::StartUncertain, 1, S::InProgress},
        {"Complete, before its journal line", false, Stage::BeforeTheJournal, S::InProgress, 1, S::Completed},
        {"Complete, after its line, before sending", false, Stage::BeforeSending, S::CompleteUncertain, 1, S::Completed},
        {"Complete, sent, before the answer", false, Stage::BeforeTheAnswer, S::CompleteUncertain, 1, S::FinalAtProvider},
        {"Complete, answered, before the second line", false, Stage::BeforeTheSecondLine, S::CompleteUncertain, 1, S::FinalAtProvider},
    };
    DefaultsController::Instance()->setBool(true, "SopiudByScu");
    startProviders({kAlpha});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool delayed = c.stage == Stage::BeforeTheAnswer || c.stage == Stage::BeforeTheSecondLine;
        useProvider(delayed ? std::vector<std::string>{"--delay", "1500", "--only", c.start ? "create" : "set"}
                            : std::vector<std::string>{});
        FreshMppsTable::forget();
        restart();
        if (!c.start) {
            selectStep("Alpha^Anna");
            window().press(ID_START);
            ASSERT_EQ(mppsRow()[2], "in progress");
        }
        MuteListener mute;
        const int mppsPort = c.stage == Stage::BeforeSending ? mute.port() : provider->port();
        const std::string request = c.start ? "=== N-CREATE-RQ" : "=== N-SET-RQ";
        std::error_code ignored;
        std::filesystem::remove(testHome() + "/go", ignored);
        Process child({ownExecutable(), "--gtest_filter=MppsKillDriver.*"}, testHome() + "/child.log",
                      {std::string(kDriverEnv) + "=" + testHome() + " " + std::to_string(worklist.port()) +
                       " " + std::to_string(mppsPort) + " " + (c.start ? "start" : "complete")});
        ASSERT_TRUE(waitForText([&] { return readFile(testHome() + "/child.log"); }, "ready\n", 20000))
            << readFile(testHome() + "/child.log");
        std::unique_ptr<HeldJournal> held;
        if (c.stage == Stage::BeforeTheJournal) held = std::make_unique<HeldJournal>();
        writeFile(testHome() + "/go", "");
        bool reached = false;
        switch (c.stage) {
        case Stage::BeforeTheJournal:
            reached = waitUntil([&] { return waitsForLock(child.pid()); }, 20000);
            break;
        case Stage::BeforeSending: reached = waitUntil([&] { return mute.accepted(); }, 20000); break;
        case Stage::BeforeTheAnswer: reached = provider->waitForLog(request, 20000); break;
        case Stage::BeforeTheSecondLine:
            reached = provider->waitForLog(request, 20000);
            held = std::make_unique<HeldJournal>();
            reached = reached && waitUntil([&] { return waitsForLock(child.pid()); }, 20000);
            break;
        }
        ::kill(child.pid(), SIGKILL);
        const int status = child.wait(10000);
        held.reset();
        ASSERT_TRUE(reached) << readFile(testHome() + "/child.log");
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << readFile(testHome() + "/child.log");
        if (c.stage == Stage::BeforeTheSecondLine)
            EXPECT_TRUE(provider->waitForLog(c.start ? "> created " : "> updated "));

        restart();
        const mpps::InstanceTable& steps = window()->mppsInstances();
        const auto found = steps.find(keyOf(kAlpha));
        EXPECT_EQ(found == steps.end() ? S::NotStarted : found->second.state, c.afterKill);
        EXPECT_EQ(countOf(provider->log(), "> created "), c.createdAtKill);

        selectStep("Alpha^Anna");
        {
            StreamCapture quiet;
            window().press(c.start ? ID_START : ID_COMPLETE);
        }
        EXPECT_EQ(mpps::loadSteps(mppsDirectory(), 0).table.at(keyOf(kAlpha)).state, c.settled);
        EXPECT_EQ(countOf(provider->log(), "> created "), 1u) << provider->log();
    }
    DefaultsController::Instance()->setBool(false, "SopiudByScu");
}
