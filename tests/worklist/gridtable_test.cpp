// SPDX-License-Identifier: Apache-2.0
// The grids' text table without a window: texts stay with their rows as
// rows and columns come and go, rows below the written ones read empty,
// and clearing gives the rows back.
#include "gridtable.h"

#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Column texts of every row, "" for an empty cell.
std::vector<std::vector<std::string>> texts(GridTextTable& table) {
    // The result has one inner vector per table row, so comparing it with an expected table checks
    // the row and column counts as well as the texts.
    std::vector<std::vector<std::string>> rows;
    for (int row = 0; row < table.GetNumberRows(); ++row) {
        std::vector<std::string> cols;
        for (int col = 0; col < table.GetNumberCols(); ++col) {
            cols.push_back(table.GetValue(row, col).utf8_string());
            // IsEmptyCell must agree with GetValue for each cell, including rows the table counts
            // but nobody has written. A mismatch is reported with its row and column, and the
            // reading goes on.
            EXPECT_EQ(table.IsEmptyCell(row, col), cols.back().empty()) << row << "," << col;
        }
        rows.push_back(cols);
    }
    return rows;
}

}  // namespace

// Runs each change against both ways of filling the table, so a written table and a read one must
// behave alike afterwards.
TEST(GridTextTable, TextsFollowTheirRowsAndColumns) {
    using Rows = std::vector<std::vector<std::string>>;
    struct Case {
        const char* name;
        std::function<void(GridTextTable&)> change;
        Rows rows;
        // Expected filledRows(): the rows from the top through the last one written or read, not
        // the rows that have text. The untouched table gives 3 although row 1 is empty. Two rows
        // inserted at 1 push "c" down to row 4 and give 5, while a row inserted at 3 lies below
        // them and leaves 3. Deleting column 0 takes the "c" away, yet the count stays 3.
        int filled;
    };
    // Each case starts from four rows of two columns, rows 0 and 2 holding
    // texts, either written or read from the window's records.
    const Case cases[] = {
        {"nothing", [](GridTextTable&) {}, {{"a", "b"}, {"", ""}, {"c", ""}, {"", ""}}, 3},
        {"rows appended", [](GridTextTable& t) { t.AppendRows(2); },
         {{"a", "b"}, {"", ""}, {"c", ""}, {"", ""}, {"", ""}, {"", ""}}, 3},
        {"rows inserted above", [](GridTextTable& t) { t.InsertRows(1, 2); },
         {{"a", "b"}, {"", ""}, {"", ""}, {"", ""}, {"c", ""}, {"", ""}}, 5},
        {"rows inserted below the written", [](GridTextTable& t) { t.InsertRows(3, 1); },
         {{"a", "b"}, {"", ""}, {"c", ""}, {"", ""}, {"", ""}}, 3},
        {"rows deleted", [](GridTextTable& t) { t.DeleteRows(0, 2); }, {{"c", ""}, {"", ""}}, 1},
        {"rows deleted beyond the end", [](GridTextTable& t) { t.DeleteRows(2, 9); },
         {{"a", "b"}, {"", ""}}, 2},
        {"column inserted", [](GridTextTable& t) { t.InsertCols(1, 1); },
         {{"a", "", "b"}, {"", "", ""}, {"c", "", ""}, {"", "", ""}}, 3},
        {"column appended", [](GridTextTable& t) { t.AppendCols(1); },
         {{"a", "b", ""}, {"", "", ""}, {"c", "", ""}, {"", "", ""}}, 3},
        {"column deleted", [](GridTextTable& t) { t.DeleteCols(0, 1); }, {{"b"}, {""}, {""}, {""}}, 3},
        {"empty text below the written", [](GridTextTable& t) { t.SetValue(3, 1, wxString()); },
         {{"a", "b"}, {"", ""}, {"c", ""}, {"", ""}}, 3},
        {"text below the written", [](GridTextTable& t) { t.SetValue(3, 1, wxT("d")); },
         {{"a", "b"}, {"", ""}, {"c", ""}, {"", "d"}}, 4},
        {"overwritten", [](GridTextTable& t) { t.SetValue(0, 0, wxT("e")); },
         {{"e", "b"}, {"", ""}, {"c", ""}, {"", ""}}, 3},
        {"cleared from row 1", [](GridTextTable& t) { t.clearRowsFrom(1); },
         {{"a", "b"}, {"", ""}, {"", ""}, {"", ""}}, 1},
        {"cleared", [](GridTextTable& t) { t.Clear(); }, {{"", ""}, {"", ""}, {"", ""}, {"", ""}}, 0},
        {"read anew", [](GridTextTable& t) { t.readRows(1, [](int, int) { return wxString("x"); }); },
         {{"x", "x"}, {"", ""}, {"", ""}, {"", ""}}, 1},
    };
    // Both set-ups must end in the same state: "a" and "b" in row 0, "c" in row 2, and three
    // filled rows out of four.
    const std::function<void(GridTextTable&)> setUps[] = {
        [](GridTextTable& t) {
            t.SetValue(0, 0, wxT("a"));
            t.SetValue(0, 1, wxT("b"));
            // Row 1 is skipped on purpose: writing row 2 makes the empty row above it count as
            // filled too.
            t.SetValue(2, 0, wxT("c"));
        },
        [](GridTextTable& t) {
            t.readRows(3, [](int row, int col) {
                // The array covers just the three rows asked for and the table's two columns. A
                // larger row count in the readRows call would index past its end.
                static const char* const read[3][2] = {{"a", "b"}, {"", ""}, {"c", ""}};
                return wxString(read[row][col]);
            });
        },
    };
    // Counts by index because the trace below needs to tell which set-up is running.
    for (size_t setUp = 0; setUp < std::size(setUps); ++setUp) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << (setUp == 0 ? ", written" : ", read"));
            // The changes alter the table, so each combination gets a new one.
            GridTextTable table(4, 2);
            // The four rows exist from the start, but none is filled before the set-up runs.
            EXPECT_EQ(table.filledRows(), 0);
            setUps[setUp](table);
            c.change(table);
            EXPECT_EQ(texts(table), c.rows);
            EXPECT_EQ(table.filledRows(), c.filled);
        }
    }
}

// Unset labels are the toolkit's defaults, before and after one that is set.
TEST(GridTextTable, LabelsDefaultAsTheToolkitsDo) {
    GridTextTable table(3, 3);
    // Only the middle column and row get a label, which leaves a default on either side to check.
    table.SetColLabelValue(1, wxT("Modality"));
    table.SetRowLabelValue(1, wxT("second"));
    EXPECT_EQ(table.GetColLabelValue(0), wxT("A"));
    EXPECT_EQ(table.GetColLabelValue(1), wxT("Modality"));
    EXPECT_EQ(table.GetColLabelValue(2), wxT("C"));
    EXPECT_EQ(table.GetRowLabelValue(0), wxT("1"));
    EXPECT_EQ(table.GetRowLabelValue(1), wxT("second"));
    EXPECT_EQ(table.GetRowLabelValue(2), wxT("3"));
    // A set label moves with its column: the insertion at 0 shifts "Modality" from index 1 to 2.
    table.InsertCols(0, 1);
    EXPECT_EQ(table.GetColLabelValue(2), wxT("Modality"));
}
