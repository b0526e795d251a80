// SPDX-License-Identifier: Apache-2.0
// The date and time filters of the query: the keys the provider receives
// for each combination of the pickers, none while they are untouched, and
// what a real provider matches with them; F5 repeats the last query.
#include "capture.h"
#include "process.h"
#include "window.h"
#include "worklist.h"

#include "wlscu.h"

#include <gtest/gtest.h>

#include <algorithm>

using zwltest::MainWindow;
using zwltest::StreamCapture;
using zwltest::serve;
using zwltest::WorklistEntry;

namespace {

// A key inside the identifier's step item as the peer dumped it, VR and
// value ("" when the item does not hold the key).
std::string receivedKey(const std::string& dump, const std::string& tag) {
    // The four leading spaces are part of the pattern, so a tag that the dump prints with less
    // indentation, outside the step item, is passed over.
    const size_t at = dump.find("    " + tag + " ");
    if (at == std::string::npos) return "";
    // Skips the indentation, the tag and one space. For "(0040,0002)", 11 characters long, the
    // text starts 16 characters after the match, at the VR.
    const size_t from = at + 4 + tag.size() + 1;
    // The dump puts a '#' after the value, before the element's length and name. Without one the
    // count is far too large and substr stops at the end of the dump.
    std::string text = dump.substr(from, dump.find('#', from) - from);
    // Removes the padding before the '#'. In a text of spaces only, find_last_not_of gives npos,
    // npos + 1 wraps to 0, and the whole text is erased.
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

// Takes the month as people write it, 1 to 12. wxDateTime::Month counts from 0, so 12 becomes 11,
// wxDateTime::Dec.
wxDateTime day(int year, int month, int dayOfMonth) {
    return wxDateTime(static_cast<wxDateTime::wxDateTime_t>(dayOfMonth),
                      static_cast<wxDateTime::Month>(month - 1), year);
}

// A default-constructed wxDateTime is invalid, which stands for an empty picker, so a case names
// only what it sets.
struct Pickers {
    wxDateTime exact, from, to;
    bool before = false, after = false;
};

// Writes every date picker and both boxes, the empty ones too, so a window used for several cases
// keeps nothing from the case before.
void setPickers(const MainWindow& window, const Pickers& p) {
    window->dateExact()->SetValue(p.exact);
    window->dateFrom()->SetValue(p.from);
    window->dateTo()->SetValue(p.to);
    // The time is the same in every case; the two boxes decide whether it is sent. 10:30:00
    // appears in the expected keys as 103000.
    window->timeExact()->SetValue(wxDateTime(10, 30, 0));
    window->checkBeforeTime()->SetValue(p.before);
    window->checkAfterTime()->SetValue(p.after);
}

}  // namespace

TEST(DateFilter, ThePickersStartEmptySoThatNoDateIsSent) {
    MainWindow window;
    EXPECT_FALSE(window->dateExact()->GetValue().IsValid());
    EXPECT_FALSE(window->dateFrom()->GetValue().IsValid());
    EXPECT_FALSE(window->dateTo()->GetValue().IsValid());
    EXPECT_FALSE(window->checkBeforeTime()->GetValue());
    EXPECT_FALSE(window->checkAfterTime()->GetValue());
    const auto peer = serve(window, {});
    window.query();
    // The dump has to be complete before it is searched: the checks for missing keys below would
    // also pass on output that has not arrived yet.
    ASSERT_TRUE(peer->waitFor("final status"));
    // The untouched window's item is empty: it matches every step.
    EXPECT_NE(peer->output().find("(fffe,e000) na (Item with explicit length #=0)"),
              std::string::npos)
        << peer->output();
    EXPECT_EQ(peer->output().find("(0040,0002)"), std::string::npos);
    EXPECT_EQ(peer->output().find("(0040,0003)"), std::string::npos);
}

TEST(DateFilter, EachCombinationSendsItsStartDateAndTimeKeys) {
    const wxDateTime none = wxInvalidDateTime;
    const wxDateTime d15 = day(2026, 12, 15), d20 = day(2026, 12, 20), d01 = day(2026, 12, 1);
    struct Case {
        const char* name;
        const char* modality;
        Pickers pickers;
        const char* date;  // what (0040,0002) holds
        const char* time;  // what (0040,0003) holds
    };
    // Once one filter is set, the item carries both the date and the time key, and the one not
    // filtered by is sent without a value. A range is written with a hyphen: from the 15th is
    // "20261215-", up to the 20th is "-20261220".
    const Case cases[] = {
        {"exact", "", {d15, none, none}, "DA [20261215]", "TM (no value available)"},
        {"from", "", {none, d15, none}, "DA [20261215-]", "TM (no value available)"},
        {"to", "", {none, none, d20}, "DA [-20261220]", "TM (no value available)"},
        {"from and to", "", {none, d15, d20}, "DA [20261215-20261220]", "TM (no value available)"},
        {"exact wins over a range", "", {d15, d01, d20}, "DA [20261215]", "TM (no value available)"},
        {"before a time", "", {none, none, none, true, false}, "DA (no value available)", "TM [-103000]"},
        {"after a time", "", {none, none, none, false, true}, "DA (no value available)", "TM [103000-]"},
        {"exact date and after a time", "", {d15, none, none, false, true}, "DA [20261215]", "TM [103000-]"},
        {"both time boxes leave every time", "CT", {none, none, none, true, true},
         "DA (no value available)", "TM (no value available)"},
        {"with a modality", "CT", {none, d15, d20}, "DA [20261215-20261220]", "TM (no value available)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new window and peer for each case, so the dump holds this case's query alone.
        MainWindow window;
        const auto peer = serve(window, {});
        setPickers(window, c.pickers);
        window.query(wxString::FromUTF8(c.modality));
        ASSERT_TRUE(peer->waitFor("final status"));
        const std::string dump = peer->output();
        // receivedKey gives "" for a missing key, so expecting "DA (no value available)" also
        // proves that the key was sent.
        EXPECT_EQ(receivedKey(dump, "(0040,0002)"), c.date) << dump;
        EXPECT_EQ(receivedKey(dump, "(0040,0003)"), c.time) << dump;
        // Filtering by date alone still asks for every return key.
        EXPECT_EQ(receivedKey(dump, "(0008,0060)"),
                  *c.modality ? "CS [CT]" : "CS (no value available)");
        EXPECT_EQ(receivedKey(dump, "(0040,0009)"), "SH (no value available)");
    }
}

// wlmscpfs matches the keys: the exact day, and a range open at one end.
TEST(DateFilter, TheProviderReturnsTheStepsOfTheChosenDays) {
    zwltest::WorklistServer server;
    for (const char* date : {"20261214", "20261215", "20261220"}) {
        WorklistEntry entry;
        entry.requestedProcedureId = std::string("RP") + date;
        entry.steps[0].startDate = date;
        entry.steps[0].id = std::string("S") + date;
        server.add(entry);
    }
    ASSERT_TRUE(server.start());
    struct Case {
        Pickers pickers;
        std::vector<std::string> rpIds;
    };
    const wxDateTime none = wxInvalidDateTime;
    // Both ends of a range are inclusive: the step of the 15th is found from the 15th on and up to
    // the 15th. The last case empties the pickers again and gets all three steps.
    const Case cases[] = {
        {{day(2026, 12, 15), none, none}, {"RP20261215"}},
        {{none, day(2026, 12, 15), none}, {"RP20261215", "RP20261220"}},
        {{none, none, day(2026, 12, 15)}, {"RP20261214", "RP20261215"}},
        {{none, none, none}, {"RP20261214", "RP20261215", "RP20261220"}},
    };
    // One window serves all the cases, so each query also has to drop the dates of the one before.
    MainWindow window;
    window.useWorklistPeer(server.port());
    for (const Case& c : cases) {
        setPickers(window, c.pickers);
        window.query();
        std::vector<std::string> rpIds;
        for (const WLSCU::rpResults& record : window->displayedRecords())
            rpIds.push_back(record.RequestedProcedureID);
        // The order of the answers is not under test; the expected IDs are listed in ascending
        // order.
        std::sort(rpIds.begin(), rpIds.end());
        EXPECT_EQ(rpIds, c.rpIds) << server.output();
    }
}

TEST(DateFilter, TodayPutsTheCurrentDateIntoExactDate) {
    MainWindow window;
    wxCommandEvent today(wxEVT_MENU, AppDelegate::ID_TODAY);
    window->GetEventHandler()->ProcessEvent(today);
    // Today() is midnight at the start of the day, so the picker's value must carry no time of
    // day.
    EXPECT_EQ(window->dateExact()->GetValue(), wxDateTime::Today());
    EXPECT_FALSE(window->dateFrom()->GetValue().IsValid());
}

// F5 asks what the filters on screen ask, of the provider on screen, as
// Query does: a result never stands under filters it was not asked with.
TEST(RepeatQuery, UsesTheFiltersOnScreen) {
    zwltest::WorklistServer server;
    WorklistEntry ct;
    ct.requestedProcedureId = "RP-CT1";
    server.add(ct);
    // Copies the CT entry, so the two differ only in the procedure ID, the modality and the step
    // ID.
    WorklistEntry mr = ct;
    mr.requestedProcedureId = "RP-MR1";
    mr.steps[0].modality = "MR";
    mr.steps[0].id = "SPS2";
    server.add(mr);
    ASSERT_TRUE(server.start());
    MainWindow window;
    window.useWorklistPeer(server.port());
    wxCommandEvent f5(wxEVT_MENU, AppDelegate::ID_REPEAT_QUERY);

    for (const char* modality : {"CT", "MR", ""}) {
        SCOPED_TRACE(modality);
        // Only the field changes, without a press of Query, so a repeat of the earlier filter
        // would show the wrong records.
        window->textModality()->SetValue(wxString::FromUTF8(modality));
        window->GetEventHandler()->ProcessEvent(f5);
        // An empty modality filters nothing and both entries match; CT and MR match one each.
        const size_t expected = *modality == '\0' ? 2u : 1u;
        ASSERT_EQ(window->displayedRecords().size(), expected) << server.output();
        for (const WLSCU::rpResults& record : window->displayedRecords())
            if (*modality != '\0') EXPECT_EQ(record.sps.Modality, modality);
    }
    // Only the port on screen changes while the first server is still up. F5 would succeed if it
    // went back to the provider of the last query, so the failure shows that it reads the field.
    window->textWlPort()->SetValue(wxString::Format(wxT("%d"), zwltest::freePort()));
    StreamCapture capture;
    window->GetEventHandler()->ProcessEvent(f5);
    EXPECT_TRUE(window.status().StartsWith(wxT("Query failed: "))) << window.status();
}
