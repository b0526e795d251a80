// SPDX-License-Identifier: Apache-2.0
#include "worklistmodel.h"

#include <algorithm>
#include <numeric>
#include <utility>

// Keeps the rows of the three grids as lists of indices into one record vector, so sorting and
// selecting move numbers and never records. Changes run downwards: new records empty the step and
// MPPS rows, and a new set of steps empties the MPPS rows. The stored sort orders are applied
// again when rows are rebuilt. m_mppsRows and m_mppsStepRows run in parallel and must be changed
// together.
void WorklistModel::takeRecords(OFVector<WLSCU::rpResults>& records) {
    m_records.clear();
    m_records.swap(records);
    m_worklistRows.resize(m_records.size());
    // Row n starts as record n, so three records give 0, 1, 2 before the sort.
    std::iota(m_worklistRows.begin(), m_worklistRows.end(), 0);
    sortRows(m_worklistRows, m_worklistOrder);
    m_stepRows.clear();
    m_mppsRows.clear();
    m_mppsStepRows.clear();
}

bool WorklistModel::showStepsOf(const std::vector<int>& worklistRows) {
    std::vector<int> rows(worklistRows);
    std::sort(rows.begin(), rows.end());
    // unique drops only equal neighbours, so the sort must come first: 4, 1, 4 becomes 1, 4.
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    std::vector<int> steps;
    for (int row : rows) {
        const int record = recordOfWorklistRow(row);
        if (record != kNoRecord) steps.push_back(record);
    }
    sortRows(steps, m_stepOrder);
    // Compared after sorting, so the same rows selected in another order count as no change and
    // leave the MPPS rows alone.
    if (steps == m_stepRows) return false;
    m_stepRows.swap(steps);
    m_mppsRows.clear();
    m_mppsStepRows.clear();
    return true;
}

bool WorklistModel::showMppsOf(const std::vector<int>& stepRows) {
    std::vector<int> rows(stepRows);
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    std::vector<int> records;
    std::vector<int> shownRows;
    for (int row : rows) {
        // Only accepted rows count towards the limit. Of six rows where the second has no step ID,
        // the other five are all shown.
        if (static_cast<int>(records.size()) == kMaxMppsRows) break;
        const int record = recordOfStepRow(row);
        if (record == kNoRecord || m_records[static_cast<size_t>(record)].sps.ScheduledProcedureStepID.empty())
            continue;
        records.push_back(record);
        shownRows.push_back(row);
    }
    if (records == m_mppsRows) return false;
    m_mppsRows.swap(records);
    m_mppsStepRows.swap(shownRows);
    return true;
}

std::vector<int> WorklistModel::stepRowsShownInMpps() const { return m_mppsStepRows; }

void WorklistModel::sortWorklist(Order order) {
    m_worklistOrder = std::move(order);
    sortRows(m_worklistRows, m_worklistOrder);
}

// The MPPS rows stay: they go by record, and the rows that show them are
// found anew.
void WorklistModel::sortSteps(Order order) {
    m_stepOrder = std::move(order);
    sortRows(m_stepRows, m_stepOrder);
    for (size_t i = 0; i < m_mppsRows.size(); ++i) {
        // The search always succeeds: MPPS records are taken from the step rows, and showStepsOf
        // empties them when the steps change.
        const auto row = std::find(m_stepRows.begin(), m_stepRows.end(), m_mppsRows[i]);
        m_mppsStepRows[i] = static_cast<int>(row - m_stepRows.begin());
    }
}

std::vector<int> WorklistModel::worklistRowsOf(const std::vector<int>& records) const {
    // One flag per record makes duplicates harmless, and record numbers out of range are skipped.
    std::vector<bool> wanted(m_records.size(), false);
    for (int record : records)
        if (record >= 0 && record < static_cast<int>(wanted.size())) wanted[static_cast<size_t>(record)] = true;
    std::vector<int> rows;
    for (size_t row = 0; row < m_worklistRows.size(); ++row)
        if (wanted[static_cast<size_t>(m_worklistRows[row])]) rows.push_back(static_cast<int>(row));
    return rows;
}

// Each record's key is made once, not once per comparison.
void WorklistModel::sortRows(std::vector<int>& rows, const Order& order) const {
    if (!order.key) return;
    std::vector<std::pair<std::string, int>> keyed;
    keyed.reserve(rows.size());
    for (int record : rows) keyed.emplace_back(order.key(m_records[static_cast<size_t>(record)]), record);
    // Descending order swaps the operands instead of reversing the result, so rows with equal keys
    // keep their order both ways.
    std::stable_sort(keyed.begin(), keyed.end(), [&](const auto& a, const auto& b) {
        return order.ascending ? a.first < b.first : b.first < a.first;
    });
    for (size_t i = 0; i < rows.size(); ++i) rows[i] = keyed[i].second;
}
