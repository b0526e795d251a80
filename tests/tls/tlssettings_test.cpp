// SPDX-License-Identifier: Apache-2.0
// The [TLS] group of the settings: switches, certificate files and the
// private key, read from the per-user file and checked before any command
// could use them.
#include "DefaultsController.h"
#include "capture.h"
#include "Preferences.h"
#include "certificates.h"
#include "gui.h"
#include "process.h"
#include "tlssettings.h"
#include "window.h"

#include <gtest/gtest.h>

#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/modalhook.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include <gtk/gtk.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

using zwltest::Certificates;

namespace {

std::string settingsFile() { return zwltest::testHome() + "/.zenti-wl-scu/zenti-wl.conf"; }

tlssettings::TlsSettings readFrom(const std::string& content, std::vector<std::string>* problems) {
    std::filesystem::create_directories(zwltest::testHome() + "/.zenti-wl-scu");
    zwltest::writeFile(settingsFile(), content);
    DefaultsController::ResetInstance();
    return tlssettings::read(problems);
}

}  // namespace

TEST(TlsSettings, SwitchesAreOnOrOff) {
    const struct {
        const char* text;
        std::optional<bool> on;
    } cases[] = {
        {"on", true},   {"ON", true},     {" On ", true}, {"1", true},    {"yes", true},
        {"true", true}, {"off", false},   {"Off", false}, {"0", false},   {"no", false},
        {"false", false}, {"", std::nullopt}, {"onn", std::nullopt}, {"2", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(tlssettings::parseSwitch(c.text), c.on) << c.text;
}

TEST(TlsSettings, AKeyFileOthersCanReachIsRefused) {
    zwltest::TempDir dir;
    const std::string key = dir.file("station.key");
    zwltest::writeFile(key, "-----BEGIN PRIVATE KEY-----\n");
    std::filesystem::create_symlink(key, dir.file("linked.key"));
    const struct {
        mode_t mode;
        const char* path;
        const char* problem;
    } cases[] = {
        {0600, "station.key", ""},
        {0400, "station.key", ""},
        {0600, "linked.key", ""},
        {0640, "station.key", "can be read or changed by others (mode 0640); only its owner may have access to it"},
        {0604, "station.key", "can be read or changed by others (mode 0604); only its owner may have access to it"},
        {0620, "station.key", "can be read or changed by others (mode 0620); only its owner may have access to it"},
        {0644, "linked.key", "can be read or changed by others (mode 0644); only its owner may have access to it"},
        {0600, "missing.key", "cannot be used: No such file or directory"},
        {0600, "", "is not a file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        SCOPED_TRACE(c.mode);
        ASSERT_EQ(::chmod(key.c_str(), c.mode), 0);
        const std::string path = std::string(c.path).empty() ? dir.path() : dir.file(c.path);
        const std::string expected =
            std::string(c.problem).empty() ? "" : "the private key file " + path + " " + c.problem;
        EXPECT_EQ(tlssettings::keyFileProblem(path), expected);
    }
}

// What the group holds, and what stops TLS from being used.
TEST(TlsSettings, TheGroupIsReadAndChecked) {
    Certificates certificates;
    ASSERT_TRUE(certificates.ok()) << certificates.error();
    const Certificates::Pair station = certificates.make("station");
    const std::string trusted = certificates.authority();
    const std::string open = zwltest::testHome() + "/open.key";
    zwltest::writeFile(open, zwltest::readFile(station.privateKey));
    ASSERT_EQ(::chmod(open.c_str(), 0644), 0);

    const struct {
        const char* name;
        std::string group;
        bool worklist, mpps;
        std::vector<std::string> problems;
    } cases[] = {
        {"no group: off", "", false, false, {}},
        {"one peer, verified", "Worklist=on\nTrustedCertificates=" + trusted + "\n", true, false, {}},
        {"both, mutual", "Worklist=on\nMpps=1\nTrustedCertificates=" + trusted +
                             "\nCertificate=" + station.certificate + "\nPrivateKey=" +
                             station.privateKey + "\n",
         true, true, {}},
        {"on without trusted certificates", "Mpps=on\n", false, true,
         {"[TLS] TrustedCertificates is not set: no provider's certificate can be verified"}},
        {"a mistyped switch counts as on", "Worklist=onn\nTrustedCertificates=" + trusted + "\n",
         true, false, {"[TLS] Worklist=onn is neither on nor off"}},
        {"a key without its certificate",
         "Mpps=on\nTrustedCertificates=" + trusted + "\nPrivateKey=" + station.privateKey + "\n",
         false, true, {"[TLS] Certificate and PrivateKey go together: one of them is not set"}},
        {"a key others can read",
         "Mpps=on\nTrustedCertificates=" + trusted + "\nCertificate=" + station.certificate +
             "\nPrivateKey=" + open + "\n",
         false, true,
         {"the private key file " + open +
          " can be read or changed by others (mode 0644); only its owner may have access to it"}},
        {"trusted certificates that are not there",
         "Worklist=on\nTrustedCertificates=/nonexistent/ca.pem\n", true, false,
         {"the trusted certificates /nonexistent/ca.pem cannot be used: No such file or directory"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> problems;
        const tlssettings::TlsSettings tls =
            readFrom(c.group.empty() ? std::string() : "[TLS]\n" + c.group, &problems);
        EXPECT_EQ(tls.worklist, c.worklist);
        EXPECT_EQ(tls.mpps, c.mpps);
        EXPECT_EQ(problems, c.problems);
    }
    // Reading an absent group leaves no trace in the file a save writes.
    std::vector<std::string> problems;
    readFrom("OperatorsName=Op\n", &problems);
    DefaultsController::Instance()->setString("Op2", "OperatorsName");
    ASSERT_TRUE(DefaultsController::Instance()->Flush(false));
    EXPECT_EQ(zwltest::readFile(settingsFile()), "OperatorsName=Op2\n");
}

// What the preferences window stores: only what the operator changed, so
// that a value the site presets in the system-wide file stays preset.
TEST(TlsSettings, WritingStoresOnlyWhatChanged) {
    using tlssettings::TlsSettings;
    const struct {
        const char* name;
        std::string user, site;
        TlsSettings edited;
        std::string saved;
    } cases[] = {
        {"nothing stored, nothing changed", "OperatorsName=Op\n", "", {}, "OperatorsName=Op\n"},
        {"switched on with trusted certificates", "OperatorsName=Op\n", "",
         {true, false, "/site/ca.pem", "", ""},
         "OperatorsName=Op\n[TLS]\nWorklist=on\nTrustedCertificates=/site/ca.pem\n"},
        {"all five", "", "",
         {true, true, "/site/ca", "/site/station.pem", "/site/station.key"},
         "[TLS]\nWorklist=on\nMpps=on\nTrustedCertificates=/site/ca\n"
         "Certificate=/site/station.pem\nPrivateKey=/site/station.key\n"},
        {"the site's presets kept as they are", "OperatorsName=Op\n",
         "[TLS]\nWorklist=on\nTrustedCertificates=/site/ca.pem\n",
         {true, false, "/site/ca.pem", "", ""}, "OperatorsName=Op\n"},
        {"a preset switched off by the operator", "",
         "[TLS]\nWorklist=on\nTrustedCertificates=/site/ca.pem\n",
         {false, false, "/site/ca.pem", "", ""}, "[TLS]\nWorklist=off\n"},
        {"emptied and changed fields", "[TLS]\nMpps=yes\nCertificate=/a.pem\nPrivateKey=/a.key\n", "",
         {false, true, "", "", "/b.key"},
         "[TLS]\nMpps=yes\nCertificate=\nPrivateKey=/b.key\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        zwltest::writeFile(zwltest::systemSettingsFile(), c.site);
        std::vector<std::string> problems;
        readFrom(c.user, &problems);
        tlssettings::write(c.edited);
        DefaultsController::Instance()->Flush(false);
        EXPECT_EQ(zwltest::readFile(settingsFile()), c.saved);
    }
    zwltest::writeFile(zwltest::systemSettingsFile(), "");
    DefaultsController::ResetInstance();
}

namespace {

// Presses Tab until target has the focus; false when it never does. Each
// press is awaited until the focus moved (a press the display dropped is
// repeated).
bool tabTo(wxWindow* target) {
    for (int i = 0; i < 30 && wxWindow::FindFocus() != target; ++i) {
        const wxWindow* const before = wxWindow::FindFocus();
        wxUIActionSimulator keys;
        keys.Char(WXK_TAB);
        zwltest::pumpEventsUntil([&] { return wxWindow::FindFocus() != before; },
                                 std::chrono::seconds(2));
    }
    return wxWindow::FindFocus() == target;
}

// The Preferences window is gone (OK or Cancel pressed and handled).
bool preferencesClosed() {
    return zwltest::pumpEventsUntil([] {
        for (wxWindow* w : wxTopLevelWindows)
            if (dynamic_cast<Preferences*>(w) != nullptr && w->IsShown() && !w->IsBeingDeleted())
                return false;
        return true;
    });
}

}  // namespace

namespace {

// The Preferences window as the Help menu opens it.
Preferences* openPreferences(zwltest::MainWindow& window) {
    wxCommandEvent choose(wxEVT_MENU, wxID_PREFERENCES);
    window->GetEventHandler()->ProcessEvent(choose);
    zwltest::pumpEvents();
    for (wxWindow* w : wxTopLevelWindows)
        if (auto* found = dynamic_cast<Preferences*>(w)) return found;
    return nullptr;
}

}  // namespace

// A site locks keys of its file: the user's values for them are ignored,
// each with a note on the error stream (which the log copies), the window
// shows them disabled, and confirming it leaves them as the site set them.
TEST(TlsSettings, TheSiteLocksKeysThatTheUserCannotChange) {
    zwltest::writeFile(zwltest::systemSettingsFile(),
                       "[TLS]\nWorklist=on\nTrustedCertificates=/site/ca.pem\n"
                       "[Locked]\nTLS=Worklist, TrustedCertificates, Mpps\n");
    const std::string user =
        "OperatorsName=Op\n[TLS]\nWorklist=off\nMpps=on\nTrustedCertificates=/tmp/planted\n"
        "Certificate=/home/station.pem\n";
    std::vector<std::string> problems;
    tlssettings::TlsSettings tls;
    {
        zwltest::StreamCapture capture;
        tls = readFrom(user, &problems);
        EXPECT_EQ(capture.err(),
                  "[TLS] Worklist is locked by the site: the value in the user's settings is "
                  "ignored\n"
                  "[TLS] TrustedCertificates is locked by the site: the value in the user's "
                  "settings is ignored\n"
                  "[TLS] Mpps is locked by the site: the value in the user's settings is "
                  "ignored\n");
    }
    EXPECT_TRUE(tls.worklist);
    EXPECT_FALSE(tls.mpps) << "locked to its default: the site sets none";
    EXPECT_EQ(tls.trustedCertificates, "/site/ca.pem");
    EXPECT_EQ(tls.certificate, "/home/station.pem") << "not locked";

    {
        zwltest::StreamCapture capture;
        zwltest::MainWindow window;
        Preferences* p = openPreferences(window);
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(p->checkTlsWorklist()->GetValue());
        EXPECT_EQ(p->textTrustedCertificates()->GetValue(), "/site/ca.pem");
        for (wxWindow* locked : std::vector<wxWindow*>{
                 p->checkTlsWorklist(), p->checkTlsMpps(), p->textTrustedCertificates(),
                 p->buttonTrustedFile(), p->buttonTrustedDirectory()})
            EXPECT_FALSE(locked->IsEnabled()) << locked->GetName();
        for (wxWindow* open : std::vector<wxWindow*>{
                 p->textCertificate(), p->buttonCertificate(), p->textPrivateKey(),
                 p->textOperatorName(), p->checkSopiudByScu()})
            EXPECT_TRUE(open->IsEnabled()) << open->GetName();
        p->Close(true);
        zwltest::pumpEvents();
    }

    // Whatever is written to a locked key is dropped; the user's file keeps
    // what it held.
    tlssettings::write({false, true, "/tmp/other", "/home/station.pem", ""});
    DefaultsController::Instance()->Flush(false);
    EXPECT_EQ(zwltest::readFile(settingsFile()), user);
    tls = tlssettings::read(&problems);
    EXPECT_TRUE(tls.worklist);
    EXPECT_FALSE(tls.mpps);
    EXPECT_EQ(tls.trustedCertificates, "/site/ca.pem");
    zwltest::writeFile(zwltest::systemSettingsFile(), "");
    DefaultsController::ResetInstance();
}

// The operator reaches the TLS settings with the keyboard alone, from the
// first field to OK, and what was typed is what the per-user file holds.
TEST(TlsSettings, ThePreferencesWindowSetsThemWithTheKeyboard) {
    std::filesystem::create_directories(zwltest::testHome() + "/.zenti-wl-scu");
    zwltest::writeFile(zwltest::systemSettingsFile(), "[TLS]\nTrustedCertificates=/site/ca\n");
    DefaultsController::ResetInstance();
    zwltest::MainWindow window;
    Preferences* p = openPreferences(window);
    ASSERT_NE(p, nullptr);
    EXPECT_FALSE(p->checkTlsWorklist()->GetValue());
    EXPECT_EQ(p->textTrustedCertificates()->GetValue(), "/site/ca");
    p->Raise();
    p->textPhysicianName()->SetFocus();
    ASSERT_TRUE(zwltest::pumpEventsUntil([&] { return wxWindow::FindFocus() == p->textPhysicianName(); }));

    wxUIActionSimulator keys;
    ASSERT_TRUE(tabTo(p->checkTlsMpps()));
    keys.Char(' ');
    ASSERT_TRUE(tabTo(p->textCertificate()));
    keys.Text("/site/station.pem");
    ASSERT_TRUE(tabTo(p->textPrivateKey()));
    keys.Text("/site/station.key");
    ASSERT_TRUE(zwltest::pumpEventsUntil(
        [&] { return p->textPrivateKey()->GetValue() == "/site/station.key"; }));
    ASSERT_TRUE(tabTo(p->buttonOk()));
    keys.Char(' ');
    ASSERT_TRUE(preferencesClosed());

    EXPECT_EQ(zwltest::readFile(settingsFile()),
              "SopiudByScu=0\nPerformingPhysicianName=\nOperatorsName=\n"
              "ProtocolName=\n[TLS]\nMpps=on\n"
              "Certificate=/site/station.pem\nPrivateKey=/site/station.key\n");
    zwltest::writeFile(zwltest::systemSettingsFile(), "");
    DefaultsController::ResetInstance();
}

namespace {

// Answers the file and directory dialogs as an operator would: the dialog
// opens, the answer is entered in it, and it is accepted (or cancelled)
// the way its own buttons do it. The toolkit's dialogs tell the chosen path
// only once they have been answered so, hence GTK's own response.
class DialogAnswers : public wxModalDialogHook {
public:
    struct Seen {
        bool directory;
        std::string startDirectory;  // file dialogs only
        std::string startName;
    };

    DialogAnswers() {
        m_timer.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { tick(); });
        Register();
    }
    ~DialogAnswers() override { Unregister(); }

    // The answer to the next dialog: a path, accepted; or a cancel.
    void answer(const std::string& path, bool accept = true) {
        m_path = path;
        m_accept = accept;
    }

    std::vector<Seen> seen;
    int ended = 0;  // dialogs answered

protected:
    // A file dialog of the toolkit enters twice (its own ShowModal, then
    // the one of every dialog): the outer call counts.
    int Enter(wxDialog* dialog) override {
        if (m_depth++ > 0) return wxID_NONE;
        Seen s{dynamic_cast<wxDirDialog*>(dialog) != nullptr, "", ""};
        if (auto* files = dynamic_cast<wxFileDialog*>(dialog)) {
            s.startDirectory = files->GetDirectory().utf8_string();
            s.startName = files->GetFilename().utf8_string();
        }
        seen.push_back(s);
        m_dialog = dialog;
        m_ticks = 0;
        m_timer.Start(20);
        return wxID_NONE;  // shown, and answered by tick()
    }
    void Exit(wxDialog*) override {
        if (--m_depth > 0) return;
        m_timer.Stop();
        m_dialog = nullptr;
        ++ended;
    }

private:
    // What the dialog shows as chosen now.
    std::string shown() const {
        if (auto* files = dynamic_cast<wxFileDialog*>(m_dialog))
            return files->GetPath().utf8_string();
        gchar* folder = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(m_dialog->GetHandle()));
        const std::string path = folder != nullptr ? folder : "";
        g_free(folder);
        return path;
    }

    // The dialog shows a path it is given only once it has read the
    // folder, and a listing that arrives late may move the selection to
    // its first row instead; so the path is given again every few ticks
    // until the dialog shows it, and the answer waits for that (a dialog
    // that never shows it is answered after kGiveUpTicks, and the test
    // fails on the field).
    static constexpr int kGiveUpTicks = 1000;

    void tick() {
        if (m_dialog == nullptr) return;
        if (m_accept && shown() != m_path && m_ticks < kGiveUpTicks) {
            if (m_ticks++ % 5 == 0) {
                if (auto* files = dynamic_cast<wxFileDialog*>(m_dialog)) files->SetPath(m_path);
                else static_cast<wxDirDialog*>(m_dialog)->SetPath(m_path);
            }
            return;
        }
        m_timer.Stop();
        gtk_dialog_response(GTK_DIALOG(m_dialog->GetHandle()),
                            m_accept ? GTK_RESPONSE_ACCEPT : GTK_RESPONSE_CANCEL);
    }

    wxTimer m_timer;
    wxDialog* m_dialog = nullptr;
    int m_ticks = 0;
    int m_depth = 0;
    std::string m_path;
    bool m_accept = true;
};


}  // namespace

// Each TLS field has a button that chooses its file (the trusted
// certificates also a directory) in a dialog that starts where the field
// points; the choice fills the field, a cancel leaves it, and the buttons
// are reached with Tab and pressed with the space bar like any other.
TEST(TlsSettings, ThePreferencesWindowChoosesTheFilesInDialogs) {
    std::filesystem::create_directories(zwltest::testHome() + "/.zenti-wl-scu");
    const std::string site = zwltest::testHome() + "/site";
    std::filesystem::create_directories(site + "/old");
    std::filesystem::create_directories(site + "/trusted");
    for (const char* name : {"old/ca.pem", "ca.pem", "station.pem", "station.key"})
        zwltest::writeFile(site + "/" + name, "-----BEGIN CERTIFICATE-----\n");
    zwltest::writeFile(zwltest::systemSettingsFile(),
                       "[TLS]\nTrustedCertificates=" + site + "/old/ca.pem\n");
    DefaultsController::ResetInstance();
    DialogAnswers answers;
    zwltest::MainWindow window;
    Preferences* p = openPreferences(window);
    ASSERT_NE(p, nullptr);
    p->Raise();
    p->textPhysicianName()->SetFocus();
    ASSERT_TRUE(zwltest::pumpEventsUntil([&] { return wxWindow::FindFocus() == p->textPhysicianName(); }));

    const struct {
        const char* name;
        wxButton* button;
        wxTextCtrl* field;
        std::string answer;
        bool accept;
        DialogAnswers::Seen start;
        std::string filled;
    } cases[] = {
        {"trusted file", p->buttonTrustedFile(), p->textTrustedCertificates(), site + "/ca.pem",
         true, {false, site + "/old", "ca.pem"}, site + "/ca.pem"},
        {"trusted directory", p->buttonTrustedDirectory(), p->textTrustedCertificates(),
         site + "/trusted", true, {true, "", ""}, site + "/trusted"},
        {"certificate", p->buttonCertificate(), p->textCertificate(), site + "/station.pem",
         true, {false, "", ""}, site + "/station.pem"},
        {"private key", p->buttonPrivateKey(), p->textPrivateKey(), site + "/station.key", true,
         {false, "", ""}, site + "/station.key"},
        {"private key, cancelled", p->buttonPrivateKey(), p->textPrivateKey(), "", false,
         {false, site, "station.key"}, site + "/station.key"},
    };
    wxUIActionSimulator keys;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        answers.seen.clear();
        answers.ended = 0;
        answers.answer(c.answer, c.accept);
        ASSERT_TRUE(tabTo(c.button));
        keys.Char(' ');
        ASSERT_TRUE(zwltest::pumpEventsUntil([&] { return answers.ended == 1; }));
        EXPECT_EQ(c.field->GetValue().utf8_string(), c.filled);
        ASSERT_EQ(answers.seen.size(), 1u);
        EXPECT_EQ(answers.seen[0].directory, c.start.directory);
        EXPECT_EQ(answers.seen[0].startDirectory, c.start.startDirectory);
        EXPECT_EQ(answers.seen[0].startName, c.start.startName);
    }
    ASSERT_TRUE(tabTo(p->buttonOk()));
    keys.Char(' ');
    ASSERT_TRUE(preferencesClosed());
    EXPECT_EQ(zwltest::readFile(settingsFile()),
              "SopiudByScu=0\nPerformingPhysicianName=\nOperatorsName=\n"
              "ProtocolName=\n[TLS]\nTrustedCertificates=" + site +
                  "/trusted\nCertificate=" + site + "/station.pem\nPrivateKey=" + site +
                  "/station.key\n");
    zwltest::writeFile(zwltest::systemSettingsFile(), "");
    DefaultsController::ResetInstance();
}
