// SPDX-License-Identifier: Apache-2.0
#include "atomicfile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>

#ifdef ZWL_KILL_BEFORE_RENAME_HOOK
#include <csignal>
#endif

namespace atomicfile {

namespace {

std::string lastError() { return std::strerror(errno); }

std::string directoryOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The temporary file of a replace is named "." + name + ".tmp" + up to
// nine digits; nothing else in the directory has such a name.
const char* const kTemporaryInfix = ".tmp";
constexpr std::size_t kTemporaryDigits = 9;

std::string temporaryPrefix(const std::string& name) { return "." + name + kTemporaryInfix; }

bool isTemporaryName(const std::string& entry, const std::string& prefix) {
    if (entry.size() <= prefix.size() || entry.size() > prefix.size() + kTemporaryDigits ||
        entry.compare(0, prefix.size(), prefix) != 0)
        return false;
    for (std::size_t i = prefix.size(); i < entry.size(); ++i)
        if (entry[i] < '0' || entry[i] > '9') return false;
    return true;
}

// Removes the temporary files that a replace of the file `name` left when
// its process died between creating and renaming one. A writer holds a
// lock on its temporary file for as long as it lives, so a file that can
// be locked has no writer any more; one that another process is writing
// stays. Links and anything but regular files are never ours and stay too.
void removeAbandonedTemporaries(const std::string& directory, const std::string& name) {
    DIR* const dir = ::opendir(directory.c_str());
    if (dir == nullptr) return;
    const std::string prefix = temporaryPrefix(name);
    while (const dirent* entry = ::readdir(dir)) {
        if (!isTemporaryName(entry->d_name, prefix)) continue;
        const int fd = ::openat(::dirfd(dir), entry->d_name,
                                O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat status {};
        if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            // Removed while locked: a writer that raced for it waits for
            // the lock and then sees that its file has no name any more.
            ::unlinkat(::dirfd(dir), entry->d_name, 0);
        }
        ::close(fd);
    }
    ::closedir(dir);
}

// Closes the descriptor and removes the temporary file unless it has been
// renamed into place. The file stays locked while it is open: see
// removeAbandonedTemporaries.
class TemporaryFile {
public:
    TemporaryFile(const std::string& directory, const std::string& name, unsigned mode) {
        std::random_device random;
        for (int attempt = 0; attempt < 100 && m_fd < 0; ++attempt) {
            m_path = directory + "/" + temporaryPrefix(name) +
                     std::to_string(random() % 1000000000u);
            m_fd = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          static_cast<mode_t>(mode));
            if (m_fd < 0) {
                if (errno != EEXIST) break;
                continue;
            }
            // Another save's clean-up may have taken the file away before
            // the lock was ours; then it has no name left, and a new one
            // is made.
            struct stat status {};
            if (::flock(m_fd, LOCK_EX) != 0 || ::fstat(m_fd, &status) != 0 ||
                status.st_nlink == 0) {
                ::close(m_fd);
                m_fd = -1;
            }
        }
    }
    ~TemporaryFile() {
        if (m_fd >= 0) ::close(m_fd);
        if (!m_kept) ::unlink(m_path.c_str());
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    int fd() const { return m_fd; }
    const std::string& path() const { return m_path; }

    // Closes it; false (errno set) when the data did not reach the file.
    bool close() {
        const int fd = m_fd;
        m_fd = -1;
        return ::close(fd) == 0;
    }
    void keep() { m_kept = true; }

private:
    std::string m_path;
    int m_fd = -1;
    bool m_kept = false;
};

bool writeAll(int fd, const std::string& bytes) {
    size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t put = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        written += static_cast<size_t>(put);
    }
    return true;
}

std::string replaceFile(const std::string& path, const std::string& bytes, unsigned newFileMode,
                        bool privateFile) {
    std::string target = path;
    struct stat status {};
    if (::lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode)) {
        const std::unique_ptr<char, decltype(&std::free)> resolved(
            ::realpath(path.c_str(), nullptr), &std::free);
        if (!resolved) return "it is a symbolic link that leads nowhere: " + lastError();
        target = resolved.get();
    }

    bool exists = false;
    if (::stat(target.c_str(), &status) == 0) {
        if (!S_ISREG(status.st_mode)) return "it is not a regular file";
        exists = true;
    } else if (errno != ENOENT) {
        return lastError();
    }

    const std::string directory = directoryOf(target);
    const std::string name = target.substr(target.rfind('/') + 1);
    removeAbandonedTemporaries(directory, name);
    TemporaryFile temporary(directory, name, privateFile ? 0600 : newFileMode);
    if (temporary.fd() < 0) return "cannot create a file in " + directory + ": " + lastError();
    const mode_t mode = privateFile ? 0600 : status.st_mode & 07777;
    if ((exists || privateFile) && ::fchmod(temporary.fd(), mode) != 0) return lastError();
    if (!writeAll(temporary.fd(), bytes) || ::fsync(temporary.fd()) != 0 || !temporary.close())
        return lastError();

#ifdef ZWL_KILL_BEFORE_RENAME_HOOK
    // Only in the build of the crash test: the moment that must be survived.
    if (std::getenv("ZWL_KILL_BEFORE_RENAME")) std::raise(SIGKILL);
#endif

    if (::rename(temporary.path().c_str(), target.c_str()) != 0) return lastError();
    temporary.keep();

    // The rename itself is on the disk once the directory is.
    const int dir = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return std::string();
}

}  // namespace

std::string replace(const std::string& path, const std::string& bytes, unsigned newFileMode) {
    return replaceFile(path, bytes, newFileMode, false);
}

std::string replacePrivate(const std::string& path, const std::string& bytes) {
    return replaceFile(path, bytes, 0600, true);
}

int openPrivateAppend(const std::string& path, std::string* error, bool* refused) {
    if (refused != nullptr) *refused = false;
    // Not blocking: a named pipe at path would otherwise hold the program
    // until somebody reads it.
    const int fd = ::open(path.c_str(),
                          O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) {
        const int code = errno;
        *error = std::strerror(code);
        // Only for the message: what lies there now, without following it.
        struct stat there {};
        const bool link = code == ELOOP;
        const bool other = !link && ::lstat(path.c_str(), &there) == 0 && !S_ISREG(there.st_mode);
        if (link) *error = "it is a symbolic link";
        if (other) *error = "it is not a regular file";
        if (refused != nullptr) *refused = link || other;
        return -1;
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        *error = "it is not a regular file";
        if (refused != nullptr) *refused = true;
        ::close(fd);
        return -1;
    }
    // A second name of the file (a hard link planted at path) would have
    // its mode changed and the private lines written into it.
    if (status.st_nlink > 1) {
        *error = "it has more than one link";
        if (refused != nullptr) *refused = true;
        ::close(fd);
        return -1;
    }
    if (((status.st_mode & 07777) != 0600 && ::fchmod(fd, 0600) != 0) ||
        ::fcntl(fd, F_SETFL, O_WRONLY | O_APPEND) != 0) {
        *error = lastError();
        ::close(fd);
        return -1;
    }
    return fd;
}

void makePrivate(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    struct stat status {};
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_nlink == 1 &&
        (status.st_mode & 07777) != 0600)
        ::fchmod(fd, 0600);
    ::close(fd);
}

std::string makePrivateDirectory(const std::string& path) {
    if (::mkdir(path.c_str(), 0700) == 0) return std::string();
    if (errno != EEXIST) return lastError();
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return lastError();
    struct stat status {};
    std::string error;
    if (::fstat(fd, &status) != 0) {
        error = lastError();
    } else if (status.st_uid != ::geteuid()) {
        error = "it belongs to another user";
    } else if ((status.st_mode & 077) != 0 && ::fchmod(fd, status.st_mode & 0700) != 0) {
        error = lastError();
    }
    ::close(fd);
    return error;
}

}  // namespace atomicfile
