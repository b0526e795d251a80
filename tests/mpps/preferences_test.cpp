// SPDX-License-Identifier: Apache-2.0
// The preferences window: what it shows, what its buttons store, and that
// it lives on its own beside the main window.
#include "AppDelegate.h"
#include "DefaultsController.h"
#include "Preferences.h"
#include "gui.h"
#include "process.h"
#include "window.h"

#include <gtest/gtest.h>

#include <wx/tooltip.h>

#include <filesystem>
#include <vector>

using zwltest::MainWindow;
using zwltest::pumpEvents;
using zwltest::readFile;
using zwltest::testHome;

namespace {

// Lies in the directory that createUserDirectory makes, so the tests that write or expect this
// file call that first.
std::string settingsFile() { return testHome() + "/.zenti-wl-scu/zenti-wl.conf"; }

// The per-user directory that start-up creates; the harness does not start up.
void createUserDirectory() { std::filesystem::create_directories(testHome() + "/.zenti-wl-scu"); }

// A destroyed top-level window stays in wxTopLevelWindows until its deferred deletion runs, so
// windows waiting in wxPendingDelete are left out. The list is in order of creation, which puts
// the newest window last.
std::vector<Preferences*> openPreferences() {
    std::vector<Preferences*> found;
    for (wxWindow* window : wxTopLevelWindows)
        if (auto* preferences = dynamic_cast<Preferences*>(window))
            if (!wxPendingDelete.Member(preferences)) found.push_back(preferences);
    return found;
}

// Help > "Preferences..." as the operator chooses it.
Preferences* choosePreferences(const MainWindow& window) {
    // The result is the new window only if the count grew by exactly one. If none or several
    // opened it is null, which the callers catch with ASSERT_NE before they use the pointer.
    const size_t before = openPreferences().size();
    wxCommandEvent event(wxEVT_MENU, wxID_PREFERENCES);
    window->GetEventHandler()->ProcessEvent(event);
    pumpEvents();
    const std::vector<Preferences*> open = openPreferences();
    return open.size() == before + 1 ? open.back() : nullptr;
}

// Sends the button's command event directly, without a mouse; as a command event it can travel up
// from the button to its window. The window may be gone once pumpEvents returns, so callers must
// not use its pointer after a click that closes it.
void click(wxButton* button) {
    wxCommandEvent event(wxEVT_BUTTON, button->GetId());
    event.SetEventObject(button);
    button->GetEventHandler()->ProcessEvent(event);
    pumpEvents();
}

// Changes the controls only. Nothing reaches the settings file until "OK" or "Close" is clicked.
void edit(Preferences* p, bool sopiudByScu, const wxString& physician, const wxString& op,
          const wxString& protocol) {
    p->checkSopiudByScu()->SetValue(sopiudByScu);
    p->textPhysicianName()->SetValue(physician);
    p->textOperatorName()->SetValue(op);
    p->textProtocolName()->SetValue(protocol);
}

// The state of the four controls as one value, so that a single EXPECT_EQ compares them all and a
// failure prints both sides.
struct Shown {
    bool sopiudByScu;
    wxString physician, op, protocol;
    bool operator==(const Shown& o) const {
        return sopiudByScu == o.sopiudByScu && physician == o.physician && op == o.op &&
               protocol == o.protocol;
    }
};

// Lets GoogleTest print the values. The quotes make blanks at the ends visible, as in " KNEE ".
std::ostream& operator<<(std::ostream& os, const Shown& s) {
    return os << s.sopiudByScu << " \"" << s.physician.utf8_str().data() << "\" \""
              << s.op.utf8_str().data() << "\" \"" << s.protocol.utf8_str().data() << '"';
}

// Reads the controls, not the settings file, so a test can tell what a window displays from what
// has been stored.
Shown shown(Preferences* p) {
    return {p->checkSopiudByScu()->GetValue(), p->textPhysicianName()->GetValue(),
            p->textOperatorName()->GetValue(), p->textProtocolName()->GetValue()};
}

// What the window must show while there is no settings file.
const Shown kDefaults{false, "", "", ""};

}  // namespace

// Nothing is saved here, so the user directory is not created.
TEST(Preferences, LayoutLabelsTooltipsAndButtons) {
    MainWindow window;
    Preferences* p = choosePreferences(window);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->GetParent(), nullptr);
    EXPECT_EQ(p->GetTitle(), "");
    // As wide as ever; as tall as the TLS section needs, no control cut off.
    EXPECT_EQ(p->GetSize().GetWidth(), 521);
    // Only a lower bound, since the height follows from the contents; the next check makes sure
    // that the bottom edge of "OK" still fits in the client area.
    EXPECT_GE(p->GetSize().GetHeight(), 311);
    EXPECT_LE(p->buttonOk()->GetRect().GetBottom(), p->GetClientSize().GetHeight());
    EXPECT_TRUE(p->IsShown());
    EXPECT_TRUE(window->IsEnabled());  // modeless
    EXPECT_TRUE(p->HasFlag(wxTAB_TRAVERSAL));
    EXPECT_TRUE(p->HasFlag(wxRESIZE_BORDER | wxCLOSE_BOX | wxMAXIMIZE_BOX | wxMINIMIZE_BOX));

    struct Control {
        wxWindow* control;
        const char* label;
        const char* tooltip;
    };
    const Control controls[] = {
        {p->checkSopiudByScu(), "Create SOP Instance UID in SCU for N-CREATE",
         "(0002,0003) MediaStorageSOPInstanceUID"},
        {p->textPhysicianName(), "", "(0008,1050) PerformingPhysicianName"},
        {p->labelPhysicianName(), "Physician Name", "(0008,1050) PerformingPhysicianName"},
        {p->textOperatorName(), "", "(0008,1070) OperatorsName"},
        {p->labelOperatorName(), "Operator Name", ""},
        {p->textProtocolName(), "", "(0018,1030) ProtocolName"},
        {p->labelProtocolName(), "Protocol", ""},
        {p->buttonCancel(), "Cancel", ""},
        {p->buttonClose(), "Close", ""},
        {p->buttonOk(), "OK", ""},
        {p->buttonTrustedFile(), "File...", "Choose a PEM file of trusted certificates"},
        {p->buttonTrustedDirectory(), "Folder...",
         "Choose a directory of PEM files of trusted certificates"},
        {p->buttonCertificate(), "File...", "Choose the PEM file of this station's certificate"},
        {p->buttonPrivateKey(), "File...", "Choose the PEM file of this station's private key"},
    };
    for (const Control& c : controls) {
        SCOPED_TRACE(c.label);
        // A text field has content rather than a caption, so only its tooltip is compared and its
        // label in the table stays empty.
        if (dynamic_cast<wxTextCtrl*>(c.control) == nullptr) {
            EXPECT_EQ(c.control->GetLabel(), c.label);
        }
        EXPECT_EQ(c.control->GetToolTipText(), c.tooltip);
    }
    EXPECT_EQ(p->buttonCancel()->GetId(), wxID_CANCEL);
    EXPECT_EQ(p->buttonClose()->GetId(), wxID_CLOSE);
    EXPECT_EQ(p->buttonOk()->GetId(), wxID_OK);
    // Fields on the left with their labels on the right; buttons left to right.
    EXPECT_LT(p->textPhysicianName()->GetPosition().x, p->labelPhysicianName()->GetPosition().x);
    EXPECT_GE(p->textPhysicianName()->GetSize().GetWidth(), 300);
    EXPECT_EQ(p->textOperatorName()->GetSize().GetWidth(),
              p->textPhysicianName()->GetSize().GetWidth());
    EXPECT_LT(p->checkSopiudByScu()->GetPosition().y, p->textPhysicianName()->GetPosition().y);
    EXPECT_LT(p->textProtocolName()->GetPosition().y, p->buttonOk()->GetPosition().y);
    EXPECT_LT(p->buttonCancel()->GetPosition().x, p->buttonClose()->GetPosition().x);
    EXPECT_LT(p->buttonClose()->GetPosition().x, p->buttonOk()->GetPosition().x);
    // The buttons that choose a TLS file sit right of their field, on its
    // row, and inside the window.
    const auto screenRect = [](wxWindow* w) { return w->GetScreenRect(); };
    const struct {
        wxTextCtrl* field;
        wxButton* button;
    } browsing[] = {{p->textTrustedCertificates(), p->buttonTrustedFile()},
                    {p->textTrustedCertificates(), p->buttonTrustedDirectory()},
                    {p->textCertificate(), p->buttonCertificate()},
                    {p->textPrivateKey(), p->buttonPrivateKey()}};
    for (const auto& b : browsing) {
        SCOPED_TRACE(b.button->GetToolTipText());
        EXPECT_LT(screenRect(b.field).GetRight(), screenRect(b.button).GetLeft());
        // Two vertical ranges overlap when each starts before the other ends, which allows for
        // different heights. A field at 100 to 130 and a button at 98 to 132 pass (98 < 130, 132 >
        // 100); a button at 140 to 170 fails, as 140 is not below 130. Screen coordinates are used
        // because GetPosition is relative to each control's own parent.
        EXPECT_LT(screenRect(b.button).GetTop(), screenRect(b.field).GetBottom());
        EXPECT_GT(screenRect(b.button).GetBottom(), screenRect(b.field).GetTop());
        // The right edge of the client area is converted to screen coordinates, to match the
        // rectangle it is compared with.
        EXPECT_LE(screenRect(b.button).GetRight(),
                  p->ClientToScreen(wxPoint(p->GetClientSize().GetWidth(), 0)).x);
    }
    EXPECT_LT(screenRect(p->buttonTrustedFile()).GetRight(),
              screenRect(p->buttonTrustedDirectory()).GetLeft());
    // The window has no parent, so the end of the main window would not take it along. Destroy
    // only schedules the deletion; pumpEvents lets it happen before the test ends.
    p->Destroy();
    pumpEvents();
}

TEST(Preferences, FirstRunShowsTheDefaultsAndCancelWritesNothing) {
    createUserDirectory();
    MainWindow window;
    Preferences* p = choosePreferences(window);
    ASSERT_NE(p, nullptr);
    // There is no settings file yet, so these values can only be the defaults.
    EXPECT_EQ(shown(p), kDefaults);
    // Every field is moved away from its default, so that any one of them leaking through "Cancel"
    // would show below.
    edit(p, true, "Dr^Who", "Op", "KNEE");
    click(p->buttonCancel());
    EXPECT_TRUE(openPreferences().empty());
    // The file must not exist at all: neither opening the window nor cancelling it may write even
    // the defaults.
    EXPECT_FALSE(std::filesystem::exists(settingsFile()));
    Preferences* again = choosePreferences(window);
    ASSERT_NE(again, nullptr);
    // The cancelled edits must not survive in memory either, where a new window could pick them
    // up.
    EXPECT_EQ(shown(again), kDefaults);
    // The title bar's close box saves nothing either.
    edit(again, true, "Dr^Who", "Op", "KNEE");
    // With false the close can be vetoed, as with the close box; the empty list below shows that
    // it was not.
    again->Close(false);
    pumpEvents();
    EXPECT_TRUE(openPreferences().empty());
    EXPECT_FALSE(std::filesystem::exists(settingsFile()));
}

TEST(Preferences, ShowsWhatTheSettingsFileHolds) {
    createUserDirectory();
    // The key with nothing after the equals sign must read as an empty field, and the 1 as a
    // ticked box.
    zwltest::writeFile(settingsFile(), "SopiudByScu=1\nPerformingPhysicianName=Dr^Who\n"
                                       "OperatorsName=\nProtocolName=KNEE\n");
    MainWindow window;
    Preferences* p = choosePreferences(window);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(shown(p), (Shown{true, "Dr^Who", "", "KNEE"}));
    click(p->buttonCancel());
}

// "OK" and "Close" both store exactly what the fields show (an emptied
// field too) and write the file at once; the next window shows it.
TEST(Preferences, OkAndCloseSaveAndFlushTheFourKeys) {
    createUserDirectory();
    MainWindow window;
    struct Case {
        int button;
        Shown edited;
        std::string file;
    };
    // The second case changes all four values of the first: the box from on to off, the physician
    // from filled to empty, the operator from empty to filled, the protocol to another text. A key
    // that was not written again would keep its old value and fail. The blanks around KNEE are
    // kept by quotes in the file.
    const Case cases[] = {
        {wxID_OK, {true, "Dr^Who", "", " KNEE "},
         "SopiudByScu=1\nPerformingPhysicianName=Dr^Who\nOperatorsName=\n"
         "ProtocolName=\" KNEE \"\n"},
        {wxID_CLOSE, {false, "", "Op^Erator", "HEAD"},
         "SopiudByScu=0\nPerformingPhysicianName=\nOperatorsName=Op^Erator\n"
         "ProtocolName=HEAD\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        Preferences* p = choosePreferences(window);
        ASSERT_NE(p, nullptr);
        edit(p, c.edited.sopiudByScu, c.edited.physician, c.edited.op, c.edited.protocol);
        click(c.button == wxID_OK ? p->buttonOk() : p->buttonClose());
        EXPECT_TRUE(openPreferences().empty());
        EXPECT_EQ(readFile(settingsFile()), c.file);
        // A fresh window has to show the stored values, including the blanks and the emptied
        // field. It is cancelled, so the file stays as it is for the next case.
        Preferences* next = choosePreferences(window);
        ASSERT_NE(next, nullptr);
        EXPECT_EQ(shown(next), c.edited);
        click(next->buttonCancel());
    }
}

// Each choice of the menu item opens one more window showing the settings
// as they were then; the window confirmed last decides.
TEST(Preferences, TwoWindowsTheLastConfirmedWins) {
    createUserDirectory();
    MainWindow window;
    // Both windows are opened before anything is saved, so both start from the same settings.
    Preferences* first = choosePreferences(window);
    Preferences* second = choosePreferences(window);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    ASSERT_NE(first, second);
    EXPECT_EQ(openPreferences().size(), 2u);
    // The second window is edited first but confirmed last, which shows that the order of
    // confirming decides, not the order of editing.
    edit(second, false, "Second", "Second", "SECOND");
    edit(first, true, "First", "First", "FIRST");
    click(first->buttonOk());
    // Saving from the first window must not refresh the second, which would wipe out edits the
    // operator has not confirmed.
    EXPECT_EQ(shown(second), (Shown{false, "Second", "Second", "SECOND"}));
    click(second->buttonClose());
    // All four keys come from the second window: its save replaces the first one's values and does
    // not merge with them.
    EXPECT_EQ(readFile(settingsFile()),
              "SopiudByScu=0\nPerformingPhysicianName=Second\nOperatorsName=Second\n"
              "ProtocolName=SECOND\n");
}

// The window has no parent: quitting the main window leaves it open (and so
// the program running) until it is closed as well.
TEST(Preferences, OutlivesTheMainWindow) {
    createUserDirectory();
    // The test quits this window itself, and the pointer must not be used after that.
    auto* main = zwltest::openMainWindow();
    wxCommandEvent choose(wxEVT_MENU, wxID_PREFERENCES);
    main->GetEventHandler()->ProcessEvent(choose);
    pumpEvents();
    wxCommandEvent quit(wxEVT_MENU, wxID_EXIT);
    main->GetEventHandler()->ProcessEvent(quit);
    pumpEvents();
    // Exactly one window is left, so the first entry of the list has to be the preferences window;
    // the cast confirms it.
    ASSERT_EQ(wxTopLevelWindows.GetCount(), 1u);
    auto* p = dynamic_cast<Preferences*>(wxTopLevelWindows.GetFirst()->GetData());
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(p->IsShown());
    // wxWidgets asks this of the remaining top-level windows when it decides whether to exit after
    // one closes; true keeps the event loop running.
    EXPECT_TRUE(p->ShouldPreventAppExit());
    // Saving has to work with the main window already gone.
    edit(p, true, "After", "Quit", "P");
    click(p->buttonOk());
    // With this window closed no top-level window remains that could keep the program running.
    EXPECT_EQ(wxTopLevelWindows.GetCount(), 0u);
    EXPECT_EQ(readFile(settingsFile()),
              "SopiudByScu=1\nPerformingPhysicianName=After\nOperatorsName=Quit\nProtocolName=P\n");
}
