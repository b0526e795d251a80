// SPDX-License-Identifier: Apache-2.0
// The preferences window and the main window's filters as an operator
// without a mouse and a screen reader meet them: Esc, Tab, the names the
// accessibility layer gives each field, and what OK refuses.
#include "AppDelegate.h"
#include "Preferences.h"
#include "gui.h"
#include "process.h"
#include "window.h"

#include <gtest/gtest.h>

#include <wx/datectrl.h>
#include <wx/timectrl.h>
#include <wx/uiaction.h>

#include <gtk/gtk.h>

#include <filesystem>

using zwltest::MainWindow;
using zwltest::pumpEvents;
using zwltest::pumpEventsUntil;
using zwltest::testHome;

namespace {

std::string settingsFile() { return testHome() + "/.zenti-wl-scu/zenti-wl.conf"; }

Preferences* openPreferences() {
    for (wxWindow* window : wxTopLevelWindows)
        if (auto* preferences = dynamic_cast<Preferences*>(window))
            if (!wxPendingDelete.Member(preferences)) return preferences;
    return nullptr;
}

// Help > "Preferences..." as the operator chooses it; the window raised
// and its first field holding the keyboard focus.
Preferences* choosePreferences(const MainWindow& window) {
    wxCommandEvent event(wxEVT_MENU, wxID_PREFERENCES);
    window->GetEventHandler()->ProcessEvent(event);
    Preferences* p = openPreferences();
    if (p == nullptr) return nullptr;
    p->Raise();
    p->textPhysicianName()->SetFocus();
    pumpEventsUntil([p] { return p->textPhysicianName()->HasFocus(); });
    return p;
}

void click(wxButton* button) {
    wxCommandEvent event(wxEVT_BUTTON, button->GetId());
    event.SetEventObject(button);
    button->GetEventHandler()->ProcessEvent(event);
    pumpEvents();
}

// What a screen reader announces for a control: its accessible name, else
// the text of the label it is labelled by (as Orca reads a form).
wxString announcedName(wxWindow* control) {
    AtkObject* accessible = gtk_widget_get_accessible(control->GetHandle());
    const gchar* own = atk_object_get_name(accessible);
    if (own != nullptr && *own != '\0') return wxString::FromUTF8(own);
    wxString name;
    AtkRelationSet* relations = atk_object_ref_relation_set(accessible);
    if (AtkRelation* labelledBy =
            atk_relation_set_get_relation_by_type(relations, ATK_RELATION_LABELLED_BY)) {
        GPtrArray* targets = atk_relation_get_target(labelledBy);
        if (targets->len > 0)
            name = wxString::FromUTF8(atk_object_get_name(ATK_OBJECT(g_ptr_array_index(targets, 0))));
    }
    g_object_unref(relations);
    return name;
}

// The control that holds the keyboard focus, or the wx control a focused
// part belongs to.
bool focusIsIn(wxWindow* control) {
    for (wxWindow* focus = wxWindow::FindFocus(); focus != nullptr; focus = focus->GetParent())
        if (focus == control) return true;
    return false;
}

}  // namespace

// Esc is Cancel: the window closes and nothing is written.
TEST(PreferencesKeys, EscClosesWithoutSaving) {
    MainWindow window;
    Preferences* p = choosePreferences(window);
    ASSERT_NE(p, nullptr);
    p->textOperatorName()->SetValue(wxT("Typed^But Not Saved"));
    wxUIActionSimulator().Char(WXK_ESCAPE);
    EXPECT_TRUE(pumpEventsUntil([] { return openPreferences() == nullptr; }));
    EXPECT_FALSE(std::filesystem::exists(settingsFile()));
}

// Tab from each TLS field reaches the buttons that fill it in, then the
// next field; those buttons are as high as the window's other buttons.
TEST(PreferencesKeys, TabReachesTheFileButtonsAfterTheirField) {
    MainWindow window;
    Preferences* p = choosePreferences(window);
    ASSERT_NE(p, nullptr);
    p->textTrustedCertificates()->SetFocus();
    ASSERT_TRUE(pumpEventsUntil([p] { return p->textTrustedCertificates()->HasFocus(); }));
    wxWindow* const order[] = {p->buttonTrustedFile(), p->buttonTrustedDirectory(),
                               p->textCertificate(), p->buttonCertificate(),
                               p->textPrivateKey(), p->buttonPrivateKey()};
    for (wxWindow* next : order) {
        SCOPED_TRACE(next->GetToolTipText());
        wxUIActionSimulator().Char(WXK_TAB);
        EXPECT_TRUE(pumpEventsUntil([next] { return focusIsIn(next); }));
    }
    for (wxButton* button : {p->buttonTrustedFile(), p->buttonTrustedDirectory(),
                             p->buttonCertificate(), p->buttonPrivateKey()})
        EXPECT_EQ(button->GetSize().GetHeight(), p->buttonOk()->GetSize().GetHeight());
    click(p->buttonCancel());
}

// Each field is announced by its own label, the TLS paths included.
TEST(PreferencesKeys, EachFieldIsNamedByItsOwnLabel) {
    MainWindow window;
    Preferences* p = choosePreferences(window);
    ASSERT_NE(p, nullptr);
    const struct {
        wxWindow* field;
        const char* name;
    } fields[] = {
        {p->textPhysicianName(), "Physician Name"},
        {p->textOperatorName(), "Operator Name"},
        {p->textProtocolName(), "Protocol"},
        {p->textTrustedCertificates(), "Trusted Certificates"},
        {p->textCertificate(), "Certificate"},
        {p->textPrivateKey(), "Private Key"},
    };
    for (const auto& f : fields) EXPECT_EQ(announcedName(f.field), wxString(f.name));
    click(p->buttonCancel());
}

// The main window's date and time filters and the two time check boxes,
// which have no text of their own, are named.
TEST(PreferencesKeys, DateAndTimeFiltersAreNamed) {
    MainWindow window;
    const struct {
        wxWindow* control;
        const char* name;
    } controls[] = {
        {window->dateExact(), "Exact date"},
        {window->dateFrom(), "From date"},
        {window->dateTo(), "To date"},
        {window->timeExact(), "Start time"},
        {window->checkBeforeTime(), "Steps starting at this time or before"},
        {window->checkAfterTime(), "Steps starting at this time or later"},
    };
    for (const auto& c : controls) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(announcedName(c.control), wxString(c.name));
        // The part that takes the focus (the text of a picker) too.
        for (wxWindow* part : c.control->GetChildren())
            if (part->AcceptsFocus()) EXPECT_EQ(announcedName(part), wxString(c.name));
    }
}

// TLS switched on without trusted certificates: OK and Close refuse and
// say why; nothing is written until the store is given.
TEST(PreferencesKeys, TlsWithoutTrustedCertificatesIsRefused) {
    MainWindow window;
    Preferences* p = choosePreferences(window);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(p->textNotice()->IsShown());  // the unset names
    p->checkTlsWorklist()->SetValue(true);
    p->textTrustedCertificates()->SetValue(wxT("  "));
    for (wxButton* button : {p->buttonOk(), p->buttonClose()}) {
        click(button);
        ASSERT_EQ(openPreferences(), p);
        EXPECT_TRUE(p->textNotice()->IsShown());
        EXPECT_TRUE(p->textNotice()->GetLabel().StartsWith(
            wxT("Not saved: TLS is switched on but no trusted certificates are given")))
            << p->textNotice()->GetLabel();
        EXPECT_FALSE(std::filesystem::exists(settingsFile()));
    }
    p->textTrustedCertificates()->SetValue(wxString::FromUTF8((testHome() + "/ca.pem").c_str()));
    click(p->buttonOk());
    EXPECT_EQ(openPreferences(), nullptr);
    EXPECT_NE(zwltest::readFile(settingsFile()).find("TrustedCertificates="), std::string::npos);
}

// Names nobody set are said at start-up and in Preferences; once they are
// set, neither says anything.
TEST(PreferencesKeys, UnsetNamesAreSaid) {
    {
        MainWindow window;
        // A field of its own: the first one tells what the last command did.
        ASSERT_EQ(window->GetStatusBar()->GetFieldsCount(), 2);
        EXPECT_EQ(window->GetStatusBar()->GetStatusText(1),
                  wxT("MPPS names not set: Help > Preferences"));
        Preferences* p = choosePreferences(window);
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(p->textNotice()->IsShown());
        wxString notice = p->textNotice()->GetLabel();
        notice.Replace(wxT("\n"), wxT(" "));
        EXPECT_EQ(notice, wxT("Not set in Preferences: Physician Name, Operator Name, Protocol "
                              "(the MPPS messages carry them empty)."));
        // The notice takes room of its own: nothing below the fields is cut.
        for (wxWindow* control : {static_cast<wxWindow*>(p->textPrivateKey()),
                                  static_cast<wxWindow*>(p->buttonPrivateKey())})
            EXPECT_LE(control->GetScreenRect().GetBottom(),
                      p->textNotice()->GetScreenRect().GetTop());
        EXPECT_LE(p->buttonOk()->GetRect().GetBottom(), p->GetClientSize().GetHeight());
        p->textPhysicianName()->SetValue(wxT("Dr^Who"));
        p->textOperatorName()->SetValue(wxT("Op^Erator"));
        p->textProtocolName()->SetValue(wxT("KNEE"));
        click(p->buttonOk());
    }
    MainWindow again;
    EXPECT_EQ(again->GetStatusBar()->GetFieldsCount(), 1);
    Preferences* p = choosePreferences(again);
    ASSERT_NE(p, nullptr);
    EXPECT_FALSE(p->textNotice()->IsShown());
    click(p->buttonCancel());
}
