// SPDX-License-Identifier: Apache-2.0
// The drill-down from requested procedures to steps to the MPPS rows, the
// right click and the lookup by SPS ID, against the project's peers.
#include "capture.h"
#include "gridtable.h"
#include "mppsprovider.h"
#include "mppstable.h"
#include "tempdir.h"
#include "window.h"
#include "worklist.h"

#include "wlscu.h"

#include <gtest/gtest.h>

#include <wx/app.h>

#include <algorithm>

using zwltest::MainWindow;
using zwltest::rowIsBlank;
using zwltest::rowTexts;
using zwltest::ScheduledStep;
using zwltest::serve;
using zwltest::StreamCapture;
using zwltest::WorklistEntry;

namespace {

// Response files for the scripted peer, sent in this order.
class Responses {
public:
    void add(const WorklistEntry& entry) {
        const std::string path = m_dir.file("r" + std::to_string(++m_count) + ".dcm");
        zwltest::writeWorklistFile(entry, path);
        m_options.push_back("--response");
        m_options.push_back(path);
    }
    const std::vector<std::string>& options() const { return m_options; }

private:
    zwltest::TempDir m_dir;
    int m_count = 0;
    std::vector<std::string> m_options;
};

WorklistEntry entry(const std::string& n) {
    WorklistEntry e;
    e.patientName = "P" + n;
    e.requestedProcedureId = "RP" + n;
    e.steps[0].id = "SPS" + n;
    return e;
}

std::vector<wxString> stepRow(const wxString& rpId, const wxString& spsId) {
    return {rpId, wxT("CT"), wxT("DUZAZURORU"), wxT("20260101"), wxT("080000"), wxT("CT head"),
            spsId};
}

bool allBlank(wxGrid* grid) {
    for (int row = 0; row < grid->GetNumberRows(); ++row)
        if (!rowIsBlank(grid, row)) return false;
    return true;
}

}  // namespace

// Every selected record shows its step, top to bottom: one without a
// patient name too, and one without steps with only its RP ID; rows beyond
// the records (one trace each) show nothing.
TEST(Selection, ProcedureBlockShowsTheStepOfEveryRecord) {
    Responses responses;
    for (int i = 0; i < 5; ++i) {
        WorklistEntry e = entry(std::to_string(i));
        if (i == 3) e.patientName.clear();
        if (i == 4) e.withSequence = false;
        responses.add(e);
    }
    MainWindow window;
    const auto peer = serve(window, responses.options());
    window.query();
    ASSERT_EQ(window->displayedRecords().size(), 5u);

    {
        StreamCapture cap;
        window.selectRows(window->gridRP(), 2, 4);
        EXPECT_EQ(cap.log(), "");
    }
    wxGrid* sps = window->gridSPS();
    EXPECT_EQ(rowTexts(sps, 0), stepRow(wxT("RP2"), wxT("SPS2")));
    EXPECT_EQ(rowTexts(sps, 1), stepRow(wxT("RP3"), wxT("SPS3")));
    EXPECT_EQ(rowTexts(sps, 2), (std::vector<wxString>{wxT("RP4"), "", "", "", "", "", ""}));
    for (int row = 3; row < sps->GetNumberRows(); ++row) EXPECT_TRUE(rowIsBlank(sps, row));

    window.selectRows(sps, 0, 0);
    ASSERT_EQ(window->gridMPPS()->GetCellValue(0, 0), wxT("SPS2"));
    StreamCapture cap;
    window.selectRows(window->gridRP(), 6, 8);
    EXPECT_EQ(cap.log(), ", empty column 0, empty column 0, empty column 0");
    EXPECT_TRUE(allBlank(sps));
    EXPECT_TRUE(allBlank(window->gridMPPS()));
}

// A failed query leaves the grids and the records behind them as they
// were: the rows still lead to the records they show, whatever arrived
// before the failure.
TEST(Selection, AfterAFailedQueryTheRowsStillLeadToTheirRecords) {
    MainWindow window;
    auto peer = serve(window, {"--generate", "2"});
    window.query();
    peer->stop();
    window.query();
    // The window keeps its records itself: the client's process-wide list
    // is no channel of the program's.
    ASSERT_TRUE(WLSCU::queryResults.empty());
    ASSERT_EQ(window->displayedRecords().size(), 2u);

    StreamCapture cap;
    window.selectRows(window->gridRP(), 0, 1);
    EXPECT_EQ(rowTexts(window->gridSPS(), 1), stepRow(wxT("RP2"), wxT("SPS2")));
    window.selectRows(window->gridSPS(), 1, 1);
    EXPECT_EQ(window->gridMPPS()->GetCellValue(0, 0), wxT("SPS2"));
    EXPECT_EQ(window->recordOfMppsRow(0), 1);
    EXPECT_EQ(cap.log(), "");
}

// The MPPS grid has five rows: the rest of a longer block is dropped; the
// step selection stays, marking the steps the MPPS rows stand for.
TEST(Selection, SevenStepsGiveFiveMppsRowsAndKeepTheStepSelection) {
    MainWindow window;
    const auto peer = serve(window, {"--generate", "7"});
    window.query();
    window.selectRows(window->gridRP(), 0, 6);
    ASSERT_EQ(window->gridSPS()->GetCellValue(6, 6), wxT("SPS7"));
    window.selectRows(window->gridSPS(), 0, 6);

    wxGrid* mpps = window->gridMPPS();
    ASSERT_EQ(mpps->GetNumberRows(), 5);
    for (int row = 0; row < 5; ++row)
        EXPECT_EQ(rowTexts(mpps, row),
                  (std::vector<wxString>{wxString::Format(wxT("SPS%d"), row + 1), "", ""}));
    EXPECT_EQ(window->gridSPS()->GetSelectedRows().size(), 7u);
}

// The MPPS instance of a step outlives the grids: selecting the step again,
// even after a new query, shows its SOP Instance UID and state at once.
TEST(Selection, StepWithAnMppsInstanceShowsItsUidAtOnce) {
    const zwltest::FreshMppsTable freshTable;
    zwltest::MppsProvider provider;
    MainWindow window;
    window.useMppsPeer(provider.aeTitle(), provider.port());
    const auto peer = serve(window, {"--generate", "3"});
    window.query();
    window.selectRows(window->gridRP(), 0, 2);
    window.selectRows(window->gridSPS(), 0, 2);
    window->gridMPPS()->SelectRow(1);
    window.press(ID_START);
    const wxString uid = window->gridMPPS()->GetCellValue(1, 1);
    ASSERT_FALSE(uid.empty()) << window.status();

    window.query();
    window.selectRows(window->gridRP(), 0, 2);
    window.selectRows(window->gridSPS(), 0, 2);
    wxGrid* mpps = window->gridMPPS();
    EXPECT_EQ(rowTexts(mpps, 0), (std::vector<wxString>{wxT("SPS1"), "", ""}));
    EXPECT_EQ(rowTexts(mpps, 1), (std::vector<wxString>{wxT("SPS2"), uid, wxT("in progress")}));
    EXPECT_EQ(rowTexts(mpps, 2), (std::vector<wxString>{wxT("SPS3"), "", ""}));
}

// Only an empty row of the MPPS grid says anything on a right click.
TEST(Selection, RightClickOnAnEmptyMppsRowWritesOneTrace) {
    MainWindow window;
    const auto peer = serve(window, {"--generate", "1"});
    window.query();
    window.selectRows(window->gridRP(), 0, 0);
    window.selectRows(window->gridSPS(), 0, 0);
    struct Case {
        wxGrid* grid;
        int row;
        const char* log;
    };
    for (const Case& c : {Case{window->gridMPPS(), 1, "OnGridCellRightClick:911 empty column 0\n"},
                          Case{window->gridMPPS(), 0, ""}, Case{window->gridRP(), 3, ""},
                          Case{window->gridSPS(), 2, ""}}) {
        SCOPED_TRACE(testing::Message() << c.grid->GetId() << " row " << c.row);
        StreamCapture cap;
        wxGridEvent event(c.grid->GetId(), wxEVT_GRID_CELL_RIGHT_CLICK, c.grid, c.row, 0);
        c.grid->ProcessWindowEvent(event);
        EXPECT_EQ(cap.log(), c.log);
        EXPECT_EQ(cap.out(), "");
        EXPECT_EQ(cap.err(), "");
    }
}

// Selections in the MPPS grid and deselections change no other grid;
// a range event of any other window is only traced.
TEST(Selection, OtherRangeEventsChangeNothing) {
    MainWindow window;
    const auto peer = serve(window, {"--generate", "2"});
    window.query();
    window.selectRows(window->gridRP(), 0, 1);
    window.selectRows(window->gridSPS(), 0, 1);
    const auto sps = zwltest::gridTexts(window->gridSPS());
    const auto mpps = zwltest::gridTexts(window->gridMPPS());
    struct Case {
        int id;
        bool selecting;
        const char* log;
    };
    for (const Case& c : {Case{4242, true, "Unknown event ID: 4242"}, Case{4242, false, ""},
                          Case{ID_GRID_MPPS, true, ""}, Case{ID_GRID_RP, false, ""},
                          Case{ID_GRID_SPS, false, ""}}) {
        SCOPED_TRACE(testing::Message() << c.id << (c.selecting ? " selecting" : " deselecting"));
        StreamCapture cap;
        wxGridRangeSelectEvent event(c.id, wxEVT_GRID_RANGE_SELECTED, window->gridMPPS(),
                                     wxGridCellCoords(0, 0), wxGridCellCoords(1, 2),
                                     c.selecting);
        window->GetEventHandler()->ProcessEvent(event);
        EXPECT_EQ(cap.log(), c.log);
        EXPECT_EQ(zwltest::gridTexts(window->gridSPS()), sps);
        EXPECT_EQ(zwltest::gridTexts(window->gridMPPS()), mpps);
    }
}

namespace {

std::vector<int> columnWidths(wxGrid* grid) {
    std::vector<int> widths;
    for (int col = 0; col < grid->GetNumberCols(); ++col) widths.push_back(grid->GetColSize(col));
    return widths;
}

// The widths that the toolkit's own fitting gives the grid as it is now.
std::vector<int> toolkitWidths(wxGrid* grid) {
    grid->AutoSizeColumns(true);
    return columnWidths(grid);
}

}  // namespace

// The step grid keeps a row for every record, but holds texts only in the
// rows of the selection's steps: after every row was selected, one row
// leaves one step row written and the rest empty.
TEST(Selection, TheStepGridHoldsTheTextsOfTheSelectionOnly) {
    MainWindow window;
    const auto peer = serve(window, {"--generate", "300"});
    window.query();
    wxGrid* rp = window->gridRP();
    wxGrid* sps = window->gridSPS();
    auto* table = dynamic_cast<GridTextTable*>(sps->GetTable());
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->filledRows(), 0);
    const struct {
        int top, bottom;
        int filled;
    } selections[] = {{5, 5, 1}, {0, 299, 300}, {7, 7, 1}, {10, 12, 3}, {2, 2, 1}};
    for (const auto& s : selections) {
        SCOPED_TRACE(testing::Message() << "rows " << s.top << " to " << s.bottom);
        window.selectRows(rp, s.top, s.bottom);
        EXPECT_EQ(sps->GetNumberRows(), 300);
        EXPECT_EQ(table->filledRows(), s.filled);
        for (int row = 0; row < s.filled; ++row) {
            const wxString n = wxString::Format(wxT("%d"), s.top + row + 1);
            EXPECT_EQ(rowTexts(sps, row), stepRow(wxT("RP") + n, wxT("SPS") + n));
        }
        for (int row = s.filled; row < 300; ++row) EXPECT_TRUE(rowIsBlank(sps, row)) << row;
    }
}

// Each distinct text of a column is measured once when the grids are
// fitted; the widths stay the toolkit's own: repeated, empty, multi-line,
// non-ASCII and long texts, small and grown grids, and a second, smaller
// query that leaves empty rows below its records.
TEST(Selection, FittedColumnsHaveTheWidthsOfTheToolkitsFitting) {
    Responses responses;
    WorklistEntry latin = entry("L");
    latin.specificCharacterSet = "ISO_IR 100";
    latin.patientName = "M\xfcller^J\xfcrgen";
    latin.steps[0].description = "Sch\xe4" "del nativ";
    responses.add(latin);
    WorklistEntry lines = entry("M");
    lines.requestedProcedureDescription = "Head\nand neck";
    lines.steps[0].description = "first\nsecond\nthird line";
    responses.add(lines);
    WorklistEntry blank = entry("E");
    blank.patientName.clear();
    blank.accessionNumber.clear();
    blank.steps[0].modality.clear();
    responses.add(blank);
    WorklistEntry wide = entry("W");
    wide.requestedProcedureDescription = std::string(90, 'W');
    wide.steps[0].stationAETitle = "STATION_A\\STATION_B";
    responses.add(wide);

    for (const long generated : {0L, 40L, 1500L}) {
        SCOPED_TRACE(generated);
        MainWindow window;
        std::vector<std::string> options = responses.options();
        options.insert(options.end(), {"--generate", std::to_string(generated)});
        auto peer = serve(window, options);
        window.query();
        wxGrid* rp = window->gridRP();
        wxGrid* sps = window->gridSPS();
        wxGrid* mpps = window->gridMPPS();
        const int records = static_cast<int>(window->displayedRecords().size());
        ASSERT_EQ(records, 4 + generated);
        EXPECT_EQ(columnWidths(rp), toolkitWidths(rp));
        // One row, a block, every row.
        for (const auto& [top, bottom] : {std::pair{1, 1}, std::pair{0, 3}, std::pair{0, records - 1}}) {
            SCOPED_TRACE(testing::Message() << "rows " << top << " to " << bottom);
            window.selectRows(rp, top, bottom);
            EXPECT_EQ(columnWidths(sps), toolkitWidths(sps));
            window.selectRows(sps, 0, bottom - top);
            EXPECT_EQ(columnWidths(mpps), toolkitWidths(mpps));
        }
        peer = serve(window, responses.options());
        window.query();
        ASSERT_EQ(window->displayedRecords().size(), 4u);
        EXPECT_EQ(columnWidths(rp), toolkitWidths(rp));
        window.selectRows(rp, 0, rp->GetNumberRows() - 1);
        EXPECT_EQ(columnWidths(sps), toolkitWidths(sps));
    }
}

// Texts that widths taken from single characters and pairs would get
// wrong, each written into every text column of one entry beside a twin of
// the same characters in another order (the same sum of single widths, other
// neighbours) and a plain text: whichever is widest, every column gets the
// toolkit's own width.
TEST(Selection, FittingKeepsTheToolkitsWidthsForHostileTexts) {
    struct Hostile {
        const char* name;
        const char* text;  // UTF-8
    };
    const Hostile hostile[] = {
        {"ligatures", "office affluent ffi ffl fjord"},
        {"kerning", "AVAVAVAV To Ta WA Yo LT F. P, r."},
        {"kerning twin", "AAAAVVVV oT aT AW oY TL .F ,P .r"},
        {"ligature characters", "\xef\xac\x81\xef\xac\x82 \xef\xac\x80\xef\xac\x83"},
        {"wide", "\xe5\xb1\xb1\xe7\x94\xb0\xe5\xa4\xaa\xe9\x83\x8e \xef\xbc\xa1\xef\xbc\xa2"},
        {"combining", "Jose\xcc\x81 Mu\xcc\x88ller a\xcc\x8a\xcc\x81\xcc\x82"},
        {"mixed scripts",
         "M\xc3\xbcller \xce\xa9\xce\xbc\xce\xad\xce\xb3\xce\xb1 \xd0\x9f\xd1\x80\xd0\xb8 "
         "\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d \xd9\x85\xd8\xb1\xd8\xad\xd8\xa8\xd8\xa7 123"},
        {"spaces", "  lead and trail  "},
        {"narrow", "iiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiii"},
        {"wide ASCII", "WWWWWWWWWWWWWWWWWWWWWWWWWWWWWW"},
    };
    MainWindow window;
    for (const Hostile& h : hostile) {
        SCOPED_TRACE(h.name);
        std::string twin = h.text;
        std::reverse(twin.begin(), twin.end());
        const bool ascii = std::all_of(twin.begin(), twin.end(),
                                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        Responses responses;
        for (const std::string& text : {std::string(h.text), ascii ? twin : std::string("Plain^Text"),
                                        std::string("Plain^Text, a little longer")}) {
            WorklistEntry e = entry(text);
            e.specificCharacterSet = "ISO_IR 192";
            e.patientName = text;
            e.patientId = e.accessionNumber = e.requestedProcedureDescription = text;
            e.requestedProcedureId = text;
            ScheduledStep& step = e.steps[0];
            step.description = text;
            step.id = text;
            responses.add(e);
        }
        const auto peer = serve(window, responses.options());
        window.query();
        ASSERT_EQ(window->displayedRecords().size(), 3u);
        wxGrid* rp = window->gridRP();
        EXPECT_EQ(columnWidths(rp), toolkitWidths(rp));
        window.selectRows(rp, 0, 2);
        EXPECT_EQ(columnWidths(window->gridSPS()), toolkitWidths(window->gridSPS()));
        window.selectRows(window->gridSPS(), 0, 2);
        EXPECT_EQ(columnWidths(window->gridMPPS()), toolkitWidths(window->gridMPPS()));
    }
}

// The first of two records with one SPS ID wins; the comparison is exact.
TEST(Selection, RecordsAreFoundByTheirSpsId) {
    WLSCU::queryResults.clear();  // as at start-up
    MainWindow window;
    EXPECT_EQ(window->findTable1IndexFromSpsid(wxT("SPS1")), -1);
    EXPECT_EQ(window->findTable1IndexFromSpsid(wxString()), -1);

    Responses responses;
    responses.add(entry("1"));
    WorklistEntry twin = entry("2");
    twin.steps[0].id = "SPS7";
    responses.add(twin);
    responses.add(entry("3"));
    twin.requestedProcedureId = "RP4";
    responses.add(twin);
    const auto peer = serve(window, responses.options());
    window.query();
    ASSERT_EQ(window->displayedRecords().size(), 4u);
    struct Case {
        const wchar_t* id;
        int index;
    };
    for (const Case c : {Case{L"SPS1", 0}, Case{L"SPS7", 1}, Case{L"SPS3", 2}, Case{L"sps7", -1},
                         Case{L"SPS", -1}, Case{L"SPS9", -1}, Case{L"", -1}}) {
        EXPECT_EQ(window->findTable1IndexFromSpsid(c.id), c.index) << wxString(c.id);
    }
}

// The arrow keys move the cursor to a row and select it, as a click on it
// would; with Shift they extend the block. Either way the next grid follows,
// and in the MPPS grid the row that the commands act on is selected whole.
TEST(Selection, TheKeyboardDrivesTheDrillDownAsTheMouseDoes) {
    MainWindow window;
    const auto peer = serve(window, {"--generate", "4"});
    window.query();
    wxGrid* rp = window->gridRP();
    wxGrid* sps = window->gridSPS();
    wxGrid* mpps = window->gridMPPS();
    rp->SetGridCursor(0, 0);
    zwltest::pumpEvents();
    struct Case {
        wxGrid* grid;
        int key;
        bool shift;
        std::vector<wxString> stepIds;  // column 0 of the step grid
        std::vector<wxString> mppsIds;  // column 0 of the MPPS grid
    };
    // The first Down in a grid without a selection chooses the cursor's
    // row itself: the operator saw it outlined, and it is not skipped.
    const Case cases[] = {
        {rp, WXK_DOWN, false, {"RP1", ""}, {"", ""}},
        {rp, WXK_DOWN, false, {"RP2", ""}, {"", ""}},
        {rp, WXK_DOWN, true, {"RP2", "RP3"}, {"", ""}},
        {rp, WXK_UP, false, {"RP1", ""}, {"", ""}},
        {rp, WXK_DOWN, true, {"RP1", "RP2"}, {"", ""}},
        {sps, WXK_DOWN, false, {"RP1", "RP2"}, {"SPS1", ""}},
        {sps, WXK_DOWN, false, {"RP1", "RP2"}, {"SPS2", ""}},
        {sps, WXK_UP, true, {"RP1", "RP2"}, {"SPS1", "SPS2"}},
    };
    sps->SetGridCursor(0, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.grid->GetId() << " key " << c.key
                                        << (c.shift ? " with Shift" : ""));
        window.pressKey(c.grid, c.key, c.shift);
        EXPECT_EQ((std::vector<wxString>{sps->GetCellValue(0, 0), sps->GetCellValue(1, 0)}),
                  c.stepIds);
        EXPECT_EQ((std::vector<wxString>{mpps->GetCellValue(0, 0), mpps->GetCellValue(1, 0)}),
                  c.mppsIds);
    }

    mpps->SetGridCursor(0, 1);
    zwltest::pumpEvents();
    // Two MPPS rows and none chosen: the first Down chooses the cursor's.
    for (const auto& [key, row] : {std::pair<int, int>{WXK_DOWN, 0}, std::pair<int, int>{WXK_DOWN, 1},
                                   std::pair<int, int>{WXK_UP, 0}}) {
        SCOPED_TRACE(row);
        window.pressKey(mpps, key);
        for (int r = 0; r < 2; ++r)
            for (int col = 0; col < mpps->GetNumberCols(); ++col)
                EXPECT_EQ(mpps->IsInSelection(r, col), r == row) << r << "," << col;
        EXPECT_NE(window.status().Find(mpps->GetCellValue(row, 0)), wxNOT_FOUND)
            << window.status();
    }
}

// A click on a column label sorts the worklist by that column's texts,
// case-insensitively; the next click on it reverses the order, and rows
// with equal texts keep the order they had. The selection stays on its
// records and a new query of the same list keeps the order. Each row
// still drills down to its own record.
TEST(Selection, ColumnLabelsSortTheWorklistAndRowsKeepTheirRecords) {
    struct Patient {
        const char* name;
        const char* id;
        const char* description;
    };
    const Patient patients[] = {
        {"Zeta^Anna", "300", "Head"},
        {"alpha^Bert", "100", "Knee"},
        {"Mu^Carl", "200", "Head"},
        {"Beta^Dora", "150", "Knee"},
    };
    Responses responses;
    for (int i = 0; i < 4; ++i) {
        WorklistEntry e = entry(std::to_string(i + 1));
        e.patientName = patients[i].name;
        e.patientId = patients[i].id;
        e.requestedProcedureDescription = patients[i].description;
        responses.add(e);
    }
    MainWindow window;
    const auto peer = serve(window, responses.options());
    window.query();
    wxGrid* rp = window->gridRP();
    const int kName = 0, kId = 1, kDescription = 3, kRpId = 4;
    const auto order = [&] {
        std::vector<wxString> ids;
        for (int row = 0; row < 4; ++row) ids.push_back(rp->GetCellValue(row, kRpId));
        return ids;
    };
    ASSERT_EQ(order(), (std::vector<wxString>{"RP1", "RP2", "RP3", "RP4"}));

    struct Click {
        int column;
        bool ascending;
        std::vector<wxString> order;
    };
    const Click clicks[] = {
        {kName, true, {"RP2", "RP4", "RP3", "RP1"}},
        {kName, false, {"RP1", "RP3", "RP4", "RP2"}},
        // Equal descriptions keep the order of the names above.
        {kDescription, true, {"RP1", "RP3", "RP4", "RP2"}},
        {kDescription, false, {"RP4", "RP2", "RP1", "RP3"}},
        {kId, true, {"RP2", "RP4", "RP3", "RP1"}},
    };
    for (const Click& click : clicks) {
        SCOPED_TRACE(click.column);
        // RP3 is selected and drilled down before each click.
        const std::vector<wxString> before = order();
        const int selected = static_cast<int>(
            std::find(before.begin(), before.end(), wxString("RP3")) - before.begin());
        window.selectRows(rp, selected, selected);
        ASSERT_EQ(window->gridSPS()->GetCellValue(0, 6), wxT("SPS3"));

        window.clickColumnLabel(rp, click.column);
        EXPECT_EQ(rp->GetSortingColumn(), click.column);
        EXPECT_EQ(rp->IsSortOrderAscending(), click.ascending);
        EXPECT_EQ(order(), click.order);
        for (int row = 0; row < 4; ++row) {
            const int record = window->recordOfWorklistRow(row);
            ASSERT_NE(record, AppDelegate::kNoRecord);
            EXPECT_EQ(window->displayedRecords()[record].RequestedProcedureID.c_str(),
                      rp->GetCellValue(row, kRpId));
            EXPECT_EQ(rp->IsInSelection(row, 0), rp->GetCellValue(row, kRpId) == "RP3") << row;
        }
        EXPECT_EQ(window->gridSPS()->GetCellValue(0, 6), wxT("SPS3"));
    }

    // A whole list selected stays selected, and its steps stay shown.
    window.selectRows(rp, 0, 3);
    const std::vector<wxString> steps = {window->gridSPS()->GetCellValue(0, 6),
                                         window->gridSPS()->GetCellValue(3, 6)};
    window.clickColumnLabel(rp, kName);
    for (int row = 0; row < 4; ++row) EXPECT_TRUE(rp->IsInSelection(row, 0)) << row;
    EXPECT_EQ((std::vector<wxString>{window->gridSPS()->GetCellValue(0, 6),
                                     window->gridSPS()->GetCellValue(3, 6)}),
              steps);
    window.clickColumnLabel(rp, kId);

    // Patient IDs sorted; the same list fetched again stays so.
    window.query();
    EXPECT_EQ(order(), (std::vector<wxString>{"RP2", "RP4", "RP3", "RP1"}));
    EXPECT_EQ(rp->GetCellValue(0, kName), wxT("alpha, Bert"));
    for (int row = 0; row < 4; ++row) {
        window.selectRows(rp, row, row);
        EXPECT_EQ(window->gridSPS()->GetCellValue(0, 0), rp->GetCellValue(row, kRpId));
        window.selectRows(window->gridSPS(), 0, 0);
        EXPECT_EQ(window->gridMPPS()->GetCellValue(0, 0),
                  wxT("SPS") + rp->GetCellValue(row, kRpId).Mid(2));
    }
}
