// SPDX-License-Identifier: Apache-2.0
// Peer profiles in the settings store, without a window: what is listed and
// active for the files a user may have, which names are taken, and what
// saving, choosing and removing leave in the file.
#include "DefaultsController.h"
#include "gui.h"
#include "process.h"
#include "profiles.h"
#include "settings.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <sys/stat.h>

using namespace zwltest;

namespace {

std::string settingsFile() { return testHome() + "/.zenti-wl-scu/zenti-wl.conf"; }

std::string readSettings() {
    return std::filesystem::exists(settingsFile()) ? readFile(settingsFile()) : std::string();
}

// A fresh store over these two files (an empty text: no file).
void useFiles(const std::string& user, const std::string& site) {
    DefaultsController::ResetInstance();
    std::filesystem::create_directories(testHome() + "/.zenti-wl-scu");
    std::filesystem::remove(settingsFile());
    std::filesystem::remove(systemSettingsFile());
    if (!user.empty()) writeFile(settingsFile(), user);
    if (!site.empty()) writeFile(systemSettingsFile(), site);
}

unsigned modeOfSettings() {
    struct stat status {};
    return ::stat(settingsFile().c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

std::vector<wxString> names() {
    std::vector<wxString> list;
    for (const profiles::Profile& p : profiles::all())
        list.push_back(p.name + (p.readOnly ? " (site)" : ""));
    return list;
}

const profiles::PeerValues kDefaults{"OFFIS",   "localhost", "11114",     "DCM4CHE",
                                     "localhost", "11116",   "DUZAZURORU"};
const profiles::PeerValues kTest{"TEST_RIS", "ris.test", "104", "TEST_MPPS", "mpps.test", "105",
                                 "CT_TEST"};
const profiles::PeerValues kProd{"RIS", "ris.prod", "11112", "MPPS", "mpps.prod", "11113",
                                 "CT_1"};

}  // namespace

// Listing and reading change nothing in a file; a file without profiles
// shows its [Peers] values as "Last used", as start-up always did.
TEST(PeerProfiles, ListedAndActiveForTheFilesAUserMayHave) {
    const std::string old =
        "SopiudByScu=1\n[Peers]\nWorklistAET=RIS\nWorklistHost=ris.local\nCallingAET=CT_2\n";
    const struct {
        const char* name;
        std::string user;
        std::string site;
        std::vector<wxString> listed;  // read-only ones marked " (site)"
        wxString active;
        profiles::PeerValues lastUsed;
    } cases[] = {
        {"no file", "", "", {"Last used (site)"}, "Last used", kDefaults},
        {"a file from before profiles", old, "", {"Last used (site)"}, "Last used",
         {"RIS", "ris.local", "11114", "DCM4CHE", "localhost", "11116", "CT_2"}},
        {"a site preset under the user's values", old, "[Peers]\nWorklistPort=104\nMppsAET=SITE\n",
         {"Last used (site)", "Site preset (site)"}, "Last used",
         {"RIS", "ris.local", "104", "SITE", "localhost", "11116", "CT_2"}},
        {"profiles of the site and of the user, sorted",
         "[Profiles/prod]\nWorklistAET=RIS\n[Profiles/Ward]\nWorklistAET=W\n"
         "[Profiles/Site RIS]\nWorklistAET=MINE\n[Peers]\nProfile=Ward\nWorklistAET=W\n",
         "[Profiles/Site RIS]\nWorklistAET=SITE_RIS\n",
         {"Last used (site)", "prod", "Site RIS (site)", "Ward"}, "Ward",
         {"W", "localhost", "11114", "DCM4CHE", "localhost", "11116", "DUZAZURORU"}},
        {"an active profile whose values the last command replaced",
         "[Profiles/Ward]\nWorklistAET=W\n[Peers]\nProfile=Ward\nWorklistAET=OTHER\n", "",
         {"Last used (site)", "Ward"}, "Last used",
         {"OTHER", "localhost", "11114", "DCM4CHE", "localhost", "11116", "DUZAZURORU"}},
        {"an active profile that was removed by hand", "[Peers]\nProfile=Gone\n", "",
         {"Last used (site)"}, "Last used", kDefaults},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        useFiles(c.user, c.site);
        EXPECT_EQ(names(), c.listed);
        EXPECT_EQ(profiles::active(), c.active);
        EXPECT_TRUE(profiles::lastUsed() == c.lastUsed);
        EXPECT_TRUE(settings::save());
        EXPECT_EQ(readSettings(), c.user);
    }
    // The site's profile holds the site's values, not the user's group of
    // the same name.
    useFiles(cases[3].user, cases[3].site);
    const std::vector<profiles::Profile> list = profiles::all();
    EXPECT_EQ(list[2].peers.worklistAeTitle, "SITE_RIS");
}

TEST(PeerProfiles, NamesThatCannotBeGiven) {
    useFiles("[Profiles/Mine]\nWorklistAET=M\n", "[Profiles/Site RIS]\nWorklistAET=S\n");
    const wxString unusable = "A profile name cannot hold / \\ [ ] = or control characters";
    const struct {
        wxString name;
        wxString refusal;
    } cases[] = {
        {"Test", ""},
        {wxString::FromUTF8("  R\xC3\xB6ntgen 2 "), ""},
        {"Mine", ""},  // replaced
        {wxString('x', 64), ""},
        {"", "A profile needs a name"},
        {"   ", "A profile needs a name"},
        {wxString('x', 65), "A profile name has at most 64 characters"},
        {"a/b", unusable},
        {"[x]", unusable},
        {"x=y", unusable},
        {"back\\slash", unusable},
        {"tab\there", unusable},
        {"..", unusable},
        {"Last used", "The profile \"Last used\" cannot be changed here"},
        {"site PRESET", "The profile \"site PRESET\" cannot be changed here"},
        {"Site RIS", "The profile \"Site RIS\" cannot be changed here"},
        {"site ris", "The profile \"site ris\" cannot be changed here"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(profiles::refusal(c.name), c.refusal) << c.name;
        if (!c.refusal.empty()) EXPECT_FALSE(profiles::saveAs(c.name, kTest)) << c.name;
    }
    // The file holds one group for both: the profile keeps its name.
    ASSERT_TRUE(profiles::saveAs("MINE", kTest));
    EXPECT_EQ(names(), (std::vector<wxString>{"Last used (site)", "Mine", "Site RIS (site)"}));
    EXPECT_EQ(profiles::active(), "Mine");
    EXPECT_TRUE(profiles::all()[1].peers == kTest);
}

// Each step on the same store; the file is read anew before each check of
// what the next start would show.
TEST(PeerProfiles, SaveChooseAndRemoveKeepTheFileAndTheActiveProfile) {
    useFiles("ProtocolName=P\n", "[Peers]\nWorklistAET=SITE_RIS\n");
    const auto reopen = [] { DefaultsController::ResetInstance(); };

    // Source texts are taken as UTF-8, whatever the test's locale.
    const wxString roentgen = wxString::FromUTF8("R\xC3\xB6ntgen");
    ASSERT_TRUE(profiles::saveAs(" " + roentgen + " ", kTest));
    ASSERT_TRUE(profiles::saveAs("Prod", kProd));
    reopen();
    EXPECT_EQ(names(), (std::vector<wxString>{"Last used (site)", "Site preset (site)", "Prod",
                                              roentgen}));
    EXPECT_EQ(profiles::active(), "Prod");
    EXPECT_TRUE(profiles::lastUsed() == kProd);
    // Names and values as UTF-8 in the file (the toolkit escapes the
    // name's letters beyond ASCII with a backslash).
    EXPECT_NE(readSettings().find("\xC3\xB6ntgen]\nWorklistAET=TEST_RIS\n"), std::string::npos)
        << readSettings();

    const std::optional<profiles::PeerValues> chosen = profiles::choose(roentgen);
    ASSERT_TRUE(chosen);
    EXPECT_TRUE(*chosen == kTest);
    reopen();
    EXPECT_EQ(profiles::active(), roentgen);
    EXPECT_TRUE(profiles::lastUsed() == kTest);

    // A command that reaches another peer keeps it in [Peers]: the profile
    // is no longer what start-up shows.
    settings::write(settings::worklistHost, "elsewhere");
    settings::save();
    EXPECT_EQ(profiles::active(), "Last used");

    const std::optional<profiles::PeerValues> site = profiles::choose("Site preset");
    ASSERT_TRUE(site);
    EXPECT_EQ(site->worklistAeTitle, "SITE_RIS");
    EXPECT_EQ(site->worklistHost, "localhost");
    EXPECT_EQ(profiles::active(), "Site preset");

    EXPECT_FALSE(profiles::choose("Nobody"));
    EXPECT_FALSE(profiles::remove("Site preset"));
    EXPECT_FALSE(profiles::remove("Last used"));
    EXPECT_FALSE(profiles::remove("Nobody"));

    ASSERT_TRUE(profiles::choose("Prod"));
    ASSERT_TRUE(profiles::remove("Prod"));
    ASSERT_TRUE(profiles::remove(roentgen));
    reopen();
    EXPECT_EQ(names(), (std::vector<wxString>{"Last used (site)", "Site preset (site)"}));
    // The peers stay those of the profile last chosen.
    EXPECT_EQ(profiles::active(), "Last used");
    EXPECT_TRUE(profiles::lastUsed() == kProd);
    const std::string file = readSettings();
    EXPECT_EQ(file.find("Profile"), std::string::npos) << file;
    EXPECT_EQ(file.rfind("ProtocolName=P\n", 0), 0u) << file;
}

TEST(PeerProfiles, NamesAProfileCannotBeRenamedTo) {
    const std::string user =
        "[Profiles/Mine]\nWorklistAET=M\n[Profiles/Other]\nWorklistAET=O\n";
    useFiles(user, "[Peers]\nWorklistAET=SITE\n[Profiles/Site RIS]\nWorklistAET=S\n");
    const wxString unusable = "A profile name cannot hold / \\ [ ] = or control characters";
    const auto taken = [](const char* name) {
        return wxString::Format("A profile \"%s\" exists already", name);
    };
    const auto fixed = [](const char* name) {
        return wxString::Format("The profile \"%s\" cannot be changed here", name);
    };
    const struct {
        wxString from;
        wxString to;
        wxString refusal;
    } cases[] = {
        {"Mine", "Yours", ""},
        {"Mine", wxString::FromUTF8("  R\xC3\xB6ntgen 2 "), ""},
        {"Mine", "MINE", ""},  // the letter case alone
        {"Mine", "Mine", ""},  // nothing to do
        {"Mine", wxString('x', 64), ""},
        {"Mine", "", "A profile needs a name"},
        {"Mine", "   ", "A profile needs a name"},
        {"Mine", wxString('x', 65), "A profile name has at most 64 characters"},
        {"Mine", "a/b", unusable},
        {"Mine", "[x]", unusable},
        {"Mine", "x=y", unusable},
        {"Mine", "back\\slash", unusable},
        {"Mine", "tab\there", unusable},
        {"Mine", ".", unusable},
        {"Mine", "..", unusable},
        {"Mine", "Other", taken("Other")},
        {"Mine", " other ", taken("other")},
        {"Mine", "Site RIS", taken("Site RIS")},
        {"Mine", "last USED", taken("last USED")},
        {"Mine", "Site preset", taken("Site preset")},
        {"Last used", "Mine 2", fixed("Last used")},
        {"Site preset", "Mine 2", fixed("Site preset")},
        {"Site RIS", "Mine 2", fixed("Site RIS")},
        {"Nobody", "Mine 2", fixed("Nobody")},
        {"mine", "Mine 2", fixed("mine")},  // names are chosen as listed
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.from + " -> " + c.to);
        EXPECT_EQ(profiles::renameRefusal(c.from, c.to), c.refusal);
        if (c.refusal.empty()) continue;
        EXPECT_FALSE(profiles::rename(c.from, c.to));
        EXPECT_TRUE(settings::save());
        EXPECT_EQ(readSettings(), user);
    }
}

// Each rename on the same store, as the window makes them: the group keeps
// its place and every key in it, the rest of the file is untouched, and the
// active profile follows its new name.
TEST(PeerProfiles, RenameKeepsTheFileAndTheActiveProfile) {
    const std::string before =
        "ProtocolName=P\n"
        "[Profiles/Ward]\nWorklistAET=W\nKeptBeside=1\n"
        "[Profiles/Prod]\nWorklistAET=RIS\n"
        "[Peers]\nProfile=Ward\nWorklistAET=W\n"
        "[TLS]\nWorklist=off\n";
    useFiles(before, "");
    ::chmod(settingsFile().c_str(), 0644);
    const auto reopen = [] { DefaultsController::ResetInstance(); };
    const auto after = [&](const std::string& ward, const std::string& prod,
                           const std::string& active) {
        std::string text = before;
        text.replace(text.find("Ward]"), 4, ward);
        text.replace(text.find("Prod]"), 4, prod);
        text.replace(text.find("Profile=Ward"), 12, "Profile=" + active);
        return text;
    };

    ASSERT_TRUE(profiles::rename("Ward", " Ward 2 "));
    EXPECT_EQ(readSettings(), after("Ward 2", "Prod", "Ward 2"));
    EXPECT_EQ(modeOfSettings(), 0600u);
    reopen();
    EXPECT_EQ(names(), (std::vector<wxString>{"Last used (site)", "Prod", "Ward 2"}));
    EXPECT_EQ(profiles::active(), "Ward 2");

    // Another than the active one: the active one stays.
    ASSERT_TRUE(profiles::rename("Prod", "Production"));
    ASSERT_TRUE(profiles::rename("Ward 2", "WARD 2"));
    ASSERT_TRUE(profiles::rename("WARD 2", "WARD 2"));
    EXPECT_EQ(readSettings(), after("WARD 2", "Production", "WARD 2"));
    reopen();
    EXPECT_EQ(names(), (std::vector<wxString>{"Last used (site)", "Production", "WARD 2"}));
    EXPECT_EQ(profiles::active(), "WARD 2");
    EXPECT_EQ(profiles::all()[2].peers.worklistAeTitle, "W");
}
