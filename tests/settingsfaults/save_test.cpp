// SPDX-License-Identifier: Apache-2.0
// Replacing the settings file as a whole: what lies at its path, what is
// left afterwards, and a process killed at the worst moment.
#include "atomicfile.h"
#include "process.h"
#include "tempdir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using zwltest::readFile;
using zwltest::TempDir;
using zwltest::writeFile;

namespace fs = std::filesystem;

namespace {

// Names in a directory, so that a test can tell that nothing was left.
std::vector<std::string> entries(const std::string& directory) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

mode_t modeOf(const std::string& path) {
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

bool isLink(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}

mode_t currentUmask() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

}  // namespace

// A regular file or none: the new text is there, with the old file's mode
// or the usual one for a new file, and nothing else appears beside it.
TEST(AtomicReplace, WritesANewOrExistingRegularFile) {
    struct Case {
        const char* name;
        bool exists;
        mode_t mode;
    };
    for (const Case& c : {Case{"new", false, 0}, Case{"existing, private", true, 0600},
                          Case{"existing, shared", true, 0644}}) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.file("zenti-wl.conf");
        if (c.exists) {
            writeFile(path, "OperatorsName=old\n");
            ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
        }
        EXPECT_EQ(atomicfile::replace(path, "OperatorsName=new\n"), "");
        EXPECT_EQ(readFile(path), "OperatorsName=new\n");
        EXPECT_EQ(modeOf(path), c.exists ? c.mode : 0666 & ~currentUmask());
        EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"zenti-wl.conf"});
    }
}

// A link is written through: its target gets the text, the link stays a
// link to it.
TEST(AtomicReplace, WritesThroughASymbolicLink) {
    TempDir dir;
    fs::create_directory(dir.file("dotfiles"));
    const std::string target = dir.file("dotfiles/zenti-wl.conf");
    writeFile(target, "OperatorsName=old\n");
    ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
    const std::string link = dir.file("zenti-wl.conf");
    fs::create_symlink("dotfiles/zenti-wl.conf", link);

    EXPECT_EQ(atomicfile::replace(link, "OperatorsName=new\n"), "");
    EXPECT_TRUE(isLink(link));
    EXPECT_EQ(fs::read_symlink(link), "dotfiles/zenti-wl.conf");
    EXPECT_EQ(readFile(target), "OperatorsName=new\n");
    EXPECT_EQ(modeOf(target), 0600u);
    EXPECT_EQ(entries(dir.file("dotfiles")), std::vector<std::string>{"zenti-wl.conf"});
}

// Whatever cannot take the file is reported and left exactly as it was,
// with no temporary file beside it.
TEST(AtomicReplace, RefusesWhatIsNoRegularFileAndLeavesNothing) {
    struct Case {
        const char* name;
        void (*make)(const std::string& path);
        const char* error;
    };
    const Case cases[] = {
        {"a directory", [](const std::string& p) { fs::create_directory(p); },
         "it is not a regular file"},
        {"a link to a device", [](const std::string& p) { fs::create_symlink("/dev/null", p); },
         "it is not a regular file"},
        {"a link to a directory", [](const std::string& p) { fs::create_symlink("/", p); },
         "it is not a regular file"},
        {"a link that leads nowhere",
         [](const std::string& p) { fs::create_symlink("missing/zenti-wl.conf", p); },
         "it is a symbolic link that leads nowhere: No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.file("zenti-wl.conf");
        c.make(path);
        const fs::file_status before = fs::symlink_status(path);

        EXPECT_EQ(atomicfile::replace(path, "OperatorsName=new\n"), c.error);
        EXPECT_EQ(fs::symlink_status(path).type(), before.type());
        EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"zenti-wl.conf"});
    }
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

TEST(AtomicReplace, ReportsAFolderThatCannotExist) {
    TempDir dir;
    writeFile(dir.file("not-a-folder"), "x");
    const std::string error =
        atomicfile::replace(dir.file("not-a-folder/zenti-wl.conf"), "OperatorsName=new\n");
    EXPECT_EQ(error, "Not a directory");
    EXPECT_EQ(readFile(dir.file("not-a-folder")), "x");
}

// Killed right before the new file takes the old one's place: the old
// settings are all there, and the next save works.
TEST(AtomicReplace, AKillBeforeTheRenameKeepsTheOldFile) {
    TempDir dir;
    const std::string path = dir.file("zenti-wl.conf");
    writeFile(path, "OperatorsName=old\n");

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::setenv("ZWL_KILL_BEFORE_RENAME", "1", 1);
        atomicfile::replace(path, "OperatorsName=new\n");
        ::_exit(0);  // not reached: the hook kills the process
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGKILL);
    EXPECT_EQ(readFile(path), "OperatorsName=old\n");
    // The killed save's temporary file is still there ...
    EXPECT_EQ(entries(dir.path()).size(), 2u);

    // ... until the next save, which takes it away.
    EXPECT_EQ(atomicfile::replace(path, "OperatorsName=new\n"), "");
    EXPECT_EQ(readFile(path), "OperatorsName=new\n");
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"zenti-wl.conf"});
}

// Only what a save of this very file left, and only when its writer is
// gone: names that merely look alike, links, directories and the file of
// a save that is still running stay.
TEST(AtomicReplace, RemovesOnlyItsOwnAbandonedTemporaryFiles) {
    TempDir dir;
    const std::string path = dir.file("zenti-wl.conf");
    writeFile(path, "OperatorsName=old\n");
    for (const char* name : {".zenti-wl.conf.tmp1", ".zenti-wl.conf.tmp987654321"})
        writeFile(dir.file(name), "abandoned");
    const std::vector<std::string> kept{".other.conf.tmp12",
                                        ".zenti-wl.conf.tmp",
                                        ".zenti-wl.conf.tmp12a",
                                        ".zenti-wl.conf.tmp1234567890",
                                        "zenti-wl.conf.tmp12",
                                        ".zenti-wl.conf.tmp55",
                                        ".zenti-wl.conf.tmp66",
                                        ".zenti-wl.conf.tmp77",
                                        "zenti-wl.conf"};
    for (const char* name : {".other.conf.tmp12", ".zenti-wl.conf.tmp", ".zenti-wl.conf.tmp12a",
                             ".zenti-wl.conf.tmp1234567890", "zenti-wl.conf.tmp12"})
        writeFile(dir.file(name), "not ours");
    fs::create_directory(dir.file(".zenti-wl.conf.tmp55"));
    fs::create_symlink("zenti-wl.conf", dir.file(".zenti-wl.conf.tmp66"));
    // A save in another process, still writing: it holds the lock.
    writeFile(dir.file(".zenti-wl.conf.tmp77"), "being written");
    const int writer = ::open(dir.file(".zenti-wl.conf.tmp77").c_str(), O_RDONLY);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::flock(writer, LOCK_EX), 0);
    // The lock belongs to that open file: the save's own opening of it
    // conflicts with it although it is the same process.
    EXPECT_EQ(atomicfile::replace(path, "OperatorsName=new\n"), "");
    ::close(writer);

    std::vector<std::string> expected = kept;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(entries(dir.path()), expected);
    EXPECT_EQ(readFile(path), "OperatorsName=new\n");
}

// The program's private files: written, opened for appending, or a
// directory, they end up the user's alone.
TEST(PrivateFiles, AReplacedFileIsTheUsersAlone) {
    for (const mode_t before : {mode_t(0), mode_t(0644), mode_t(0600), mode_t(0400)}) {
        SCOPED_TRACE(before);
        TempDir dir;
        const std::string path = dir.file("mpps-instances");
        if (before != 0) {
            writeFile(path, "old");
            ASSERT_EQ(::chmod(path.c_str(), before), 0);
        }
        EXPECT_EQ(atomicfile::replacePrivate(path, "new"), "");
        EXPECT_EQ(readFile(path), "new");
        EXPECT_EQ(modeOf(path), 0600u);
    }
}

TEST(PrivateFiles, AppendingRefusesLinksAndWhatIsNoRegularFile) {
    struct Case {
        const char* name;
        void (*make)(const std::string& path, const std::string& other);
        const char* error;  // "" when it opens
        bool refused;
    };
    const Case cases[] = {
        {"none", [](const std::string&, const std::string&) {}, "", false},
        {"a file readable by others",
         [](const std::string& p, const std::string&) {
             writeFile(p, "yesterday\n");
             ::chmod(p.c_str(), 0644);
         },
         "", false},
        {"a link to a file",
         [](const std::string& p, const std::string& o) { fs::create_symlink(o, p); },
         "it is a symbolic link", true},
        {"a link that leads nowhere",
         [](const std::string& p, const std::string&) { fs::create_symlink("missing", p); },
         "it is a symbolic link", true},
        {"a hard link to a file",
         [](const std::string& p, const std::string& o) { fs::create_hard_link(o, p); },
         "it has more than one link", true},
        {"a directory", [](const std::string& p, const std::string&) { fs::create_directory(p); },
         "it is not a regular file", true},
        {"a named pipe nobody reads",
         [](const std::string& p, const std::string&) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
         "it is not a regular file", true},
        {"a folder that is a file",
         [](const std::string&, const std::string&) {}, "Not a directory", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string other = dir.file("somebody-elses");
        writeFile(other, "theirs\n");
        ASSERT_EQ(::chmod(other.c_str(), 0644), 0);
        std::string path = dir.file("zenti-wl-scu.log");
        if (std::string(c.error) == "Not a directory") path = other + "/zenti-wl-scu.log";
        c.make(path, other);
        const bool existed = fs::exists(fs::symlink_status(path));
        std::string error;
        bool refused = !c.refused;
        const int fd = atomicfile::openPrivateAppend(path, &error, &refused);
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(refused, c.refused);
        if (std::string(c.error).empty()) {
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::write(fd, "today\n", 6), 6);
            ::close(fd);
            EXPECT_EQ(readFile(path), existed ? "yesterday\ntoday\n" : "today\n");
            EXPECT_EQ(modeOf(path), 0600u);
        } else {
            EXPECT_EQ(fd, -1);
        }
        // Whatever the name led to is untouched.
        EXPECT_EQ(readFile(other), "theirs\n");
        EXPECT_EQ(modeOf(other), 0644u);
    }
}

TEST(PrivateFiles, TheDirectoryIsMadeOrTightened) {
    TempDir dir;
    const std::string made = dir.file("new");
    EXPECT_EQ(atomicfile::makePrivateDirectory(made), "");
    EXPECT_EQ(modeOf(made), 0700u & ~currentUmask());

    const std::string open = dir.file("existing");
    fs::create_directory(open);
    ASSERT_EQ(::chmod(open.c_str(), 0755), 0);
    writeFile(open + "/zenti-wl.conf", "kept");
    EXPECT_EQ(atomicfile::makePrivateDirectory(open), "");
    EXPECT_EQ(modeOf(open), 0700u);
    EXPECT_EQ(readFile(open + "/zenti-wl.conf"), "kept");

    writeFile(dir.file("a-file"), "x");
    EXPECT_EQ(atomicfile::makePrivateDirectory(dir.file("a-file")), "Not a directory");
}
