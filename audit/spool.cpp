// SPDX-License-Identifier: Apache-2.0
#include "spool.h"

#include "syslog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace audit {

namespace {

// Gives the length octetCounted would produce without building it: the digits of the length, one
// space, then the bytes. A message of 120 bytes counts as 3 + 1 + 120 = 124. Both byte counters of
// the spool use this unit, so they compare directly with the file.
size_t framedSize(const std::string& message) {
    return std::to_string(message.size()).size() + 1 + message.size();
}

// A write may take only part of the bytes, so the loop goes on from where it stopped, and an
// interrupted call is repeated. On failure errno is left for the caller's note.
bool writeAll(int fd, const std::string& bytes) {
    size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t result = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (result < 0 && errno == EINTR) continue;
        if (result <= 0) return false;
        written += static_cast<size_t>(result);
    }
    return true;
}

// Opens path as this user's private regular file, never through a link.
int openPrivate(const std::string& path, int flags, std::string* problem) {
    // O_NOFOLLOW turns a link at the end of the path into ELOOP. The mode counts only when the
    // file is made here; an existing one gets 0600 through fchmod below.
    const int fd = ::open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        *problem = errno == ELOOP ? "it is a symbolic link" : std::strerror(errno);
        return -1;
    }
    struct stat status {};
    // The checks look at the open descriptor and not at the path, so they hold for the very file
    // that is used, even if the path is renamed meanwhile.
    if (::fstat(fd, &status) != 0) *problem = std::strerror(errno);
    else if (!S_ISREG(status.st_mode)) *problem = "it is not a file";
    else if (status.st_nlink != 1) *problem = "it has more than one name";
    else if (status.st_uid != ::geteuid()) *problem = "it belongs to another user";
    else if ((status.st_mode & 07777) != 0600 && ::fchmod(fd, 0600) != 0)
        *problem = std::strerror(errno);
    // Success is judged by *problem alone, so the caller must pass an empty string.
    if (problem->empty()) return fd;
    ::close(fd);
    return -1;
}

}  // namespace

Spool::Spool(const std::string& path, size_t limitBytes, Note note)
    : m_path(path), m_limit(limitBytes), m_note(std::move(note)) {
    if (!m_path.empty()) open(m_path);
}

Spool::~Spool() {
    // Delivered messages may still stand at the front of the file; left there, the next start
    // would load and send them again.
    if (m_fd >= 0 && m_deliveredBytes > 0) rewrite();
    if (m_fd >= 0) ::close(m_fd);
}

void Spool::open(const std::string& path) {
    std::string problem;
    m_fd = openPrivate(path, O_RDWR | O_CREAT | O_APPEND, &problem);
    if (m_fd < 0) {
        m_note("the audit spool " + path + " cannot be used (" + problem +
               "): audit messages are kept in memory only");
        return;
    }
    load();
}

void Spool::load() {
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::pread(m_fd, buffer, sizeof buffer, static_cast<off_t>(bytes.size()));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        bytes.append(buffer, static_cast<size_t>(got));
    }
    std::string message;
    bool malformed = false;
    // Each call takes its frame off bytes, so whatever remains after the loop is not a whole
    // message.
    while (takeFrame(bytes, &message, &malformed)) {
        m_messages.push_back(message);
        m_bytes += framedSize(message);
    }
    // A program that died while appending leaves half a message at the end.
    if (!bytes.empty()) {
        m_note("the audit spool " + m_path + " ended in an incomplete message, which was dropped");
        rewrite();
    }
    // An empty message adds nothing but still runs the dropping loop, which trims a file that was
    // filled under a higher limit.
    if (m_bytes > m_limit) push(std::string());
}

void Spool::append(const std::string& frame) {
    if (m_fd >= 0 && !writeAll(m_fd, frame))
        m_note("the audit spool " + m_path + " could not be written: " + std::strerror(errno));
}

void Spool::push(const std::string& message) {
    size_t dropped = 0;
    const size_t needed = message.empty() ? 0 : framedSize(message);
    while (!m_messages.empty() && m_bytes + needed > m_limit) {
        // With a limit of 1000, 950 bytes held and 124 needed, the oldest go until at most 876
        // remain.
        m_bytes -= framedSize(m_messages.front());
        m_messages.pop_front();
        ++dropped;
    }
    if (dropped > 0) {
        m_note("the audit spool is full: the " + std::to_string(dropped) +
               (dropped == 1 ? " oldest audit message was" : " oldest audit messages were") +
               " dropped");
        m_deliveredBytes = 0;
        rewrite();
    }
    if (message.empty()) return;
    // The message joins the queue only after a possible rewrite, which would otherwise have put it
    // in the file already, and append would add it a second time.
    m_messages.push_back(message);
    m_bytes += needed;
    append(octetCounted(message));
}

void Spool::pop() {
    // The queue must not be empty. The size is taken first, because the message is gone after
    // pop_front.
    const size_t size = framedSize(m_messages.front());
    m_messages.pop_front();
    m_bytes -= size;
    m_deliveredBytes += size;
    if (m_fd < 0) return;
    if (m_messages.empty()) {
        if (::ftruncate(m_fd, 0) == 0) m_deliveredBytes = 0;
    } else if (m_deliveredBytes > m_bytes) {
        // Rewriting waits until the delivered part outweighs the rest. With ten messages of 100
        // bytes, the fifth pop leaves 500 against 500 and does nothing; the sixth makes it 600
        // against 400 and copies 400 bytes.
        rewrite();
    }
}

// The file anew from memory: written beside it, forced to the disk and
// renamed over it, so that a crash leaves the old file or the new one.
void Spool::rewrite() {
    if (m_fd < 0) return;
    const std::string temporary = m_path + ".new";
    ::unlink(temporary.c_str());
    std::string problem;
    // O_APPEND matters because this descriptor later replaces m_fd, and append relies on writes
    // going to the end.
    const int fd = openPrivate(temporary, O_RDWR | O_CREAT | O_EXCL | O_APPEND, &problem);
    if (fd < 0) {
        m_note("the audit spool " + temporary + " could not be made: " + problem);
        return;
    }
    std::string bytes;
    for (const std::string& message : m_messages) bytes += octetCounted(message);
    // The fsync comes before the rename, so that the name never passes to a file whose contents
    // have not reached the disk.
    if (!writeAll(fd, bytes) || ::fsync(fd) != 0 ||
        ::rename(temporary.c_str(), m_path.c_str()) != 0) {
        m_note("the audit spool " + m_path + " could not be written: " + std::strerror(errno));
        ::close(fd);
        ::unlink(temporary.c_str());
        return;
    }
    ::close(m_fd);
    // The old descriptor refers to the replaced file, so later appends must go through the new
    // one.
    m_fd = fd;
    m_deliveredBytes = 0;
}

}  // namespace audit
