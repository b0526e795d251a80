// SPDX-License-Identifier: Apache-2.0
// Peer text in the grids: a control character is shown escaped, as the
// query summary on the log stream shows it, so that it can neither cut a
// cell's text short nor hide that two values differ; every other value is
// shown as it is.
#include "grids.h"
#include "window.h"

#include "wlscu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using zwltest::MainWindow;

namespace {

WLSCU::rpResults record(const char* charset, const char* name, const char* patientId,
                        const char* spsId) {
    WLSCU::rpResults r;
    r.SpecificCharacterSet = charset;
    r.PatientName = name;
    r.PatientID = patientId;
    r.RequestedProcedureID = "RP1";
    r.sps.ScheduledProcedureStepID = spsId;
    return r;
}

}  // namespace

TEST(CellText, ControlCharactersAreShownEscaped) {
    const struct {
        WLSCU::rpResults record;
        const char* nameCell;  // UTF-8
        const char* idCell;
        const char* spsCell;
    } cases[] = {
        {record("ISO_IR 192", "Doe^John", "ID1\r\n2026-12-15 08:00:00.000 cout: forged", "S1"),
         "Doe, John", "ID1\\r\\n2026-12-15 08:00:00.000 cout: forged", "S1"},
        {record("ISO_IR 192", "Doe^John", "A\x1b[2JB", "S2"), "Doe, John", "A\\x1b[2JB", "S2"},
        {record("ISO_IR 192", "Doe^John", "A\x1b[3JB", "S3"), "Doe, John", "A\\x1b[3JB", "S3"},
        {record("ISO_IR 100", "M\xfcller^Hans\x07", "ID\x7f", "S\t4"), "M\xc3\xbcller, Hans\\x07",
         "ID\\x7f", "S\\t4"},
        {record("ISO_IR 100", "M\xfcller^Hans", "ID 5", "S5"), "M\xc3\xbcller, Hans", "ID 5", "S5"},
    };
    OFVector<WLSCU::rpResults> records;
    for (const auto& c : cases) records.push_back(c.record);

    MainWindow window;
    std::vector<int> rows;
    for (size_t i = 0; i < records.size(); ++i) rows.push_back(static_cast<int>(i));
    worklistgrid::showQueryResults(*window->gridRP(), *window->gridSPS(), *window->gridMPPS(),
                                   records, rows);
    worklistgrid::writeScheduledStepRows(*window->gridSPS(), records, rows);
    for (size_t i = 0; i < records.size(); ++i) {
        SCOPED_TRACE(i);
        const int row = static_cast<int>(i);
        EXPECT_EQ(window->gridRP()->GetCellValue(row, 0), wxString::FromUTF8(cases[i].nameCell));
        EXPECT_EQ(window->gridRP()->GetCellValue(row, 1), wxString::FromUTF8(cases[i].idCell));
        const wxString spsCell = window->gridSPS()->GetCellValue(row, worklistgrid::kSpsIdColumn);
        EXPECT_EQ(spsCell, wxString::FromUTF8(cases[i].spsCell));
        // The step is found from the very text its cell shows.
        EXPECT_EQ(worklistgrid::findRecordBySpsId(records, spsCell), row);
    }
}
