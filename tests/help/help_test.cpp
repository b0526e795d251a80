// SPDX-License-Identifier: Apache-2.0
// The Help menu's about box, manual and homepage, driven through the real
// main window with the desktop replaced by a recorder.
#include "AppDelegate.h"
#include "Help.h"
#include "capture.h"
#include "desktop.h"
#include "gui.h"
#include "process.h"
#include "tempdir.h"

#include <gtest/gtest.h>

#include <wx/filename.h>
#include <wx/statusbr.h>
#include <wx/stdpaths.h>
#include <wx/tokenzr.h>
#include <wx/utils.h>

#include <unistd.h>

#include <fstream>

namespace {

using zwltest::FakeDesktop;
using zwltest::StreamCapture;

// Sends a menu command to the window the way the menu bar does; true when
// a handler took it and did not let it pass on.
bool chooseMenuItem(AppDelegate* window, int id) {
    // The event carries only the id and the window as its source, so the handler is found through
    // the window's own event tables and bindings, without opening a menu.
    wxCommandEvent event(wxEVT_MENU, id);
    event.SetEventObject(window);
    return window->ProcessWindowEvent(event);
}

// Splits at each newline and keeps empty pieces: "a\n\nb" gives "a", "", "b". A trailing newline
// adds a last empty string, and empty text gives one empty string, so the result is never empty.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        result.push_back(text.substr(start, end - start));
    result.push_back(text.substr(start));
    return result;
}

class HelpMenu : public ::testing::Test {
protected:
    void SetUp() override { window = zwltest::openMainWindow(); }
    // Runs after the test body has ended, so a FakeDesktop local to the test has already restored
    // the real hooks when the window closes.
    void TearDown() override { zwltest::closeWindow(window); }
    AppDelegate* window = nullptr;
};

TEST_F(HelpMenu, AboutBoxShowsVersionSystemAndToolkit) {
    FakeDesktop desktop;
    StreamCapture streams;
    ASSERT_TRUE(chooseMenuItem(window, wxID_ABOUT));

    ASSERT_EQ(desktop.boxes().size(), 1u);
    const auto& box = desktop.boxes()[0];
    // The whole list is compared, so an extra blank line or a trailing newline in the box fails
    // too. The system description is asked for at run time to match the host, while the version
    // lines are fixed text and must change together with the box.
    const std::vector<std::string> expected = {
        "Version 1.0.58 (20220629)",
        "",
        "Running under:",
        wxGetOsDescription().ToStdString(),
        "",
        "Built with:",
        "wxWidgets 3.2.2",
    };
    EXPECT_EQ(lines(box.message), expected);
    EXPECT_EQ(box.caption, "zenti-wl-scu");
    EXPECT_EQ(box.style, 2052);
    EXPECT_EQ(box.parent, nullptr);
    EXPECT_TRUE(desktop.applications().empty());
    EXPECT_TRUE(desktop.browsers().empty());
    // The three captures are joined, so the comparison holds only if each of them is empty.
    EXPECT_EQ(streams.out() + streams.err() + streams.log(), "");
}

TEST_F(HelpMenu, HomepageOpensInTheBrowser) {
    FakeDesktop desktop;
    ASSERT_TRUE(chooseMenuItem(window, ID_VISIT_HOMEPAGE));

    // Stops the test here when nothing was recorded, because the lines below index the first
    // element.
    ASSERT_EQ(desktop.browsers().size(), 1u);
    EXPECT_EQ(desktop.browsers()[0].target, ZWL_HOMEPAGE_URL);
    EXPECT_EQ(desktop.browsers()[0].flags, 0);
    EXPECT_TRUE(desktop.boxes().empty());
    EXPECT_TRUE(desktop.applications().empty());
}

TEST(HomepageUrl, IsASecureSiteWithoutPath) {
    const std::string url = zwlhelp::homepageUrl;
    const std::string scheme = "https://";
    ASSERT_EQ(url.compare(0, scheme.size(), scheme), 0) << url;
    EXPECT_GT(url.size(), scheme.size());
    // The search starts behind the scheme, at position 8, so its two slashes don't count. Even a
    // single slash at the end of the address would fail.
    EXPECT_EQ(url.find('/', scheme.size()), std::string::npos) << url;
}

// The manual comes from the resources directory of the installation prefix
// in effect, whatever the working directory holds.
TEST_F(HelpMenu, ManualIsOpenedFromTheResourcesDirectory) {
    struct Case {
        const char* name;
        bool otherPrefix;
    };
    // The first round leaves the prefix as it stands and expects the build directory; the second
    // switches to a temporary one.
    for (const Case& c : {Case{"build tree", false}, Case{"other prefix", true}}) {
        SCOPED_TRACE(c.name);
        zwltest::TempDir prefix, workdir;
        // A decoy: if the manual were looked up relative to the working directory, this copy would
        // be found and the recorded target would differ.
        std::ofstream(workdir.file("manual.pdf")) << "%PDF-1.4\n";
        ASSERT_TRUE(wxFileName::Mkdir(prefix.file("share/zenti-wl-scu"), 0777, wxPATH_MKDIR_FULL));
        // In the "build tree" round this copy is a decoy as well, since its prefix is not put in
        // effect.
        std::ofstream(prefix.file("share/zenti-wl-scu/manual.pdf")) << "%PDF-1.4\n";
        ASSERT_EQ(::chdir(workdir.path().c_str()), 0);
        if (c.otherPrefix) wxStandardPaths::Get().SetInstallPrefix(prefix.path());
        const std::string base = c.otherPrefix ? prefix.path() : ZWL_BUILD_DIR;
        // A marker text. Finding it unchanged after the command shows that a successful launch
        // writes nothing to the status bar.
        window->showStatus(wxT("before"));

        // Created anew in each round, which empties the records, so the count of one below applies
        // to this round alone.
        FakeDesktop desktop;
        ASSERT_TRUE(chooseMenuItem(window, wxID_HELP));

        ASSERT_EQ(desktop.applications().size(), 1u);
        EXPECT_EQ(desktop.applications()[0].target,
                  base + "/share/zenti-wl-scu/manual.pdf");
        EXPECT_EQ(desktop.applications()[0].flags, 0);
        EXPECT_EQ(window->GetStatusBar()->GetStatusText(0), wxT("before"));
        // The standard paths object is shared by the whole process, so the prefix goes back to the
        // build directory before the temporary one goes out of scope. The working directory is
        // left for the same reason.
        wxStandardPaths::Get().SetInstallPrefix(ZWL_BUILD_DIR);
        ASSERT_EQ(::chdir("/"), 0);
    }
}

// What OnHelp opens in the build tree is the typeset manual with its
// pictures.
TEST(Manual, IsBuiltIntoTheResourcesDirectory) {
    const std::string pdf =
        zwltest::readFile(ZWL_BUILD_DIR "/share/zenti-wl-scu/manual.pdf");
    // Searching backwards from position 0 can match only at the very start, so this checks the
    // file's first bytes without scanning the rest.
    EXPECT_EQ(pdf.rfind("%PDF-", 0), 0u);
    // This looks at the raw bytes, so it finds an image only if its dictionary is stored
    // uncompressed and with exactly this spacing.
    EXPECT_NE(pdf.find("/Subtype /Image"), std::string::npos);
}

// A manual that cannot be opened says so in the status bar, and nothing
// else happens: no box, no console line, the window goes on.
TEST_F(HelpMenu, ManualThatCannotBeOpenedSaysSoInTheStatusBar) {
    struct Case {
        const char* name;
        bool installed;
        bool viewer;
        size_t launches;
        const char* status;
    };
    // Without the file no launch is even tried, hence 0; without a viewer the launch is tried once
    // and fails. The %s in each status stands for the manual's full path.
    const Case cases[] = {
        {"not installed", false, true, 0, "Help: the manual is not installed (%s)"},
        {"no viewer", true, false, 1, "Help: no application could open the manual %s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zwltest::TempDir prefix;
        // When this is skipped, the prefix is an empty directory, so the share folder is missing
        // along with the manual.
        if (c.installed) {
            ASSERT_TRUE(wxFileName::Mkdir(prefix.file("share/zenti-wl-scu"), 0777,
                                          wxPATH_MKDIR_FULL));
            std::ofstream(prefix.file("share/zenti-wl-scu/manual.pdf")) << "%PDF-1.4\n";
        }
        wxStandardPaths::Get().SetInstallPrefix(prefix.path());
        window->showStatus(wxT("before"));
        FakeDesktop desktop;
        if (!c.viewer) desktop.withoutViewer();
        StreamCapture streams;

        ASSERT_TRUE(chooseMenuItem(window, wxID_HELP));
        // Lets pending events run first, so that a box or output produced late is still recorded
        // before the checks.
        zwltest::pumpEvents();

        EXPECT_EQ(desktop.applications().size(), c.launches);
        EXPECT_TRUE(desktop.boxes().empty());
        EXPECT_EQ(streams.out() + streams.err() + streams.log(), "");
        EXPECT_TRUE(window->IsShown());
        const wxString path = wxString::FromUTF8(prefix.file("share/zenti-wl-scu/manual.pdf"));
        // The case's text serves as the format string, so the message must name the path under
        // this round's prefix, not just the file name.
        EXPECT_EQ(window->GetStatusBar()->GetStatusText(0), wxString::Format(c.status, path));
        wxStandardPaths::Get().SetInstallPrefix(ZWL_BUILD_DIR);
    }
}

TEST_F(HelpMenu, HelpItemsKeepTheirIdentifiers) {
    struct Item {
        int id;
        const char* label;
    };
    // The ids are written as plain numbers rather than constants, so renumbering a constant makes
    // the test fail instead of changing the expectation with it.
    for (const Item& item : {Item{5014, "About..."}, Item{5009, "zenti-wx-scu Help"},
                             Item{1007, "Visit Homepage"}, Item{6000, "Check for updates"}}) {
        SCOPED_TRACE(item.label);
        const wxMenuItem* entry = window->menuHelp()->FindItem(item.id);
        ASSERT_NE(entry, nullptr);
        // GetItemLabelText leaves out mnemonic markers and accelerators, so adding a shortcut to
        // an item doesn't break this comparison.
        EXPECT_EQ(entry->GetItemLabelText(), item.label);
    }
}

}  // namespace
