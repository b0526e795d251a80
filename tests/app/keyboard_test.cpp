// Real keyboard and mouse input. A key goes to whichever window has the
// focus, and a click to whichever window is on top, on the display that
// all test processes share, so this suite runs alone.
#include "AppDelegate.h"
#include "gui.h"

#include <gtest/gtest.h>

#include <wx/grid.h>
#include <wx/uiaction.h>
#include <wx/textctrl.h>

#include <functional>
#include <map>
#include <utility>
#include <wx/utils.h>

TEST(Keyboard, F1OpensTheAboutBox) {
    AppDelegate* window = zwltest::openMainWindow();
    int about = 0, help = 0;
    window->Bind(wxEVT_MENU, [&](wxCommandEvent&) { ++about; }, wxID_ABOUT);
    window->Bind(wxEVT_MENU, [&](wxCommandEvent&) { ++help; }, wxID_HELP);
    window->Raise();
    window->SetFocus();
    zwltest::pumpEvents();
    wxUIActionSimulator sim;
    sim.KeyDown(WXK_F1);
    sim.KeyUp(WXK_F1);
    for (int i = 0; i < 20 && about + help == 0; ++i) {
        wxMilliSleep(20);
        zwltest::pumpEvents();
    }
    EXPECT_EQ(about, 1);
    EXPECT_EQ(help, 0);
    zwltest::closeWindow(window);
}

namespace {

// Counts the button commands that reach the window, instead of running
// them.
struct Commands {
    explicit Commands(AppDelegate* window) {
        window->Bind(wxEVT_BUTTON, [this](wxCommandEvent& event) { ++count[event.GetId()]; });
    }
    std::map<int, int> count;
};

void focusAndSettle(wxWindow* control) {
    control->GetParent()->Raise();
    control->SetFocus();
    zwltest::pumpEvents();
}

void waitFor(const std::function<bool()>& done) {
    for (int i = 0; i < 25 && !done(); ++i) {
        wxMilliSleep(20);
        zwltest::pumpEvents();
    }
}

}  // namespace

// Typing a filter and pressing Enter queries; Enter elsewhere does not.
TEST(Keyboard, EnterInAFilterFieldRunsQuery) {
    AppDelegate* window = zwltest::openMainWindow();
    Commands commands(window);
    window->Raise();
    struct Case {
        wxTextCtrl* field;
        int key;
        int queries;
    };
    const Case cases[] = {
        {window->textStation(), WXK_RETURN, 1},
        {window->textModality(), WXK_RETURN, 1},
        {window->textModality(), WXK_NUMPAD_ENTER, 1},
        {window->textWlAet(), WXK_RETURN, 0},
    };
    for (const Case& c : cases) {
        commands.count.clear();
        focusAndSettle(c.field);
        wxUIActionSimulator sim;
        sim.Char(c.key);
        waitFor([&] { return commands.count[ID_QUERY] > 0; });
        EXPECT_EQ(commands.count[ID_QUERY], c.queries);
    }
    zwltest::closeWindow(window);
}

// Alt and the marked letter press the button.
TEST(Keyboard, ButtonsAnswerToTheirAccessKeys) {
    AppDelegate* window = zwltest::openMainWindow();
    Commands commands(window);
    window->Raise();
    focusAndSettle(window->gridRP());
    const std::pair<char, int> keys[] = {
        {'q', ID_QUERY}, {'v', ID_VERIFY}, {'s', ID_START}, {'c', ID_COMPLETE}, {'a', ID_ABORT},
    };
    for (const auto& [letter, id] : keys) {
        SCOPED_TRACE(letter);
        commands.count.clear();
        wxUIActionSimulator sim;
        sim.Char(letter, wxMOD_ALT);
        waitFor([&] { return commands.count[id] > 0; });
        EXPECT_EQ(commands.count[id], 1);
        EXPECT_EQ(commands.count.size(), 1u);
    }
    zwltest::closeWindow(window);
}

// F5 and Ctrl+T reach their commands from a filter field.
TEST(Keyboard, F5AndCtrlTReachTheirCommands) {
    const std::pair<int, int> cases[] = {
        {WXK_F5, AppDelegate::ID_REPEAT_QUERY},
        {'T', AppDelegate::ID_TODAY},
    };
    AppDelegate* window = zwltest::openMainWindow();
    std::map<int, int> reached;
    window->Bind(wxEVT_MENU, [&](wxCommandEvent& event) { ++reached[event.GetId()]; },
                 AppDelegate::ID_REPEAT_QUERY, AppDelegate::ID_TODAY);
    for (const auto& [key, command] : cases) {
        SCOPED_TRACE(command);
        reached.clear();
        focusAndSettle(window->textModality());
        wxUIActionSimulator sim;
        sim.Char(key, key == 'T' ? wxMOD_CONTROL : wxMOD_NONE);
        waitFor([&] { return !reached.empty(); });
        EXPECT_EQ(reached, (std::map<int, int>{{command, 1}}));
    }
    zwltest::closeWindow(window);
}

// Real clicks on a column label: the first sorts, a second one soon after
// (which the toolkit reports as a double click) reverses the order, and a
// click on a row label still selects its row and sorts nothing.
TEST(Mouse, LabelClicksSortAndReverse) {
    AppDelegate* window = zwltest::openMainWindow();
    window->Raise();
    zwltest::pumpEvents();
    wxGrid* grid = window->gridRP();
    const auto click = [&](const wxPoint& inLabels, wxWindow* labels) {
        wxUIActionSimulator mouse;
        mouse.MouseMove(labels->ClientToScreen(inLabels));
        zwltest::pumpEvents();
        mouse.MouseClick();
        for (int i = 0; i < 10; ++i) {
            wxMilliSleep(20);
            zwltest::pumpEvents();
        }
    };
    const wxPoint idLabel(grid->CellToRect(0, 1).GetLeft() + grid->GetColSize(1) / 2,
                          grid->GetColLabelSize() / 2);
    const std::pair<int, bool> expected[] = {{1, true}, {1, false}, {1, true}};
    for (const auto& [column, ascending] : expected) {
        click(idLabel, grid->GetGridColLabelWindow());
        EXPECT_EQ(grid->GetSortingColumn(), column);
        EXPECT_EQ(grid->IsSortOrderAscending(), ascending);
    }
    click(wxPoint(grid->GetRowLabelSize() / 2, grid->CellToRect(2, 0).GetTop() + 2),
          grid->GetGridRowLabelWindow());
    EXPECT_TRUE(grid->IsInSelection(2, 0));
    EXPECT_EQ(grid->GetSortingColumn(), 1);
    EXPECT_TRUE(grid->IsSortOrderAscending());
    zwltest::closeWindow(window);
}
