// SPDX-License-Identifier: Apache-2.0
// The main window as the operator first sees it.
#include "AppDelegate.h"
#include "DefaultsController.h"
#include "gui.h"
#include "process.h"

#include "placement.h"
#include "settings.h"

#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/combobox.h>
#include <wx/menu.h>
#include <wx/stockitem.h>
#include <wx/statusbr.h>

#include <functional>
#include <vector>

#ifdef __WXGTK__
#include <gtk/gtk.h>
#endif

namespace {

// The real controller, with the layout's members within the test's reach.
class Window : public AppDelegate {
public:
    Window() : AppDelegate(nullptr) {}
    using AppDelegateBase::m_buttonAbort;
    using AppDelegateBase::m_buttonComplete;
    using AppDelegateBase::m_buttonMppsEcho;
    using AppDelegateBase::m_buttonNCreate;
    using AppDelegateBase::m_buttonQuery;
    using AppDelegateBase::m_buttonWlEcho;
    using AppDelegateBase::m_labelExactDate;
    using AppDelegateBase::m_labelFromDate;
    using AppDelegateBase::m_labelModality;
    using AppDelegateBase::m_labelMpps;
    using AppDelegateBase::m_labelMppsAet;
    using AppDelegateBase::m_labelMppsHost;
    using AppDelegateBase::m_labelMppsPort;
    using AppDelegateBase::m_labelScuAet;
    using AppDelegateBase::m_labelStation;
    using AppDelegateBase::m_labelToDate;
    using AppDelegateBase::m_labelWlAet;
    using AppDelegateBase::m_labelWlHost;
    using AppDelegateBase::m_labelWlPort;
    using AppDelegateBase::m_menubar;
};

class MainWindow : public testing::Test {
protected:
    void SetUp() override {
        window = new Window();
        window->Show();
        zwltest::pumpEvents();
    }
    void TearDown() override { zwltest::closeWindow(window); }
    Window* window = nullptr;
};

std::vector<wxString> columnLabels(wxGrid* grid) {
    std::vector<wxString> labels;
    for (int c = 0; c < grid->GetNumberCols(); ++c) labels.push_back(grid->GetColLabelValue(c));
    return labels;
}

}  // namespace

TEST(Identifiers, AreTheToolkitsStandardOnesWhereTheyExist) {
    EXPECT_EQ(wxID_EXIT, 5006);
    EXPECT_EQ(wxID_ABOUT, 5014);
    EXPECT_EQ(wxID_HELP, 5009);
    EXPECT_EQ(wxID_PREFERENCES, 5022);
    EXPECT_EQ(wxID_CANCEL, 5101);
    EXPECT_EQ(wxID_CLOSE, 5001);
    EXPECT_EQ(wxID_OK, 5100);
}

TEST_F(MainWindow, TitleLabelsDefaultsAndTooltips) {
    EXPECT_EQ(window->GetTitle(), "zenti-wl-scu");
    struct Label {
        wxWindow* control;
        const char* text;
    };
    const Label labels[] = {
        {window->m_labelStation, "Scheduled Station"},
        {window->m_labelModality, "Modality"},
        {window->m_labelExactDate, "Exact date"},
        {window->m_labelFromDate, "From date"},
        {window->m_labelToDate, "To date"},
        {window->m_labelWlAet, "AET"},
        {window->m_labelWlHost, "host"},
        {window->m_labelWlPort, "port"},
        {window->m_labelMppsAet, "AET"},
        {window->m_labelMppsHost, "host"},
        {window->m_labelMppsPort, "port"},
        {window->m_labelScuAet, "AET"},
        {window->m_labelMpps, "Modality Performed Procedure Step (on selected SPS)"},
    };
    for (const Label& l : labels) EXPECT_EQ(l.control->GetLabel(), l.text);

    struct Field {
        wxTextCtrl* control;
        const char* value;
    };
    const Field fields[] = {
        {window->textStation(), ""},        {window->textModality(), ""},
        {window->textWlAet(), "OFFIS"},     {window->textWlHost(), "localhost"},
        {window->textWlPort(), "11114"},    {window->textMppsAet(), "DCM4CHE"},
        {window->textMppsHost(), "localhost"}, {window->textMppsPort(), "11116"},
        {window->textScuAet(), "DUZAZURORU"},
    };
    for (const Field& f : fields) EXPECT_EQ(f.control->GetValue(), f.value);

    // Each button's label keeps its text and gains an access key (Alt and
    // the letter after the marker).
    struct Button {
        wxButton* control;
        int id;
        const char* label;
        const char* marked;
        const char* tip;
    };
    const Button buttons[] = {
        {window->m_buttonQuery, 1000, "Query", "&Query", "C-FIND"},
        {window->m_buttonWlEcho, 1001, "Verify", "&Verify", "C-ECHO"},
        {window->m_buttonMppsEcho, 1001, "Verify", "&Verify", "C-ECHO"},
        {window->m_buttonNCreate, 1004, "Start", "&Start", "N-CREATE"},
        {window->m_buttonComplete, 1006, "Complete", "&Complete", "N-SET"},
        {window->m_buttonAbort, 5115, "Abort", "&Abort", "N-SET"},
    };
    for (const Button& b : buttons) {
        EXPECT_EQ(b.control->GetId(), b.id) << b.label;
        EXPECT_EQ(b.control->GetLabelText(), b.label);
        EXPECT_EQ(b.control->GetLabel(), b.marked);
        EXPECT_EQ(b.control->GetToolTipText(), b.tip);
    }

    wxNotebook* notebook = window->notebook();
    ASSERT_EQ(notebook->GetPageCount(), 3u);
    EXPECT_EQ(notebook->GetPageText(0), "WL SCP");
    EXPECT_EQ(notebook->GetPageText(1), "MPPS SCP");
    EXPECT_EQ(notebook->GetPageText(2), "SCU");
    EXPECT_EQ(notebook->GetSelection(), 0);
    ASSERT_NE(window->GetStatusBar(), nullptr);
    // The outcome of commands, and, while the MPPS names are not set (as
    // on a first start), a field that says so.
    EXPECT_EQ(window->GetStatusBar()->GetFieldsCount(), 2);
    EXPECT_EQ(window->GetStatusBar()->GetStatusText(1), "MPPS names not set: Help > Preferences");
}

// A field whose text shows selected looks as if the next key would
// overwrite it: at start-up none does, the parts of the pickers included.
TEST_F(MainWindow, NoFieldShowsASelectionAtStartUp) {
    std::vector<wxTextCtrl*> fields;
    const std::function<void(wxWindow*)> collect = [&](wxWindow* parent) {
        for (wxWindow* child : parent->GetChildren()) {
            if (auto* field = dynamic_cast<wxTextCtrl*>(child)) fields.push_back(field);
            collect(child);
        }
    };
    collect(window);
    // The filters, the peer pages, the time picker's own field at least.
    EXPECT_GE(fields.size(), 15u);
    for (wxTextCtrl* field : fields)
        EXPECT_EQ(field->GetStringSelection(), wxString())
            << field->GetParent()->GetName() << ": " << field->GetValue();
}

TEST_F(MainWindow, GridsHaveTheirShapeLabelsEditingAndSelection) {
    struct GridCase {
        wxGrid* grid;
        int id, rows;
        std::vector<wxString> labels;
        bool editable;
        wxGrid::wxGridSelectionModes mode;
        wxColour selectedText;
    };
    const wxColour cyan(0, 255, 255), yellow(255, 255, 0);
    const GridCase cases[] = {
        {window->gridRP(), 1002, 10,
         {"Patient Name", "Patient ID", "Accession Number", "Requested Procedure Description",
          "RP ID"},
         false, wxGrid::wxGridSelectRows, cyan},
        {window->gridSPS(), 1003, 4,
         {"RP ID", "Modality", "Scheduled Station AET", "Date", "Time",
          "Scheduled Procedure Step Description", "SPS ID"},
         false, wxGrid::wxGridSelectRows, cyan},
        {window->gridMPPS(), 1005, 5, {"SPS ID", "SOP Instance UID", "State"}, false,
         wxGrid::wxGridSelectCells, yellow},
    };
    for (const GridCase& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(c.grid->GetId(), c.id);
        EXPECT_EQ(c.grid->GetNumberRows(), c.rows);
        EXPECT_EQ(columnLabels(c.grid), c.labels);
        EXPECT_EQ(c.grid->IsEditable(), c.editable);
        EXPECT_EQ(c.grid->GetSelectionMode(), c.mode);
        EXPECT_EQ(c.grid->GetSelectionForeground(), c.selectedText);
        // Lower than a toolkit default row, so that the window fits small
        // screens; the rows themselves are the text height and 2.
        EXPECT_EQ(c.grid->GetColLabelSize(), 21);
        EXPECT_EQ(c.grid->GetDefaultRowSize(), c.grid->GetCharHeight() + 2);
        EXPECT_EQ(c.grid->GetRowLabelSize(), 30);
        EXPECT_TRUE(c.grid->GridLinesEnabled());
        EXPECT_FALSE(c.grid->CanDragGridSize());
        EXPECT_FALSE(c.grid->CanDragColMove());
        EXPECT_TRUE(c.grid->CanDragColSize(0));
        EXPECT_TRUE(c.grid->CanDragRowSize(0));
    }
    EXPECT_EQ(window->gridMPPS()->GetColSize(2), 120);
}

// The worklist grid's last column takes what the others leave: row labels
// and columns together are one pixel narrower than the client area of the
// frame as it was constructed.
TEST_F(MainWindow, WorklistGridFillsTheConstructedWidth) {
    wxFrame plain(nullptr, wxID_ANY, "", wxDefaultPosition, wxSize(819, 725),
                  wxDEFAULT_FRAME_STYLE | wxTAB_TRAVERSAL);
    const int clientWidth = plain.GetClientSize().GetWidth();
    wxGrid* grid = window->gridRP();
    int total = grid->GetRowLabelSize();
    for (int c = 0; c < grid->GetNumberCols(); ++c) total += grid->GetColSize(c);
    EXPECT_EQ(total, clientWidth - 1);
}

// The MPPS rows show what the journal holds; nothing typed there could
// reach a command, so no cell offers to change it.
TEST_F(MainWindow, StateCellsStartEmptyAndOpenNoEditor) {
    wxGrid* grid = window->gridMPPS();
    for (int row = 0; row < grid->GetNumberRows(); ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(grid->GetCellValue(row, 2), "");
        grid->SetGridCursor(row, 2);
        grid->EnableCellEditControl();
        zwltest::pumpEvents();
        EXPECT_FALSE(grid->IsCellEditControlShown());
        EXPECT_TRUE(grid->IsReadOnly(row, 2) || !grid->IsEditable());
    }
}

TEST_F(MainWindow, MenusComeInOrderWithTheirIdentifiers) {
    wxMenuBar* bar = window->m_menubar;
    // The Worklist menu's items are checked with its commands (tests/entries).
    ASSERT_EQ(bar->GetMenuCount(), 3u);
    EXPECT_EQ(bar->GetMenuLabel(0), "&File");
    EXPECT_EQ(bar->GetMenuLabel(1), "&Worklist");
    EXPECT_EQ(bar->GetMenuLabel(2), "&Help");

    const wxMenuItemList& file = bar->GetMenu(0)->GetMenuItems();
    ASSERT_EQ(file.size(), 2u);
    EXPECT_EQ(file[0]->GetId(), AppDelegate::ID_RECENT_MESSAGES);
    EXPECT_EQ(file[0]->GetItemLabel(), "Recent &Messages...\tCtrl+M");
    EXPECT_EQ(file[1]->GetId(), 5006);
    EXPECT_EQ(file[1]->GetItemLabel(), "&Quit");

    struct Item {
        int id;
        const char* label;
    };
    const Item help[] = {
        {5014, "About...\tF1"}, {5009, "zenti-wx-scu Help"}, {1007, "Visit Homepage"},
        {5022, "Preferences..."}, {6000, "Check for updates"},
    };
    const wxMenuItemList& items = bar->GetMenu(2)->GetMenuItems();
    ASSERT_EQ(items.size(), std::size(help));
    for (size_t i = 0; i < std::size(help); ++i) {
        EXPECT_EQ(items[i]->GetId(), help[i].id);
        EXPECT_EQ(items[i]->GetItemLabel(), help[i].label);
        EXPECT_EQ(items[i]->GetKind(), wxITEM_NORMAL);
        // Items with a standard identifier get the toolkit's stock help.
        if (!wxIsStockID(help[i].id)) EXPECT_EQ(items[i]->GetHelp(), "");
    }
    wxAcceleratorEntry* f1 = items[0]->GetAccel();
    ASSERT_NE(f1, nullptr);
    EXPECT_EQ(f1->GetKeyCode(), WXK_F1);
    delete f1;
#ifdef __WXGTK__
    // What the menu shows beside each item: F1 beside About only, not also
    // beside Help (GTK's stock accelerator for a help item).
    for (size_t i = 0; i < std::size(help); ++i) {
        GList* accelerators = gtk_widget_list_accel_closures(items[i]->GetMenuItem());
        EXPECT_EQ(g_list_length(accelerators), i == 0 ? 1u : 0u) << help[i].label;
        g_list_free(accelerators);
    }
#endif
}

TEST_F(MainWindow, QuitClosesTheWindowByForce) {
    window->Bind(wxEVT_CLOSE_WINDOW, [](wxCloseEvent& event) {
        EXPECT_FALSE(event.CanVeto());
        event.Skip();
    });
    wxCommandEvent quit(wxEVT_MENU, wxID_EXIT);
    window->GetEventHandler()->ProcessEvent(quit);
    EXPECT_TRUE(wxTheApp->IsScheduledForDestruction(window));
    zwltest::pumpEvents();
    window = new Window();  // TearDown closes a window
}

TEST_F(MainWindow, ClosingFlushesTheSettingsStore) {
    // Start-up creates the store's directory in a normal run (so does the
    // harness).
    const std::string dir = zwltest::testHome() + "/.zenti-wl-scu";
    if (!wxDirExists(dir)) wxMkdir(dir, 0777);
    DefaultsController::Instance()->setString("Somebody", "OperatorsName");
    zwltest::closeWindow(window);
    window = new Window();
    EXPECT_EQ(zwltest::readFile(dir + "/zenti-wl.conf"), "OperatorsName=Somebody\n");
}

// The place and size the operator leaves the window in are where the next
// window opens; one that was not moved stores nothing, and a place on no
// screen any more is not taken over.
TEST_F(MainWindow, ThePlaceTheOperatorLeftIsWhereTheNextWindowOpens) {
    const std::string dir = zwltest::testHome() + "/.zenti-wl-scu";
    if (!wxDirExists(dir)) wxMkdir(dir, 0777);
    // As the close box and Quit close it.
    const auto closeAsTheOperator = [](Window* closing) {
        closing->Close(true);
        zwltest::pumpEvents();
        wxTheApp->ProcessIdle();
    };
    const wxSize minimum = window->GetMinSize();
    closeAsTheOperator(window);
    EXPECT_FALSE(settings::isStored(settings::windowGeometry));

    const wxRect left(20, 30, minimum.GetWidth() + 10, minimum.GetHeight() + 20);
    window = new Window();
    window->Show();
    zwltest::pumpEvents();
    window->SetSize(left);
    zwltest::pumpEvents();
    closeAsTheOperator(window);
    EXPECT_EQ(settings::read(settings::windowGeometry), geometryText(left));
    window = new Window();
    EXPECT_EQ(window->GetRect(), left);
    zwltest::closeWindow(window);

    settings::write(settings::windowGeometry, wxT("-5000 -5000 900 700"));
    window = new Window();
    EXPECT_NE(window->GetPosition(), wxPoint(-5000, -5000));
    EXPECT_GE(window->GetPosition().x, 0);
    EXPECT_GE(window->GetPosition().y, 0);
    DefaultsController::Instance()->DeleteGroup(wxT("/Window"));
}
