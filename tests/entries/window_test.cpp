// SPDX-License-Identifier: Apache-2.0
// The Worklist menu in the main window after a query of wlmscpfs: the
// details of the selected entry on Ctrl+I, the exports in the order and
// with the texts the window shows, and the memory each kept response takes.
#include "entrydetails.h"
#include "entrydetailswindow.h"
#include "export.h"
#include "gui.h"
#include "process.h"
#include "queryidentifier.h"
#include "tempdir.h"
#include "window.h"
#include "worklist.h"
#include "worklistmenu.h"

#include "dcmtk/dcmdata/dcdatset.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmdata/dcmetinf.h"

#include <gtest/gtest.h>

#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/image.h>
#include <wx/display.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>
#include <wx/utils.h>

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <sstream>

using zwltest::MainWindow;
using zwltest::WorklistEntry;

namespace {

std::string contents(const std::string& path) { return zwltest::readFile(path); }

// Three entries, served by wlmscpfs, queried by the window.
class Queried : public ::testing::Test {
protected:
    void SetUp() override {
        const char* names[] = {"Garcia^Maria", "Doe^John", "Brown^Ann \"Annie\""};
        for (int i = 0; i < 3; ++i) {
            WorklistEntry entry;
            entry.patientName = names[i];
            entry.patientId = "PID" + std::to_string(i + 1);
            entry.requestedProcedureId = "RP" + std::to_string(i + 1);
            entry.steps[0].id = "SPS" + std::to_string(i + 1);
            m_server.add(entry);
        }
        ASSERT_TRUE(m_server.start());
        m_window.useWorklistPeer(m_server.port());
        m_window.query();
        ASSERT_EQ(m_window->displayedRecords().size(), 3u) << m_server.output();
    }

    int rowOfPatientId(const wxString& id) const {
        for (int row = 0; row < m_window->gridRP()->GetNumberRows(); ++row) {
            const int record = m_window->recordOfWorklistRow(row);
            if (record != AppDelegate::kNoRecord &&
                m_window->displayedRecords()[record].PatientID == id.utf8_str().data())
                return row;
        }
        return -1;
    }

    zwltest::WorklistServer m_server;
    MainWindow m_window;
    zwltest::TempDir m_dir;
};

}  // namespace

// How much a record grows by keeping its response: the encoded bytes and
// the string that holds them, at most 1 KiB for entries like these.
TEST_F(Queried, KeptResponsesStayWithinOneKibibyte) {
    for (const WLSCU::rpResults& record : m_window->displayedRecords()) {
        SCOPED_TRACE(record.PatientID.c_str());
        ASSERT_FALSE(record.EncodedResponse.empty());
        const std::size_t cost = sizeof(std::string) + record.EncodedResponse.capacity();
        EXPECT_LE(cost, 1024u);
        std::cout << "kept response of " << record.PatientID << ": " << cost << " bytes\n";
    }
}

TEST_F(Queried, MenuItems) {
    wxMenuBar* bar = m_window->GetMenuBar();
    EXPECT_EQ(bar->GetMenuLabelText(1), wxT("Worklist"));
    const struct {
        int id;
        const char* label;
    } items[] = {
        {worklistmenu::ID_ENTRY_DETAILS, "Entry &Details...\tCtrl+I"},
        {worklistmenu::ID_EXPORT_CSV, "&Export Worklist as CSV..."},
        {worklistmenu::ID_EXPORT_DICOM, "Export Selected Entries as DICOM &Files..."},
        {worklistmenu::ID_EXPORT_JSON, "Export Selected Entries as DICOM &JSON..."},
        {worklistmenu::ID_PERFORMED_STEPS, "&Performed Steps"},
    };
    for (const auto& item : items) EXPECT_EQ(bar->GetLabel(item.id), wxString(item.label));
}

// Ctrl+I, a real key press, opens the details of the selected entry.
TEST_F(Queried, CtrlIShowsEveryAttributeOfTheSelectedEntry) {
    const int row = rowOfPatientId(wxT("PID2"));
    ASSERT_GE(row, 0);
    m_window.selectRows(m_window->gridRP(), row, row);
    m_window->Raise();
    m_window->gridRP()->SetFocus();
    zwltest::pumpEvents();
    wxUIActionSimulator keys;
    keys.Char('i', wxMOD_CONTROL);
    wxWindow* details = nullptr;
    zwltest::pumpEventsUntil([&details] {
        details = wxWindow::FindWindowByName(worklistmenu::kDetailsWindowName);
        return details != nullptr;
    });
    ASSERT_NE(details, nullptr);
    auto* detailsWindow = dynamic_cast<entrydetails::Window*>(details);
    ASSERT_NE(detailsWindow, nullptr);
    wxTextCtrl* view = detailsWindow->view();
    const int record = m_window->recordOfWorklistRow(row);
    const std::string expected = entrydetails::joined(
        entrydetails::describeEncoded(m_window->displayedRecords()[record].EncodedResponse));
    EXPECT_EQ(std::string(view->GetValue().utf8_str()), expected);
    for (const char* line : {"(0010,0010) PN  PatientName  = Doe^John\n",
                             "(0040,0100) SQ  ScheduledProcedureStepSequence  (1 item)\n",
                             "    (0040,0009) SH  ScheduledProcedureStepID  = SPS2\n"})
        EXPECT_NE(expected.find(line), std::string::npos) << line << "\n" << expected;
    EXPECT_FALSE(view->IsEditable());
    details->Destroy();
    zwltest::pumpEvents();
}

namespace {

// The share of the pixels of a window's area on the screen that are black.
double blackShare(wxWindow* window) {
    const wxRect rect = window->GetScreenRect();
    wxBitmap bitmap(rect.GetSize());
    {
        wxScreenDC screen;
        wxMemoryDC memory(bitmap);
        memory.Blit(0, 0, rect.width, rect.height, &screen, rect.x, rect.y);
    }
    const wxImage image = bitmap.ConvertToImage();
    const unsigned char* rgb = image.GetData();
    const std::size_t pixels = static_cast<std::size_t>(rect.width) * rect.height;
    std::size_t black = 0;
    for (std::size_t i = 0; i < pixels; ++i)
        if (rgb[3 * i] < 16 && rgb[3 * i + 1] < 16 && rgb[3 * i + 2] < 16) ++black;
    return pixels == 0 ? 1.0 : static_cast<double>(black) / pixels;
}

entrydetails::Window* openDetailsWithKeys(AppDelegate& window) {
    window.Raise();
    window.gridRP()->SetFocus();
    zwltest::pumpEvents();
    wxUIActionSimulator keys;
    keys.Char('i', wxMOD_CONTROL);
    entrydetails::Window* details = nullptr;
    zwltest::pumpEventsUntil([&details] {
        details = dynamic_cast<entrydetails::Window*>(
            wxWindow::FindWindowByName(worklistmenu::kDetailsWindowName));
        return details != nullptr && details->IsShown() && details->view()->HasFocus();
    });
    return details;
}

bool detailsClosed() {
    return zwltest::pumpEventsUntil(
        [] { return wxWindow::FindWindowByName(worklistmenu::kDetailsWindowName) == nullptr; });
}

}  // namespace

// Two entries selected: the window names the patient and its place among
// them, starts at the top, paints its text at once, lies in the work area,
// and is worked with keys alone.
TEST_F(Queried, DetailsOfSeveralEntriesWithKeysAlone) {
    m_window.clickColumnLabel(m_window->gridRP(), 0);  // Brown, Doe, Garcia
    m_window.selectRows(m_window->gridRP(), 0, 1);
    entrydetails::Window* details = openDetailsWithKeys(*m_window);
    ASSERT_NE(details, nullptr);
    EXPECT_EQ(details->GetTitle(),
              wxString::FromUTF8("Entry Details: Brown, Ann \"Annie\" (PID3) - 1 of 2"));
    EXPECT_EQ(details->view()->GetInsertionPoint(), 0);
    EXPECT_TRUE(details->view()->GetValue().StartsWith(wxT("(0008,")))
        << details->view()->GetValue();
    const wxRect area =
        wxDisplay(static_cast<unsigned>(std::max(0, wxDisplay::GetFromWindow(details))))
            .GetClientArea();
    EXPECT_TRUE(area.Contains(details->GetScreenRect())) << details->GetScreenRect().y;
    // Painted on the first open, not black until a resize.
    zwltest::pumpEventsUntil([details] { return blackShare(details->view()) < 0.5; });
    EXPECT_LT(blackShare(details->view()), 0.5);

    wxUIActionSimulator keys;
    keys.Char('n', wxMOD_ALT);
    zwltest::pumpEventsUntil([details] { return details->shownEntry() == 1; });
    EXPECT_EQ(details->GetTitle(), wxT("Entry Details: Doe, John (PID2) - 2 of 2"));
    EXPECT_NE(details->view()->GetValue().Find(wxT("PatientName  = Doe^John")), wxNOT_FOUND);
    EXPECT_EQ(details->view()->GetInsertionPoint(), 0);
    EXPECT_FALSE(details->nextButton()->IsEnabled());
    keys.Char('p', wxMOD_ALT);
    zwltest::pumpEventsUntil([details] { return details->shownEntry() == 0; });
    EXPECT_EQ(details->shownEntry(), 0u);

    keys.Char(WXK_ESCAPE);
    EXPECT_TRUE(detailsClosed());
}

// Esc, Ctrl+W and the Close button each close the window of one entry.
TEST_F(Queried, DetailsCloseByEscCtrlWAndClose) {
    const int row = rowOfPatientId(wxT("PID1"));
    ASSERT_GE(row, 0);
    m_window.selectRows(m_window->gridRP(), row, row);
    const std::function<void()> closers[] = {
        [] { wxUIActionSimulator().Char(WXK_ESCAPE); },
        [] { wxUIActionSimulator().Char('w', wxMOD_CONTROL); },
        [] {
            // Tab from the text to the Close button, then Space.
            wxUIActionSimulator keys;
            keys.Char(WXK_TAB);
            zwltest::pumpEvents();
            keys.Char(' ');
        },
    };
    for (const auto& close : closers) {
        entrydetails::Window* details = openDetailsWithKeys(*m_window);
        ASSERT_NE(details, nullptr);
        EXPECT_EQ(details->GetTitle(), wxT("Entry Details: Garcia, Maria (PID1)"));
        EXPECT_EQ(details->previousButton(), nullptr);
        close();
        EXPECT_TRUE(detailsClosed());
    }
}

TEST_F(Queried, DetailsWithoutASelectionSayWhy) {
    m_window->gridRP()->ClearSelection();
    m_window->gridRP()->SetGridCursor(m_window->gridRP()->GetNumberRows() - 1, 0);
    EXPECT_EQ(worklistmenu::showEntryDetails(*m_window), nullptr);
    EXPECT_EQ(m_window.status(), wxT("Entry details: no worklist entry is selected"));
}

// One line per step in the order shown after sorting: the worklist
// grid's columns and the step's own, after a byte-order mark; dates, times
// and IDs kept as text for spreadsheets.
TEST_F(Queried, CsvHasOneLinePerStepInTheDisplayedOrder) {
    m_window.clickColumnLabel(m_window->gridRP(), 0);
    const std::string path = m_dir.file("worklist.csv");
    const worklistexport::Outcome outcome =
        worklistmenu::exportTo(*m_window, worklistmenu::ExportKind::Csv, path);
    ASSERT_TRUE(outcome.ok) << outcome.error;
    const std::string step = ",CT,DUZAZURORU,=\"20260101\",=\"080000\",CT head,";
    EXPECT_EQ(contents(path),
              "\xEF\xBB\xBF"
              "Patient Name,Patient ID,Accession Number,Requested Procedure Description,RP ID,"
              "Modality,Scheduled Station AET,Date,Time,Scheduled Procedure Step Description,"
              "SPS ID\r\n"
              "\"Brown, Ann \"\"Annie\"\"\",PID3,ACC1,Head scan,RP3" + step + "SPS3\r\n"
              "\"Doe, John\",PID2,ACC1,Head scan,RP2" + step + "SPS2\r\n"
              "\"Garcia, Maria\",PID1,ACC1,Head scan,RP1" + step + "SPS1\r\n");
    EXPECT_EQ(m_window.status(), wxT("Exported 3 worklist rows to ") + wxString(path));
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

// The selected entries, top to bottom, one file each.
TEST_F(Queried, SelectedEntriesAsDicomFiles) {
    m_window.clickColumnLabel(m_window->gridRP(), 0);
    m_window.selectRows(m_window->gridRP(), 1, 2);
    const worklistexport::Outcome outcome =
        worklistmenu::exportTo(*m_window, worklistmenu::ExportKind::DicomFiles, m_dir.path());
    ASSERT_TRUE(outcome.ok) << outcome.error;
    EXPECT_EQ(outcome.written, 2u);
    for (int row = 1; row <= 2; ++row) {
        DcmFileFormat file;
        const std::string name = m_dir.file(worklistexport::responseFileName(row - 1));
        ASSERT_TRUE(file.loadFile(name.c_str()).good()) << name;
        OFString id;
        file.getDataset()->findAndGetOFString(DCM_PatientID, id);
        const int record = m_window->recordOfWorklistRow(row);
        EXPECT_EQ(id, m_window->displayedRecords()[record].PatientID);
    }
    EXPECT_FALSE(std::ifstream(m_dir.file("rsp0003.dcm")).good());
}

namespace {

// A DICOM file in two parts for comparing: its meta header as text without
// the Media Storage SOP Instance UID (a response has no SOP Instance UID of
// its own, so every writer makes a new one) and the group's length, which
// follows from that UID; and the dataset's bytes after the header.
struct FileParts {
    std::string meta;
    std::string dataset;
};

FileParts partsOf(const std::string& path) {
    const std::string bytes = contents(path);
    DcmFileFormat file;
    if (bytes.size() < 144 || file.loadFile(path.c_str()).bad()) return {};
    // Preamble, "DICM", then (0002,0000) UL with the group's length.
    const auto* length = reinterpret_cast<const unsigned char*>(bytes.data() + 140);
    const std::size_t metaEnd =
        144 + (length[0] | length[1] << 8 | length[2] << 16 | std::size_t(length[3]) << 24);
    DcmMetaInfo* meta = file.getMetaInfo();
    delete meta->remove(DCM_MediaStorageSOPInstanceUID);
    delete meta->remove(DCM_FileMetaInformationGroupLength);
    std::ostringstream text;
    meta->print(text);
    return {text.str(), bytes.substr(std::min(metaEnd, bytes.size()))};
}

}  // namespace

// The files are those DCMTK's findscu -X writes for the same responses of
// the same provider to the same identifier: the same meta header but for
// the UID each writer makes, and the same dataset bytes.
TEST_F(Queried, DicomFilesAreThoseOfFindscu) {
    const std::string query = m_dir.file("query.dcm");
    const std::unique_ptr<DcmDataset> identifier =
        worklistQueryIdentifier(scheduledStepQuerySequence(wxString(), wxString()));
    DcmFileFormat queryFile(identifier.get());
    ASSERT_TRUE(queryFile.saveFile(query.c_str(), EXS_LittleEndianExplicit).good());
    const std::string reference = m_dir.file("findscu");
    const std::string exported = m_dir.file("exported");
    for (const std::string& dir : {reference, exported}) ASSERT_TRUE(wxMkdir(dir));
    std::string output;
    ASSERT_EQ(zwltest::runProgram({ZWL_FINDSCU, "-W", "-X", "-od", reference, "-aec",
                                   m_server.aeTitle(), "127.0.0.1",
                                   std::to_string(m_server.port()), query},
                                  &output),
              0)
        << output;

    m_window.selectRows(m_window->gridRP(), 0, 2);
    const worklistexport::Outcome outcome =
        worklistmenu::exportTo(*m_window, worklistmenu::ExportKind::DicomFiles, exported);
    ASSERT_TRUE(outcome.ok) << outcome.error;
    ASSERT_EQ(outcome.written, 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        const std::string name = worklistexport::responseFileName(i);
        SCOPED_TRACE(name);
        const FileParts expected = partsOf(reference + "/" + name);
        const FileParts written = partsOf(exported + "/" + name);
        ASSERT_FALSE(expected.dataset.empty()) << output;
        EXPECT_EQ(written.meta, expected.meta);
        EXPECT_TRUE(written.dataset == expected.dataset)
            << "sizes " << written.dataset.size() << " and " << expected.dataset.size();
    }
}

TEST_F(Queried, UnwritableTargetsAreReported) {
    m_window.selectRows(m_window->gridRP(), 0, 0);
    const std::string missing = m_dir.file("missing");
    const struct {
        worklistmenu::ExportKind kind;
        std::string path;
        std::string file;
    } cases[] = {
        {worklistmenu::ExportKind::Csv, missing + "/w.csv", missing + "/w.csv"},
        {worklistmenu::ExportKind::Json, missing + "/w.json", missing + "/w.json"},
        {worklistmenu::ExportKind::DicomFiles, missing, missing + "/rsp0001.dcm"},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(worklistmenu::exportTo(*m_window, c.kind, c.path).ok);
        EXPECT_EQ(m_window.status(),
                  wxString("Export failed: Cannot write " + c.file + ": No such file or directory"));
    }
}
