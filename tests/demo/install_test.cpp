// SPDX-License-Identifier: Apache-2.0
// The build tree installed into a prefix of its own, as `cmake --install`
// and the Debian package install it: its files, its desktop entry, its
// AppStream description, its manual page, and the installed program finding
// its dictionary there.
#include "process.h"
#include "program.h"
#include "tempdir.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>

using namespace zwltest;

namespace {

// The regular files under root, relative to it, and the permission bits of
// each.
std::map<std::string, std::filesystem::perms> installedFiles(const std::string& root) {
    std::map<std::string, std::filesystem::perms> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
        if (entry.is_regular_file())
            files[std::filesystem::relative(entry.path(), root)] =
                entry.status().permissions();
    return files;
}

// Installs the build tree into prefix; the test fails when it cannot.
void install(const std::string& prefix) {
    std::string output;
    ASSERT_EQ(runProgram({ZWL_CMAKE, "--install", ZWL_BUILD_DIR, "--prefix", prefix},
                         &output, 120000),
              0)
        << output;
}

}  // namespace

TEST(InstallTree, HoldsTheProgramItsDataItsDesktopEntryAndItsManualPage) {
    TempDir dir;
    const std::string prefix = dir.file("prefix");
    install(prefix);

    const auto files = installedFiles(prefix);
    std::set<std::string> names;
    for (const auto& file : files) names.insert(file.first);
    EXPECT_EQ(names, (std::set<std::string>{
                         "bin/zenti-wl-scu",
                         "share/applications/zenti-wl-scu.desktop",
                         "share/icons/hicolor/48x48/apps/zenti-wl-scu.png",
                         "share/icons/hicolor/scalable/apps/zenti-wl-scu.svg",
                         "share/man/man1/zenti-wl-scu.1.gz",
                         "share/metainfo/org.example.zenti_wl_scu.metainfo.xml",
                         "share/zenti-wl-scu/dicom.dic",
                         "share/zenti-wl-scu/manual.pdf",
                     }));
    using std::filesystem::perms;
    EXPECT_EQ(files.count("bin/zenti-wl-scu") ? files.at("bin/zenti-wl-scu") : perms::none,
              perms::owner_all | perms::group_read | perms::group_exec |
                  perms::others_read | perms::others_exec);

    // The entry as a desktop reads it: valid, starting the installed
    // program by name and showing the installed icon.
    std::string output;
    const std::string desktopEntry = prefix + "/share/applications/zenti-wl-scu.desktop";
    EXPECT_EQ(runProgram({"/usr/bin/desktop-file-validate", desktopEntry}, &output), 0)
        << output;
    const std::string entry = readFile(desktopEntry);
    EXPECT_NE(entry.find("\nExec=zenti-wl-scu\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("\nIcon=zenti-wl-scu\n"), std::string::npos) << entry;

    // The description a software centre reads, launching that entry and
    // naming the project's licence and this version.
    const std::string metainfo =
        prefix + "/share/metainfo/org.example.zenti_wl_scu.metainfo.xml";
    EXPECT_EQ(runProgram({"/usr/bin/appstreamcli", "validate", "--no-net", "--pedantic",
                          metainfo},
                         &output),
              0)
        << output;
    const std::string component = readFile(metainfo);
    for (const std::string text :
         {"<launchable type=\"desktop-id\">zenti-wl-scu.desktop</launchable>",
          "<project_license>Apache-2.0</project_license>",
          "<release version=\"" ZWL_VERSION "\""})
        EXPECT_NE(component.find(text), std::string::npos) << text;

    // The manual page as man reads it: compressed, and naming the program
    // and its options.
    std::string page;
    EXPECT_EQ(runProgram({"/usr/bin/man", "-l", prefix + "/share/man/man1/zenti-wl-scu.1.gz"},
                         &page, 60000, {"MANWIDTH=200", "MANPAGER=cat", "PAGER=cat"}),
              0)
        << page;
    for (const char* text : {"zenti-wl-scu - DICOM modality worklist", "--log-level LEVEL",
                             "--log-config FILE", "--version"})
        EXPECT_NE(page.find(text), std::string::npos) << text << "\n" << page;
}

// The installed program reads the dictionary from its own prefix, whether
// that holds a copy (cmake --install) or a link to the one DCMTK installs
// (the Debian package).
TEST(InstallTree, TheInstalledProgramLoadsTheDictionaryOfItsPrefix) {
    struct Case {
        const char* name;
        bool linkToDcmtk;
    };
    for (const Case& c : {Case{"copy", false}, Case{"link to DCMTK's", true}}) {
        SCOPED_TRACE(c.name);
        TempDir dir, home;
        const std::string prefix = dir.file("prefix");
        install(prefix);
        const std::string dictionary = prefix + "/share/zenti-wl-scu/dicom.dic";
        if (c.linkToDcmtk) {
            std::filesystem::remove(dictionary);
            std::filesystem::create_symlink(ZWL_DCMTK_DICTIONARY, dictionary);
        }

        const ProgramRun run = runUntilClosed(home.path(), {}, {"--log-level", "debug"},
                                              prefix + "/bin/zenti-wl-scu");
        ASSERT_TRUE(run.windowShown) << run.output;
        EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.output;
        EXPECT_NE(run.output.find("D: DcmDataDictionary: Loading file: " + dictionary + "\n"),
                  std::string::npos)
            << run.output;
        EXPECT_NE(run.output.find("isDictionaryLoaded: 1\n"), std::string::npos) << run.output;
    }
}
