// Start, Complete and Abort in the real main window, against wlmscpfs as
// the worklist provider and the project's MPPS provider, reading what the
// provider received.
#include "AppDelegate.h"
#include "DefaultsController.h"
#include "Preferences.h"
#include "capture.h"
#include "describe.h"
#include "expected.h"
#include "mppsdata.h"
#include "mppsprovider.h"
#include "window.h"
#include "worklist.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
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

// What the window must send for a step of entry().
ExpectedStart expectedStart(const WorklistEntry& e, const std::string& date,
                            const std::string& time) {
    return {e.specificCharacterSet,
            e.steps[0].modality.empty() ? "OT" : e.steps[0].modality,
            e.patientName, e.patientId, kStation, date, time, e.accessionNumber,
            e.requestedProcedureDescription, e.requestedProcedureId, e.studyInstanceUid};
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
        window.useWorklistPeer(worklist.port());
        window->textScuAet()->SetValue(kStation);
        useProvider(providerOptions);
    }

    // A new MPPS provider on the "MPPS SCP" page.
    void useProvider(const std::vector<std::string>& options = {}) {
        provider.reset();
        provider = std::make_unique<MppsProvider>(options);
        window->textMppsAet()->SetValue(provider->aeTitle());
        window->textMppsHost()->SetValue(wxT("127.0.0.1"));
        window->textMppsPort()->SetValue(wxString::Format(wxT("%d"), provider->port()));
    }

    // Query, then select the requested procedure of this patient and its
    // step, so that MPPS row 0 shows the step; then select that row.
    void selectStep(const wxString& patientName, bool query = true) {
        if (query) {
            StreamCapture quiet;  // the query's own report is not the subject here
            window.query();
        }
        wxGrid* rp = window->gridRP();
        int row = 0;
        while (row < rp->GetNumberRows() && rp->GetCellValue(row, 0) != patientName) ++row;
        ASSERT_LT(row, rp->GetNumberRows()) << patientName.utf8_str().data();
        window.selectRows(rp, row, row);
        window.selectRows(window->gridSPS(), 0, 0);
        ASSERT_FALSE(window->gridMPPS()->GetCellValue(0, 0).empty());
        selectMppsRow(0);
    }

    // A click on the row's label: the whole row.
    void selectMppsRow(int row) {
        window->gridMPPS()->SelectRow(row);
        pumpEvents();
    }

    std::vector<wxString> mppsRow(int row = 0) { return rowTexts(window->gridMPPS(), row); }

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

    WorklistServer worklist;
    std::unique_ptr<MppsProvider> provider;
    MainWindow window;
};

}  // namespace

// The N-CREATE carries the record's texts with their character set, the
// SCU page's AE title and the time of the click; the row and the map show
// the UID that the provider gave.
TEST_F(MppsWorkflow, StartSendsTheStepAndShowsTheProvidersUid) {
    const WorklistEntry entries[] = {
        entry("SPS1", "Doe^John", "CT"),
        entry("SPS2", "M\xfcller^Hans", "", "ISO_IR 100"),
    };
    startProviders({entries[0], entries[1]});
    const wxString shownNames[] = {"Doe^John", wxString::FromUTF8("M\xc3\xbcller^Hans")};
    // Letters after the port number are ignored.
    window->textMppsPort()->SetValue(wxString::Format(wxT("%dabc"), provider->port()));
    for (int i = 0; i < 2; ++i) {
        const WorklistEntry& e = entries[i];
        SCOPED_TRACE(e.steps[0].id);
        selectStep(shownNames[i]);
        StreamCapture capture;
        const std::string before = stamp(mpps::now());
        window.press(ID_START);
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
        EXPECT_EQ(dataset, nCreateText(expectedStart(e, date, time)));

        const std::string uid = lastCreatedUid();
        ASSERT_FALSE(uid.empty()) << provider->log();
        EXPECT_EQ(mppsRow(), (std::vector<wxString>{e.steps[0].id, uid, "in progress"}));
        EXPECT_EQ(window->mppsUidBySpsId().at(e.steps[0].id), uid);
        EXPECT_EQ(capture.out(), "");
        EXPECT_EQ(capture.err(), "");
        EXPECT_EQ(capture.log(), "Line: 886found\n");
        EXPECT_EQ(window.status(), "Step " + e.steps[0].id + " in progress: MPPS " + uid);
    }
    EXPECT_EQ(window->mppsUidBySpsId().size(), 2u);
}

// With "SopiudByScu" the SCU makes the UID under the product's root and
// sends it as Affected SOP Instance UID; a UID that the provider answers
// with instead wins. Without it, a provider that gives no UID leaves the
// step started with an empty UID.
TEST_F(MppsWorkflow, StartWithTheUidMadeByTheScuOrByNobody) {
    startProviders({entry("SPS1", "Doe^John", "CT")});
    struct Case {
        const char* name;
        bool sopiudByScu;
        std::vector<std::string> providerOptions;
    };
    const Case cases[] = {
        {"provider keeps the SCU's UID", true, {}},
        {"provider gives its own UID", true, {"--own-uid"}},
        {"nobody gives a UID", false, {"--no-uid"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        useProvider(c.providerOptions);
        DefaultsController::Instance()->setBool(c.sopiudByScu, "SopiudByScu");
        selectStep("Doe^John");
        window.press(ID_START);
        const std::vector<ProviderMessage> creates = received("N-CREATE-RQ");
        ASSERT_EQ(creates.size(), 1u);
        const std::string sent = creates[0].field("AffectedSOPInstanceUID");
        const std::string uid = lastCreatedUid();
        if (c.sopiudByScu) {
            EXPECT_EQ(sent.rfind(std::string(mpps::uidRoot()) + ".1.4.", 0), 0u) << sent;
            EXPECT_LE(sent.size(), 64u);
            EXPECT_EQ(uid == sent, c.providerOptions.empty()) << uid;
        } else {
            EXPECT_EQ(sent, "");
            EXPECT_EQ(uid, "");
        }
        EXPECT_EQ(mppsRow(), (std::vector<wxString>{"SPS1", uid, "in progress"}));
        EXPECT_EQ(window->mppsUidBySpsId().at("SPS1"), uid);
    }
}

// A second Start makes a second instance; the row and the map forget the first.
TEST_F(MppsWorkflow, StartTwiceShowsTheSecondUid) {
    startProviders({entry("SPS1", "Doe^John", "CT")});
    selectStep("Doe^John");
    window.press(ID_START);
    const std::string first = lastCreatedUid();
    selectMppsRow(0);
    window.press(ID_START);
    const std::string second = lastCreatedUid();
    EXPECT_EQ(received("N-CREATE-RQ").size(), 2u);
    EXPECT_NE(first, second);
    EXPECT_EQ(mppsRow(), (std::vector<wxString>{"SPS1", second, "in progress"}));
    EXPECT_EQ(window->mppsUidBySpsId(), (std::map<std::string, std::string>{{"SPS1", second}}));
}

// Whatever stops a command before or at the provider leaves the row and
// the map as they were; the console and the status bar say why.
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
        {"no row selected", ID_START, [&] { window->gridMPPS()->ClearSelection(); }, "",
         "nothing selected in table 3\n", "Start: select a whole row of the MPPS table first"},
        {"only a cell selected", ID_COMPLETE,
         [&] { window->gridMPPS()->SelectBlock(0, 0, 0, 1); }, "",
         "nothing selected in table 3\n", "Complete: select a whole row of the MPPS table first"},
        {"only a cell selected", ID_ABORT,
         [&] { window->gridMPPS()->SelectBlock(0, 1, 0, 1); }, "",
         "nothing selected in table 3\n", "Abort: select a whole row of the MPPS table first"},
        {"an SPS ID that no record has", ID_START,
         [&] {
             window->gridMPPS()->SetCellValue(1, 0, "NOPE");
             selectMppsRow(1);
         },
         "OnStart line 709, no selection\n", "",
         "Start: no worklist entry has the SPS ID \"NOPE\""},
        {"nobody listening", ID_START,
         [&] {
             window->textMppsPort()->SetValue(wxString::Format(wxT("%d"), nobody));
             selectMppsRow(0);
         },
         "ASC_requestAssociation() failed\nCreate MPPS error\n", refused,
         "Start of step SPS1 failed: TCP Initialization Error: Connection refused"},
        {"port without digits", ID_COMPLETE,
         [&] { window->textMppsPort()->SetValue(wxT("abc")); },
         "ASC_requestAssociation() failed\nUpdate MPPS error\n", refused,
         "Complete of step SPS1 failed: TCP Initialization Error: Connection refused"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.prepare();
        pumpEvents();
        StreamCapture capture;
        window.press(c.button);
        EXPECT_EQ(capture.out(), c.out);
        EXPECT_EQ(capture.err(), c.err);
        EXPECT_EQ(window.status(), c.status);
        EXPECT_EQ(mppsRow(), (std::vector<wxString>{"SPS1", "", ""}));
        EXPECT_TRUE(window->mppsUidBySpsId().empty());
    }
    EXPECT_TRUE(provider->messages().empty()) << provider->log();
}

// Complete and Abort send the end of the step for the UID that Start
// remembered, each with a Performed Series of its own.
TEST_F(MppsWorkflow, CompleteAndAbortEndTheStartedStep) {
    startProviders({entry("SPS1", "Doe^John", "CT"), entry("SPS2", "Roe^Jane", "MR")});
    struct Case {
        const char* patient;
        const char* spsId;
        int button;
        bool completed;
        const char* state;
    };
    const Case cases[] = {
        {"Doe^John", "SPS1", ID_COMPLETE, true, "completed"},
        {"Roe^Jane", "SPS2", ID_ABORT, false, "discontinued"},
    };
    std::vector<std::string> seriesUids;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        selectStep(c.patient);
        window.press(ID_START);
        const std::string uid = lastCreatedUid();
        selectMppsRow(0);
        StreamCapture capture;
        const std::string before = stamp(mpps::now());
        window.press(c.button);
        const std::string after = stamp(mpps::now());

        const std::vector<ProviderMessage> sets = received("N-SET-RQ");
        ASSERT_EQ(sets.size(), seriesUids.size() + 1);
        EXPECT_EQ(sets.back().field("RequestedSOPInstanceUID"), uid);
        const std::string dataset = describePrint(sets.back().dataset);
        ExpectedEnd expected{c.completed, valueOf(dataset, "(0040,0250)"),
                             valueOf(dataset, "(0040,0251)")};
        if (c.completed) {
            EXPECT_LE(before, expected.date + expected.time);
            EXPECT_GE(after, expected.date + expected.time);
        }
        expected.seriesInstanceUid = seriesUidOf(dataset);
        EXPECT_EQ(dataset, nSetText(expected));
        EXPECT_EQ(expected.seriesInstanceUid.rfind(std::string(mpps::uidRoot()) + ".1.3.", 0), 0u);
        seriesUids.push_back(expected.seriesInstanceUid);

        EXPECT_TRUE(provider->waitForLog("> updated " + uid));
        EXPECT_EQ(mppsRow(), (std::vector<wxString>{c.spsId, uid, c.state}));
        EXPECT_EQ(window->mppsUidBySpsId().at(c.spsId), uid);
        EXPECT_EQ(capture.out(), "");
        EXPECT_EQ(capture.err(), "");
        EXPECT_EQ(window.status(), wxString("Step ") + c.spsId + " " + c.state + ": MPPS " + uid);
    }
    EXPECT_NE(seriesUids[0], seriesUids[1]);
}

// The map outlives queries and selections: a new query and a new selection
// of the step show its UID again, and Complete finds it.
TEST_F(MppsWorkflow, CompleteAfterANewQueryFindsTheUid) {
    startProviders({entry("SPS1", "Doe^John", "CT")});
    selectStep("Doe^John");
    window.press(ID_START);
    const std::string uid = lastCreatedUid();
    selectStep("Doe^John");
    EXPECT_EQ(mppsRow(), (std::vector<wxString>{"SPS1", uid, ""}));
    window.press(ID_COMPLETE);
    const std::vector<ProviderMessage> sets = received("N-SET-RQ");
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0].field("RequestedSOPInstanceUID"), uid);
    EXPECT_EQ(mppsRow(), (std::vector<wxString>{"SPS1", uid, "completed"}));
}

// N-SETs that the provider refuses: for a step never started (sent with an
// empty UID) and for a step that is no longer in progress.
TEST_F(MppsWorkflow, RefusedNSetsLeaveTheRowAsItWas) {
    startProviders({entry("SPS1", "Doe^John", "CT"), entry("SPS2", "Roe^Jane", "MR")});
    const std::string kNoLongerUpdated =
        "N-SET status 0x0110: Failure: ProcessingFailure, Error Comment: "
        "Performed Procedure Step Object may no longer be updated";

    selectStep("Roe^Jane");
    {
        StreamCapture capture;
        window.press(ID_COMPLETE);
        EXPECT_EQ(capture.out(), "Update MPPS error\n");
        EXPECT_EQ(capture.err(), "0400:0004 N-SET status 0x0112: Failure: NoSuchSOPInstance\n");
    }
    ASSERT_EQ(received("N-SET-RQ").size(), 1u);
    EXPECT_EQ(received("N-SET-RQ")[0].field("RequestedSOPInstanceUID"), "");
    EXPECT_EQ(mppsRow(), (std::vector<wxString>{"SPS2", "", ""}));
    EXPECT_EQ(window.status(), "Complete of step SPS2 failed: N-SET status 0x0112: Failure: NoSuchSOPInstance");

    selectStep("Doe^John");
    window.press(ID_START);
    const std::string uid = lastCreatedUid();
    selectMppsRow(0);
    window.press(ID_COMPLETE);
    selectMppsRow(0);
    {
        StreamCapture capture;
        window.press(ID_ABORT);
        EXPECT_EQ(capture.out(), "Update MPPS error\n");
        EXPECT_EQ(capture.err(), "0400:0004 " + kNoLongerUpdated + "\n");
    }
    EXPECT_EQ(received("N-SET-RQ").size(), 3u);
    EXPECT_EQ(mppsRow(), (std::vector<wxString>{"SPS1", uid, "completed"}));
    EXPECT_EQ(window->mppsUidBySpsId().at("SPS1"), uid);
    EXPECT_EQ(window.status(), "Abort of step SPS1 failed: " + kNoLongerUpdated);
}

// The provider's answer decides: a refusal records nothing as started, a
// warning is a start.
TEST_F(MppsWorkflow, TheProvidersStatusDecidesTheStart) {
    startProviders({entry("SPS1", "Doe^John", "CT")});
    const std::string refusal = "N-CREATE status 0x0110: Failure: ProcessingFailure, "
                                "Error Comment: Scanner busy";
    struct Case {
        const char* status;
        bool started;
        std::string out, err, statusBar;
    };
    const Case cases[] = {
        {"0x0110", false, "Create MPPS error\n",
         "E: Error sending Create RQ, status: 272\n0400:0003 " + refusal + "\n",
         "Start of step SPS1 failed: " + refusal},
        {"0x0107", true, "", "E: Error sending Create RQ, status: 263\n",
         "Step SPS1 in progress: MPPS "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        useProvider({"--status", c.status, "--error-comment", "Scanner busy", "--only", "create"});
        selectStep("Doe^John");
        StreamCapture capture;
        window.press(ID_START);
        EXPECT_EQ(capture.out(), c.out);
        EXPECT_EQ(capture.err(), c.err);
        const std::string uid = lastCreatedUid();
        EXPECT_EQ(uid.empty(), !c.started);
        EXPECT_EQ(mppsRow(), (std::vector<wxString>{"SPS1", uid, c.started ? "in progress" : ""}));
        EXPECT_EQ(window->mppsUidBySpsId().count("SPS1"), c.started ? 1u : 0u);
        EXPECT_EQ(window.status(), c.statusBar + uid);
    }
}

// What the preferences save goes with the next N-SET; a name that is not
// ASCII goes as UTF-8, declared.
TEST_F(MppsWorkflow, TheNextNSetCarriesWhatThePreferencesSaved) {
    startProviders({entry("SPS1", "Doe^John", "CT")});
    wxCommandEvent choose(wxEVT_MENU, wxID_PREFERENCES);
    window->GetEventHandler()->ProcessEvent(choose);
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
    window.press(ID_START);
    selectMppsRow(0);
    window.press(ID_ABORT);
    const std::vector<ProviderMessage> sets = received("N-SET-RQ");
    ASSERT_EQ(sets.size(), 1u);
    const std::string dataset = describePrint(sets[0].dataset);
    ExpectedEnd expected{false};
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
        window.press(ID_START);
        const std::string uid = lastCreatedUid();
        selectMppsRow(0);
        window.press(ID_COMPLETE);
        EXPECT_EQ(mppsRow(), (std::vector<wxString>{e.steps[0].id, uid, "completed"}));

        const ProviderMessage create = received("N-CREATE-RQ").back();
        const std::string dataset = describePrint(create.dataset);
        EXPECT_EQ(valueOf(dataset, "(0008,0005)"), e.specificCharacterSet);
        EXPECT_EQ(valueOf(dataset, "(0010,0010)"), e.patientName);
        EXPECT_EQ(received("N-SET-RQ").back().field("RequestedSOPInstanceUID"), uid);
        EXPECT_TRUE(provider->waitForLog("> updated " + uid));
    }
}
