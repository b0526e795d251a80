// SPDX-License-Identifier: Apache-2.0
// The rows of the three grids and the drill-down between them, as tables,
// without a window.
#include "worklistmodel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Ids = std::vector<std::string>;

// Records named by their requested procedure ID; "-" in the step ID gives
// a record without a step.
OFVector<WLSCU::rpResults> recordsNamed(const Ids& ids, const Ids& stepIds) {
    OFVector<WLSCU::rpResults> records;
    for (size_t i = 0; i < ids.size(); ++i) {
        WLSCU::rpResults record;
        record.RequestedProcedureID = ids[i].c_str();
        record.sps.ScheduledProcedureStepID = stepIds[i] == "-" ? "" : stepIds[i].c_str();
        records.push_back(record);
    }
    return records;
}

Ids idsOf(const WorklistModel& model, const std::vector<int>& rows) {
    Ids ids;
    for (int record : rows) ids.push_back(model.record(record).RequestedProcedureID.c_str());
    return ids;
}

WorklistModel::Order byId(bool ascending) {
    return {[](const WLSCU::rpResults& r) { return std::string(r.RequestedProcedureID.c_str()); },
            ascending};
}
WorklistModel::Order byStep(bool ascending) {
    return {[](const WLSCU::rpResults& r) {
                return std::string(r.sps.ScheduledProcedureStepID.c_str());
            },
            ascending};
}

}  // namespace

TEST(WorklistModel, SelectionsSortsAndTheDrillDown) {
    // RP IDs and step IDs run opposite ways, so that each sort shows.
    const Ids ids{"B", "D", "A", "E", "C", "F", "G"};
    const Ids steps{"s5", "s3", "s7", "-", "s4", "s2", "s1"};
    struct Case {
        const char* name;
        WorklistModel::Order worklistOrder;
        std::vector<int> worklistSelection;
        WorklistModel::Order stepOrder;
        Ids stepRows;
        std::vector<int> stepSelection;
        Ids mppsRows;
    };
    const Case cases[] = {
        {"one row", {}, {1}, {}, {"D"}, {0}, {"D"}},
        {"a block", {}, {0, 1, 2}, {}, {"B", "D", "A"}, {0, 2}, {"B", "A"}},
        {"two blocks (Ctrl+click)", {}, {0, 1, 4, 5}, {}, {"B", "D", "C", "F"}, {1, 2, 3},
         {"D", "C", "F"}},
        {"rows given bottom up and twice", {}, {5, 2, 2, 0}, {}, {"B", "A", "F"}, {2, 0},
         {"B", "F"}},
        {"sorted worklist", byId(true), {0, 1, 2}, {}, {"A", "B", "C"}, {0}, {"A"}},
        {"worklist sorted down", byId(false), {0, 1}, {}, {"G", "F"}, {0, 1}, {"G", "F"}},
        {"sorted steps", {}, {0, 1, 2, 3, 4}, byStep(true), {"E", "D", "C", "B", "A"}, {0, 1},
         {"D"}},  // E has no step: no MPPS row
        {"more than five steps", {}, {0, 1, 2, 3, 4, 5, 6}, {},
         {"B", "D", "A", "E", "C", "F", "G"}, {0, 1, 2, 3, 4, 5, 6},
         {"B", "D", "A", "C", "F"}},
        {"rows beyond the records", {}, {6, 7, 40}, {}, {"G"}, {0, 1, 9}, {"G"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WorklistModel model;
        model.sortWorklist(c.worklistOrder);
        model.sortSteps(c.stepOrder);
        OFVector<WLSCU::rpResults> received = recordsNamed(ids, steps);
        model.takeRecords(received);
        EXPECT_TRUE(received.empty());  // taken over
        ASSERT_EQ(model.worklistRows().size(), ids.size());
        EXPECT_EQ(model.showStepsOf(c.worklistSelection), !c.stepRows.empty());
        EXPECT_EQ(idsOf(model, model.stepRows()), c.stepRows);
        EXPECT_TRUE(model.mppsRows().empty());
        model.showMppsOf(c.stepSelection);
        EXPECT_EQ(idsOf(model, model.mppsRows()), c.mppsRows);
        for (size_t i = 0; i < model.mppsRows().size(); ++i)
            EXPECT_EQ(model.recordOfStepRow(model.stepRowsShownInMpps()[i]), model.mppsRows()[i]);
        EXPECT_EQ(model.recordOfMppsRow(static_cast<int>(c.mppsRows.size())),
                  WorklistModel::kNoRecord);
    }
}

// A sort after the drill-down moves rows, not what they stand for.
TEST(WorklistModel, ASortKeepsWhatIsShownAndFindsItsRows) {
    WorklistModel model;
    OFVector<WLSCU::rpResults> received =
        recordsNamed({"B", "D", "A", "C"}, {"s1", "s2", "s3", "s4"});
    model.takeRecords(received);
    model.showStepsOf({0, 1, 2});
    model.showMppsOf({1, 2});
    ASSERT_EQ(idsOf(model, model.mppsRows()), (Ids{"D", "A"}));
    // The same selection again (a deselection event, a drag that did not
    // move) changes nothing further down.
    EXPECT_FALSE(model.showStepsOf({2, 1, 0}));
    EXPECT_FALSE(model.showMppsOf({2, 1}));
    EXPECT_EQ(idsOf(model, model.mppsRows()), (Ids{"D", "A"}));

    model.sortSteps(byId(true));
    EXPECT_EQ(idsOf(model, model.stepRows()), (Ids{"A", "B", "D"}));
    EXPECT_EQ(idsOf(model, model.mppsRows()), (Ids{"D", "A"}));
    EXPECT_EQ(model.stepRowsShownInMpps(), (std::vector<int>{2, 0}));

    const std::vector<int> selected{model.recordOfWorklistRow(0), model.recordOfWorklistRow(3)};
    model.sortWorklist(byId(false));
    EXPECT_EQ(idsOf(model, model.worklistRows()), (Ids{"D", "C", "B", "A"}));
    EXPECT_EQ(model.worklistRowsOf(selected), (std::vector<int>{1, 2}));  // C and B
    // A new query is shown in the order chosen before it.
    OFVector<WLSCU::rpResults> again = recordsNamed({"X", "Z", "Y"}, {"s1", "s2", "s3"});
    model.takeRecords(again);
    EXPECT_EQ(idsOf(model, model.worklistRows()), (Ids{"Z", "Y", "X"}));
    EXPECT_TRUE(model.stepRows().empty());
}
