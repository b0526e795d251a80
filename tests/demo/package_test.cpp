// The Debian package made from this build tree with cpack: its files, its
// dependencies, its desktop entry and its manual page.
#include "process.h"
#include "tempdir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>

using namespace zwltest;

namespace {

// The regular files of the package, and the mode text of each.
std::map<std::string, std::string> packageFiles(const std::string& deb) {
    std::string listing;
    EXPECT_EQ(runProgram({"/usr/bin/dpkg-deb", "--contents", deb}, &listing), 0)
        << listing;
    std::map<std::string, std::string> files;
    std::istringstream lines(listing);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty() || line[0] != '-') continue;
        files[line.substr(line.rfind(' ') + 1)] = line.substr(0, 10);
    }
    return files;
}

std::string field(const std::string& deb, const std::string& name) {
    std::string value;
    EXPECT_EQ(runProgram({"/usr/bin/dpkg-deb", "--field", deb, name}, &value), 0);
    while (!value.empty() && value.back() == '\n') value.pop_back();
    return value;
}

// "libc6 (>= 2.34), libdcmtk17 (>= 3.6.7), ..." -> the package names.
std::set<std::string> packageNames(const std::string& depends) {
    std::set<std::string> names;
    std::istringstream list(depends);
    std::string item;
    while (std::getline(list, item, ',')) {
        const auto begin = item.find_first_not_of(' ');
        const auto end = item.find_first_of(" (", begin);
        names.insert(item.substr(begin, end - begin));
    }
    return names;
}

}  // namespace

TEST(DebianPackage, HoldsTheProgramItsDataAndItsDesktopEntryUnderUsr) {
    TempDir dir;
    std::string output;
    ASSERT_EQ(runProgram({ZWL_CPACK, "-G", "DEB", "--config",
                          std::string(ZWL_BUILD_DIR) + "/CPackConfig.cmake", "-B",
                          dir.path()},
                         &output, 170000),
              0)
        << output;
    std::string deb;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        if (entry.path().extension() == ".deb") deb = entry.path();
    ASSERT_FALSE(deb.empty()) << output;

    const std::map<std::string, std::string> files = packageFiles(deb);
    std::set<std::string> names;
    for (const auto& file : files) names.insert(file.first);
    EXPECT_EQ(names, (std::set<std::string>{
                         "./usr/bin/zenti-wl-scu",
                         "./usr/share/applications/zenti-wl-scu.desktop",
                         "./usr/share/icons/hicolor/48x48/apps/zenti-wl-scu.png",
                         "./usr/share/icons/hicolor/scalable/apps/zenti-wl-scu.svg",
                         "./usr/share/man/man1/zenti-wl-scu.1.gz",
                         "./usr/share/zenti-wl-scu/dicom.dic",
                         "./usr/share/zenti-wl-scu/manual.pdf",
                     }));
    EXPECT_EQ(files.count("./usr/bin/zenti-wl-scu") ? files.at("./usr/bin/zenti-wl-scu") : "",
              "-rwxr-xr-x");

    EXPECT_EQ(field(deb, "Package"), "zenti-wl-scu");
    EXPECT_EQ(field(deb, "Version"), ZWL_VERSION);
    // What the program links, as Debian's runtime packages, and no more:
    // no development package, no DCMTK tools, nothing of the tests.
    std::set<std::string> allowed{"libc6", "libgcc-s1", "libstdc++6",
                                  "libwxbase3.2-1", "libwxgtk3.2-1", "libdcmtk17"};
    if (ZWL_SANITIZED) allowed.insert({"libasan8", "libubsan1"});
    const std::set<std::string> depends = packageNames(field(deb, "Depends"));
    EXPECT_TRUE(depends.count("libwxgtk3.2-1")) << field(deb, "Depends");
    EXPECT_TRUE(depends.count("libdcmtk17")) << field(deb, "Depends");
    for (const std::string& name : depends)
        EXPECT_TRUE(allowed.count(name)) << "unexpected dependency " << name;

    // The entry as a desktop reads it: valid, starting the installed
    // program by name and showing the installed icon.
    const std::string root = dir.file("root");
    ASSERT_EQ(runProgram({"/usr/bin/dpkg-deb", "--extract", deb, root}, &output), 0)
        << output;
    const std::string desktopEntry = root + "/usr/share/applications/zenti-wl-scu.desktop";
    EXPECT_EQ(runProgram({"/usr/bin/desktop-file-validate", desktopEntry}, &output), 0)
        << output;
    const std::string entry = readFile(desktopEntry);
    EXPECT_NE(entry.find("\nExec=zenti-wl-scu\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("\nIcon=zenti-wl-scu\n"), std::string::npos) << entry;

    // The manual page as man reads it from the package: compressed, and
    // naming the program and its options.
    std::string page;
    EXPECT_EQ(runProgram({"/usr/bin/man", "-l", root + "/usr/share/man/man1/zenti-wl-scu.1.gz"},
                         &page, 60000, {"MANWIDTH=200", "MANPAGER=cat", "PAGER=cat"}),
              0)
        << page;
    for (const char* text : {"zenti-wl-scu - DICOM modality worklist", "--log-level LEVEL",
                             "--log-config FILE", "--version"})
        EXPECT_NE(page.find(text), std::string::npos) << text << "\n" << page;
}
