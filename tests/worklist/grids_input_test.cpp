// SPDX-License-Identifier: Apache-2.0
// What the grids show the operator, driven with the real mouse and
// keyboard and read back from the screen: the row the step commands take,
// the read-only MPPS table, the keyboard's row, and earlier results. The
// input and the screen are shared by all test processes, so this suite
// runs alone.
#include "capture.h"
#include "gridstyle.h"
#include "mppsprovider.h"
#include "mppstable.h"
#include "process.h"
#include "steptexts.h"
#include "tempdir.h"
#include "window.h"
#include "worklist.h"

#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/image.h>
#include <wx/statusbr.h>
#include <wx/uiaction.h>

#include <unistd.h>

#include <atk/atk.h>
#include <gdk/gdk.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

using zwltest::MainWindow;

namespace {

bool focusIn(wxWindow* control) {
    const wxWindow* focus = wxWindow::FindFocus();
    return focus != nullptr &&
           (focus == control || control->IsDescendant(const_cast<wxWindow*>(focus)));
}

void waitFor(const std::function<bool()>& done) { zwltest::pumpEventsUntil(done); }

// A real click (with Ctrl held if asked) on a row's label.
void clickRowLabel(wxGrid* grid, int row, bool ctrl = false) {
    wxWindow* labels = grid->GetGridRowLabelWindow();
    // Two clicks in one place soon after each other are a double click:
    // each click goes to the other end of the label.
    static bool left = true;
    left = !left;
    const int x = left ? 4 : grid->GetRowLabelSize() - 5;
    const wxPoint point(x, grid->CellToRect(row, 0).GetTop() + 2);
    wxUIActionSimulator input;
    input.MouseMove(labels->ClientToScreen(point));
    zwltest::pumpEvents();
    const bool wanted = !ctrl || !grid->IsInSelection(row, 0);
    if (ctrl) input.KeyDown(WXK_CONTROL);
    input.MouseClick();
    if (ctrl) input.KeyUp(WXK_CONTROL);
    // A plain click leaves that row alone selected.
    const auto done = [&] {
        return ctrl ? grid->IsInSelection(row, 0) == wanted
                    : grid->GetSelectedRows() == wxArrayInt(1, row);
    };
    waitFor(done);
    ASSERT_TRUE(done()) << row;
}

// A real click in the middle of a control.
void click(wxWindow* control) {
    wxUIActionSimulator input;
    input.MouseMove(control->GetScreenRect().GetPosition() + control->GetSize() / 2);
    zwltest::pumpEvents();
    input.MouseClick();
    zwltest::pumpEvents();
}

// A real key press, then the events it caused.
void press(int key, int modifiers = wxMOD_NONE) {
    wxUIActionSimulator keys;
    keys.Char(key, modifiers);
    zwltest::pumpEvents();
}

// What the display shows of a window's client area, read from the X
// server (the toolkit's screen context hands out an earlier picture).
wxImage onScreen(wxWindow* window) {
    const wxPoint origin = window->ClientToScreen(wxPoint(0, 0));
    const wxSize size = window->GetClientSize();
    GdkPixbuf* shot = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), origin.x,
                                                 origin.y, size.x, size.y);
    wxImage image(size);
    if (shot == nullptr) return image;
    const int channels = gdk_pixbuf_get_n_channels(shot);
    const int stride = gdk_pixbuf_get_rowstride(shot);
    const guchar* pixels = gdk_pixbuf_get_pixels(shot);
    for (int y = 0; y < size.y; ++y)
        for (int x = 0; x < size.x; ++x) {
            const guchar* p = pixels + y * stride + x * channels;
            image.SetRGB(x, y, p[0], p[1], p[2]);
        }
    g_object_unref(shot);
    return image;
}

// Pixels of this colour in a row of a grid (all rows: row -1), as shown.
int pixelsInRow(wxGrid* grid, int row, const wxColour& colour) {
    const wxImage image = onScreen(grid->GetGridWindow());
    wxRect rect(0, 0, image.GetWidth(), image.GetHeight());
    if (row >= 0)
        rect = grid->BlockToDeviceRect(wxGridCellCoords(row, 0),
                                       wxGridCellCoords(row, grid->GetNumberCols() - 1))
                   .Intersect(rect);
    int count = 0;
    for (int y = rect.GetTop(); y <= rect.GetBottom(); ++y)
        for (int x = rect.GetLeft(); x <= rect.GetRight(); ++x)
            if (image.GetRed(x, y) == colour.Red() && image.GetGreen(x, y) == colour.Green() &&
                image.GetBlue(x, y) == colour.Blue())
                ++count;
    return count;
}

// Waits until the screen shows the condition, as paint comes when it
// comes.
bool shown(const std::function<bool()>& condition) {
    return zwltest::pumpEventsUntil(condition);
}

wxString selectedText(MainWindow& window, int mppsRow) {
    return mpps::selectedStepText(
        mpps::stepTexts(window->worklist().record(window->recordOfMppsRow(mppsRow))));
}

// Three entries of one step each, all three steps in the MPPS table.
void showThreeSteps(MainWindow& window) {
    window.query();
    ASSERT_EQ(window->displayedRecords().size(), 3u);
    window.selectRows(window->gridRP(), 0, 2);
    window.selectRows(window->gridSPS(), 0, 2);
    ASSERT_EQ(window->worklist().mppsRows().size(), 3u);
    window->Raise();
    zwltest::pumpEvents();
}

}  // namespace

// Clicks and Ctrl+clicks on the MPPS rows: the status bar names exactly
// the row that a command takes, a row taken out of the selection again
// included; with two rows selected Start, Complete and Abort say so and
// send nothing; with one they act on it.
TEST(CommandRow, StatusNamesTheRowTheCommandsTakeAndSeveralAreRefused) {
    const zwltest::FreshMppsTable freshTable;
    zwltest::MppsProvider provider;
    MainWindow window;
    window.useMppsPeer(provider.aeTitle(), provider.port());
    const auto peer = zwltest::serve(window, {"--generate", "3"});
    showThreeSteps(window);
    wxGrid* mpps = window->gridMPPS();
    const auto idle = [&] { return !window->commandRunning(); };
    EXPECT_TRUE(mpps->GetSelectedRows().IsEmpty());

    // A, then B added and taken out again: A is meant, and named.
    clickRowLabel(mpps, 0);
    EXPECT_EQ(window.status(), selectedText(window, 0));
    clickRowLabel(mpps, 1, true);
    EXPECT_EQ(window.status(),
              "2 rows of the MPPS table are selected: select only the one to act on");
    clickRowLabel(mpps, 1, true);
    EXPECT_EQ(window.status(), selectedText(window, 0));

    // Two rows: Start refuses and sends nothing.
    clickRowLabel(mpps, 2, true);
    waitFor([&] { return window->FindWindow(ID_START)->IsEnabled(); });
    click(window->FindWindow(ID_START));
    waitFor(idle);
    EXPECT_EQ(window.status(), "Start refused: 2 rows of the MPPS table are selected; select "
                               "only the one to act on");
    EXPECT_TRUE(provider.messages().empty()) << provider.log();

    // One row each: Start goes out for that row's step.
    for (int row : {0, 2}) {
        clickRowLabel(mpps, row);
        EXPECT_EQ(window.status(), selectedText(window, row));
        waitFor([&] { return window->FindWindow(ID_START)->IsEnabled(); });
        click(window->FindWindow(ID_START));
        waitFor([&] { return idle() && mpps->GetCellValue(row, 2) == "in progress"; });
    }
    const auto created = provider.messages();
    ASSERT_EQ(created.size(), 2u) << provider.log();
    EXPECT_NE(created[0].dataset.find("[PID1]"), std::string::npos) << created[0].dataset;
    EXPECT_NE(created[1].dataset.find("[PID3]"), std::string::npos) << created[1].dataset;

    // Both started rows: Complete and Abort refuse and send nothing.
    clickRowLabel(mpps, 0, true);
    for (const auto& [id, name] : {std::pair<int, const char*>{ID_COMPLETE, "Complete"},
                                   std::pair<int, const char*>{ID_ABORT, "Abort"}}) {
        SCOPED_TRACE(name);
        waitFor([&] { return window->FindWindow(id)->IsEnabled(); });
        click(window->FindWindow(id));
        waitFor(idle);
        EXPECT_EQ(window.status(), wxString(name) + " refused: 2 rows of the MPPS table are "
                                                    "selected; select only the one to act on");
        EXPECT_EQ(provider.messages().size(), 2u) << provider.log();
    }

    // Row 2 taken out: Complete ends row 0's instance, and only that.
    clickRowLabel(mpps, 2, true);
    EXPECT_EQ(window.status(), selectedText(window, 0));
    click(window->FindWindow(ID_COMPLETE));
    waitFor([&] { return idle() && provider.messages().size() == 3; });
    const auto messages = provider.messages();
    ASSERT_EQ(messages.size(), 3u) << provider.log();
    EXPECT_EQ(messages[2].type, "N-SET-RQ");
    EXPECT_EQ(messages[2].field("RequestedSOPInstanceUID"),
              std::string(mpps->GetCellValue(0, 1).utf8_str()));
    EXPECT_EQ(mpps->GetCellValue(2, 2), "in progress");

    // Nothing selected: no "Selected:" is left standing.
    clickRowLabel(mpps, 1);
    EXPECT_EQ(window.status(), selectedText(window, 1));
    clickRowLabel(mpps, 1, true);
    EXPECT_EQ(window.status(), "No step selected in the MPPS table");
}

// Two steps chosen in the step grid and no MPPS row: the status bar names
// no step.
TEST(CommandRow, NoStepIsNamedWhenSeveralStepsAreShown) {
    MainWindow window;
    const auto peer = zwltest::serve(window, {"--generate", "3"});
    window.query();
    window.selectRows(window->gridRP(), 0, 2);
    window.selectRows(window->gridSPS(), 0, 0);
    EXPECT_EQ(window.status(), selectedText(window, 0));
    window.selectRows(window->gridSPS(), 0, 1);
    EXPECT_TRUE(window->gridMPPS()->GetSelectedRows().IsEmpty());
    EXPECT_EQ(window.status(), "No step selected in the MPPS table");
}

// Double clicks, typing, F2, Enter and a held key in the MPPS table open
// no cell editor and change no cell, before and after a Complete.
TEST(ReadOnlyMpps, NoEditorOpensByKeysOrDoubleClick) {
    const zwltest::FreshMppsTable freshTable;
    zwltest::MppsProvider provider;
    MainWindow window;
    window.useMppsPeer(provider.aeTitle(), provider.port());
    const auto peer = zwltest::serve(window, {"--generate", "3"});
    showThreeSteps(window);
    wxGrid* mpps = window->gridMPPS();
    const auto tryToEdit = [&] {
        const auto before = zwltest::gridTexts(mpps);
        for (int col = 0; col < mpps->GetNumberCols(); ++col) {
            SCOPED_TRACE(col);
            wxUIActionSimulator input;
            input.MouseMove(mpps->GetGridWindow()->ClientToScreen(
                mpps->CellToRect(0, col).GetPosition() + wxPoint(4, 4)));
            zwltest::pumpEvents();
            input.MouseDblClick();
            zwltest::pumpEvents();
            EXPECT_FALSE(mpps->IsCellEditControlShown());
            for (const int key : {int{'x'}, int{WXK_F2}, int{WXK_RETURN}, int{'7'}}) {
                press(key);
                EXPECT_FALSE(mpps->IsCellEditControlShown()) << key;
            }
            // Held down: the display repeats it.
            input.KeyDown('z');
            for (int pass = 0; pass < 20; ++pass) zwltest::pumpEvents();
            input.KeyUp('z');
            zwltest::pumpEvents();
            EXPECT_FALSE(mpps->IsCellEditControlShown());
        }
        EXPECT_EQ(zwltest::gridTexts(mpps), before);
    };
    tryToEdit();
    clickRowLabel(mpps, 0);
    window.press(ID_START);
    window.press(ID_COMPLETE);
    ASSERT_EQ(mpps->GetCellValue(0, 2), "completed");
    tryToEdit();
    EXPECT_EQ(provider.messages().size(), 2u);
}

// After a query with results the focus is in the worklist and its first
// row is outlined on the screen; no other grid shows a cursor. The first
// Down chooses that first row, the next one the second. Tab takes the
// outline along to the step grid.
TEST(KeyboardRow, TheFocusedGridShowsItsRowAndTheFirstDownSkipsNothing) {
    MainWindow window;
    const auto peer = zwltest::serve(window, {"--generate", "3"});
    window->Raise();
    window->textPatientName()->SetFocus();
    zwltest::pumpEvents();
    wxGrid* rp = window->gridRP();
    wxGrid* sps = window->gridSPS();
    wxGrid* mpps = window->gridMPPS();
    press(WXK_RETURN);
    waitFor([&] { return !window->commandRunning() && window->displayedRecords().size() == 3; });
    ASSERT_EQ(window->displayedRecords().size(), 3u);
    waitFor([&] { return focusIn(rp); });
    ASSERT_TRUE(focusIn(rp));
    EXPECT_EQ(rp->GetGridCursorRow(), 0);
    const wxColour outline = keyboardRowColour();
    EXPECT_TRUE(shown([&] { return pixelsInRow(rp, 0, outline) > 0; }));
    EXPECT_EQ(pixelsInRow(rp, 1, outline), 0);
    EXPECT_EQ(pixelsInRow(sps, -1, outline), 0);
    EXPECT_EQ(pixelsInRow(mpps, -1, outline), 0);
    EXPECT_TRUE(rp->GetSelectedRows().IsEmpty());

    press(WXK_DOWN);
    EXPECT_EQ(rp->GetSelectedRows(), wxArrayInt(1, 0));
    EXPECT_EQ(window->recordOfStepRow(0), window->recordOfWorklistRow(0));
    press(WXK_DOWN);
    EXPECT_EQ(rp->GetSelectedRows(), wxArrayInt(1, 1));
    EXPECT_TRUE(shown([&] {
        return pixelsInRow(rp, 1, outline) > 0 && pixelsInRow(rp, 0, outline) == 0;
    }));

    // Into the steps: the outline moves along.
    press(WXK_TAB);
    waitFor([&] { return focusIn(sps); });
    ASSERT_TRUE(focusIn(sps));
    EXPECT_TRUE(shown([&] {
        return pixelsInRow(sps, sps->GetGridCursorRow(), outline) > 0 &&
               pixelsInRow(rp, -1, outline) == 0;
    }));
}

// A query that fails leaves the earlier rows marked as earlier, with their
// time, on the screen and in the status bar, until a query succeeds;
// rows that a new list emptied are never shown selected.
TEST(EarlierResults, AFailedQueryMarksTheRowsUntilOneSucceeds) {
    MainWindow window;
    auto peer = zwltest::serve(window, {"--generate", "3"});
    window.query();
    window.selectRows(window->gridRP(), 0, 2);
    window.selectRows(window->gridSPS(), 0, 2);
    wxGrid* rp = window->gridRP();
    wxGrid* sps = window->gridSPS();
    window->Raise();
    peer->stop();
    {
        zwltest::StreamCapture quiet;
        window.query();
    }
    ASSERT_NE(window.status().Find("Query failed"), wxNOT_FOUND) << window.status();
    ASSERT_EQ(window->displayedRecords().size(), 3u);
    wxStatusBar* bar = window->GetStatusBar();
    // The earlier-results note comes first after the outcome (the names
    // notice, when shown, after it).
    ASSERT_GE(bar->GetFieldsCount(), 2);
    EXPECT_TRUE(bar->GetStatusText(1).StartsWith("Earlier results, of ")) << bar->GetStatusText(1);
    EXPECT_NE(bar->GetStatusText(1).Find(":"), wxNOT_FOUND);
    EXPECT_TRUE(showsEarlierResults(*rp));
    window.selectRows(rp, 0, 0);
    EXPECT_TRUE(shown([&] { return pixelsInRow(rp, 1, earlierResultsBackground()) > 0; }));
    EXPECT_EQ(pixelsInRow(rp, 0, earlierResultsBackground()), 0);  // selected

    // A query that answers, with one entry: current again, and the emptied
    // step rows show no selection.
    zwltest::ScriptedPeer one;
    ASSERT_TRUE(one.start({"--generate", "1"}));
    window.useWorklistPeer(one.port());
    window.selectRows(sps, 0, 0);
    window.query();
    EXPECT_EQ(window->displayedRecords().size(), 1u);
    for (int field = 1; field < bar->GetFieldsCount(); ++field)
        EXPECT_FALSE(bar->GetStatusText(field).StartsWith("Earlier results")) << field;
    EXPECT_FALSE(showsEarlierResults(*rp));
    EXPECT_TRUE(sps->GetSelectedRows().IsEmpty());
    EXPECT_TRUE(shown([&] { return pixelsInRow(rp, -1, earlierResultsBackground()) == 0; }));
    EXPECT_TRUE(shown([&] { return pixelsInRow(sps, -1, selectionBackground()) == 0; }));
    // Empty rows selected all the same are not drawn so.
    window.selectRows(sps, 0, 2);
    ASSERT_FALSE(sps->GetSelectedRows().IsEmpty());
    EXPECT_TRUE(shown([&] { return pixelsInRow(sps, -1, selectionBackground()) == 0; }));
}

// What the accessibility layer hands a screen reader: each grid a named
// table with its header texts, the texts of its filled rows and the
// selected rows; the status bar a status bar whose name is the status
// text, renamed with every outcome.
TEST(Accessible, GridsAreTablesAndTheStatusBarIsNamed) {
    MainWindow window;
    const auto peer = zwltest::serve(window, {"--generate", "3"});
    window.query();
    window.selectRows(window->gridRP(), 1, 1);
    struct Case {
        wxGrid* grid;
        const char* name;
        int rows;
        std::vector<std::string> headers;
        std::vector<std::string> firstRow;
    };
    const Case cases[] = {
        {window->gridRP(), "Worklist", 3,
         {"Patient Name", "Patient ID", "Accession Number", "Requested Procedure Description",
          "RP ID"},
         {"Patient, 1", "PID1", "ACC1", "Head scan", "RP1"}},
        {window->gridSPS(), "Scheduled procedure steps", 1,
         {"RP ID", "Modality", "Scheduled Station AET", "Date", "Time",
          "Scheduled Procedure Step Description", "SPS ID"},
         {"RP2", "CT", "DUZAZURORU", "20260101", "080000", "CT head", "SPS2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AtkObject* table =
            gtk_widget_get_accessible(static_cast<GtkWidget*>(c.grid->GetGridWindow()->GetHandle()));
        ASSERT_TRUE(ATK_IS_TABLE(table));
        EXPECT_EQ(atk_object_get_role(table), ATK_ROLE_TABLE);
        EXPECT_STREQ(atk_object_get_name(table), c.name);
        ASSERT_EQ(atk_table_get_n_rows(ATK_TABLE(table)), c.rows);
        ASSERT_EQ(atk_table_get_n_columns(ATK_TABLE(table)), static_cast<int>(c.headers.size()));
        for (size_t col = 0; col < c.headers.size(); ++col) {
            EXPECT_EQ(atk_table_get_column_description(ATK_TABLE(table), static_cast<int>(col)),
                      c.headers[col]);
            AtkObject* cell = atk_table_ref_at(ATK_TABLE(table), 0, static_cast<int>(col));
            ASSERT_NE(cell, nullptr);
            EXPECT_EQ(atk_object_get_role(cell), ATK_ROLE_TABLE_CELL);
            EXPECT_EQ(std::string(atk_object_get_name(cell)), c.firstRow[col]);
            EXPECT_EQ(atk_object_get_parent(cell), table);
            g_object_unref(cell);
        }
    }
    AtkObject* worklist = gtk_widget_get_accessible(
        static_cast<GtkWidget*>(window->gridRP()->GetGridWindow()->GetHandle()));
    gint* rows = nullptr;
    ASSERT_EQ(atk_table_get_selected_rows(ATK_TABLE(worklist), &rows), 1);
    EXPECT_EQ(rows[0], 1);
    g_free(rows);
    EXPECT_TRUE(atk_table_is_row_selected(ATK_TABLE(worklist), 1));
    EXPECT_FALSE(atk_table_is_row_selected(ATK_TABLE(worklist), 0));

    AtkObject* status =
        gtk_widget_get_accessible(static_cast<GtkWidget*>(window->GetStatusBar()->GetHandle()));
    EXPECT_EQ(atk_object_get_role(status), ATK_ROLE_STATUSBAR);
    std::vector<std::string> names;
    const gulong handler = g_signal_connect(
        status, "property-change::accessible-name",
        G_CALLBACK(+[](AtkObject* object, gpointer, gpointer data) {
            static_cast<std::vector<std::string>*>(data)->push_back(atk_object_get_name(object));
        }),
        &names);
    window.query();
    g_signal_handler_disconnect(status, handler);
    // The outcome first; standing notes (names not set) follow it.
    const std::string outcome = "Query: 3 worklist entries received";
    EXPECT_EQ(std::string(atk_object_get_name(status)).rfind(outcome, 0), 0u)
        << atk_object_get_name(status);
    EXPECT_FALSE(names.empty());
    if (!names.empty()) EXPECT_EQ(names.back().rfind(outcome, 0), 0u) << names.back();
}

// A screen reader's view over AT-SPI, from another process: the worklist
// and step tables with their headers, cells and selection, and the status
// text. Needs a session bus (ctest runs it under dbus-run-session).
TEST(AtSpi, AScreenReaderReadsTheWorklistAndTheStatus) {
    if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr)
        GTEST_SKIP() << "no session bus: run under dbus-run-session";
    MainWindow window;
    const auto peer = zwltest::serve(window, {"--generate", "2"});
    window.query();
    window.selectRows(window->gridRP(), 1, 1);
    window.selectRows(window->gridSPS(), 0, 0);
    const zwltest::TempDir dir;
    const std::string output = dir.file("read");
    zwltest::Process reader({"/usr/bin/python3", ZWL_ATSPI_READER, std::to_string(getpid())},
                            output);
    // The reader asks; the window answers while the events run.
    zwltest::waitUntil(
        [&] {
            zwltest::pumpEvents();
            return !reader.running();
        },
        60000);
    const std::string read = zwltest::readFile(output);
    for (const char* line : {
             "table Worklist: 2 rows, 5 columns\n",
             "headers: Patient Name | Patient ID | Accession Number | Requested Procedure "
             "Description | RP ID\n",
             "row 0: Patient, 1 | PID1 | ACC1 | Head scan | RP1\n",
             "row 1: Patient, 2 | PID2 | ACC2 | Head scan | RP2\n",
             "selected: 1\n",
             "table Scheduled procedure steps: 1 rows, 7 columns\n",
             "row 0: RP2 | CT | DUZAZURORU | 20260101 | 080000 | CT head | SPS2\n",
             "table Performed procedure steps: 1 rows, 3 columns\n",
             "headers: SPS ID | SOP Instance UID | State\n",
             "row 0: SPS2 |  | \n",
         })
        EXPECT_NE(read.find(line), std::string::npos) << line << "in:\n" << read;
    EXPECT_NE(read.find("status: Selected: Patient, 2, ID PID2"), std::string::npos) << read;
}
