#include "atomicfile.h"

#include <fcntl.h>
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

// Closes the descriptor and removes the temporary file unless it has been
// renamed into place.
class TemporaryFile {
public:
    TemporaryFile(const std::string& directory, const std::string& name, unsigned mode) {
        std::random_device random;
        for (int attempt = 0; attempt < 100 && m_fd < 0; ++attempt) {
            m_path = directory + "/." + name + ".tmp" + std::to_string(random() % 1000000000u);
            m_fd = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          static_cast<mode_t>(mode));
            if (m_fd < 0 && errno != EEXIST) break;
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

}  // namespace

std::string replace(const std::string& path, const std::string& bytes, unsigned newFileMode) {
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
    TemporaryFile temporary(directory, target.substr(target.rfind('/') + 1), newFileMode);
    if (temporary.fd() < 0) return "cannot create a file in " + directory + ": " + lastError();
    if (exists && ::fchmod(temporary.fd(), status.st_mode & 07777) != 0) return lastError();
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

}  // namespace atomicfile
