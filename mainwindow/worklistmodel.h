// SPDX-License-Identifier: Apache-2.0
// What the three grids of the main window show, without the window: the
// records of the last query that succeeded, which record each row of each
// grid stands for (in the grid's sort order), and the drill-down from the
// selected worklist rows to their steps and from the selected step rows to
// the MPPS rows. The window writes its grids from here and asks here which
// record a row stands for; it never goes by the texts in the cells.
#pragma once

#include "wlscu.h"

#include <functional>
#include <string>
#include <vector>

class WorklistModel {
public:
    static constexpr int kNoRecord = -1;
    // The MPPS grid shows the steps of at most this many selected step rows.
    static constexpr int kMaxMppsRows = 5;

    // A grid's sort: rows go by a key of their record, compared byte by
    // byte (a key made case-insensitive compares so); no key, no sort.
    struct Order {
        std::function<std::string(const WLSCU::rpResults&)> key;
        bool ascending = true;
    };

    // Takes over the records of a query that succeeded (the vector is left
    // empty): one worklist row per record, in the order of the worklist's
    // sort if it has one, no steps and no MPPS rows shown.
    void takeRecords(OFVector<WLSCU::rpResults>& records);

    const OFVector<WLSCU::rpResults>& records() const { return m_records; }
    const WLSCU::rpResults& record(int index) const { return m_records[static_cast<size_t>(index)]; }

    // The record of each row, top to bottom.
    const std::vector<int>& worklistRows() const { return m_worklistRows; }
    const std::vector<int>& stepRows() const { return m_stepRows; }
    const std::vector<int>& mppsRows() const { return m_mppsRows; }
    // The record a row stands for, or kNoRecord (a row beyond the records).
    int recordOfWorklistRow(int row) const { return at(m_worklistRows, row); }
    int recordOfStepRow(int row) const { return at(m_stepRows, row); }
    int recordOfMppsRow(int row) const { return at(m_mppsRows, row); }

    // The selected worklist rows (in any order, blocks of any number)
    // show the steps of their records, in the worklist's order and then
    // the step grid's sort; the MPPS rows are emptied. False, with nothing
    // changed, when they are the steps shown already.
    bool showStepsOf(const std::vector<int>& worklistRows);
    // The selected step rows show the first kMaxMppsRows of their steps,
    // top to bottom; a record without a step ID has nothing to report and
    // gets no row. False when they are the MPPS rows shown already.
    bool showMppsOf(const std::vector<int>& stepRows);
    // The step rows that the MPPS rows show, to be marked in the step grid.
    std::vector<int> stepRowsShownInMpps() const;

    // Sorts a grid's rows (stable: equal rows keep their order); the order
    // stays for the rows shown later, the records of a new query too.
    void sortWorklist(Order order);
    void sortSteps(Order order);

    // The worklist rows of these records, top to bottom.
    std::vector<int> worklistRowsOf(const std::vector<int>& records) const;

private:
    static int at(const std::vector<int>& rows, int row) {
        return row >= 0 && row < static_cast<int>(rows.size()) ? rows[static_cast<size_t>(row)]
                                                                 : kNoRecord;
    }
    void sortRows(std::vector<int>& rows, const Order& order) const;

    OFVector<WLSCU::rpResults> m_records;
    std::vector<int> m_worklistRows;
    std::vector<int> m_stepRows;
    std::vector<int> m_mppsRows;
    std::vector<int> m_mppsStepRows;  // the step row of each MPPS row
    Order m_worklistOrder;
    Order m_stepOrder;
};
