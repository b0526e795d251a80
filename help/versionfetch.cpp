// SPDX-License-Identifier: Apache-2.0
#include "versionfetch.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

namespace zwlhelp {

namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds left until the deadline, for poll; 0 once it has passed.
int remainingMs(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Waits until fd is ready for events; false when the deadline passes first.
bool await(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        const int left = remainingMs(deadline);
        if (left == 0) return false;
        pollfd p{fd, events, 0};
        const int ready = ::poll(&p, 1, left);
        if (ready > 0) return true;
        if (ready < 0 && errno != EINTR) return false;
    }
}

class Socket {
public:
    explicit Socket(int fd) : m_fd(fd) {}
    ~Socket() {
        if (m_fd >= 0) ::close(m_fd);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int fd() const { return m_fd; }

private:
    int m_fd;
};

// A connected non-blocking socket, or -1.
int connectTo(const std::string& host, const std::string& port, Clock::time_point deadline) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0) return -1;
    const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> addresses(found, &::freeaddrinfo);
    for (const addrinfo* a = found; a; a = a->ai_next) {
        const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                                a->ai_protocol);
        if (fd < 0) continue;
        if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0) return fd;
        int error = errno;
        if (error == EINPROGRESS && await(fd, POLLOUT, deadline)) {
            socklen_t length = sizeof error;
            if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0)
                return fd;
        }
        ::close(fd);
    }
    return -1;
}

bool sendAll(int fd, const std::string& bytes, Clock::time_point deadline) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t put =
            ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (put > 0) {
            sent += static_cast<size_t>(put);
        } else if (put < 0 && (errno == EAGAIN || errno == EINTR)) {
            if (!await(fd, POLLOUT, deadline)) return false;
        } else {
            return false;
        }
    }
    return true;
}

// Appends what arrives to *received; 0 at the end of the stream, -1 on an
// error or when the deadline passes.
ssize_t receiveSome(int fd, std::string* received, Clock::time_point deadline) {
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got >= 0) {
            received->append(buffer, static_cast<size_t>(got));
            return got;
        }
        if (errno != EAGAIN && errno != EINTR) return -1;
        if (!await(fd, POLLIN, deadline)) return -1;
    }
}

// Where the header ends (the first empty line), or npos.
size_t headerEnd(const std::string& received, size_t* separator) {
    const size_t crlf = received.find("\r\n\r\n");
    const size_t lf = received.find("\n\n");
    if (crlf != std::string::npos && (lf == std::string::npos || crlf < lf)) {
        *separator = 4;
        return crlf;
    }
    *separator = 2;
    return lf;
}

// True for a status line of a successful reply: "HTTP/1.x 200 ...". A
// redirect or an error page is not the version document.
bool isOk(const std::string& header) {
    const size_t space = header.find(' ');
    return header.compare(0, 5, "HTTP/") == 0 && space != std::string::npos &&
           header.compare(space + 1, 4, "200 ") == 0;
}

bool fetchNow(const std::string& host, const std::string& port, const std::string& path,
              const FetchLimits& limits, Clock::time_point deadline, std::string* body) {
    const Socket socket(connectTo(host, port, deadline));
    if (socket.fd() < 0) return false;
    const std::string request = "GET " + path + " HTTP/1.0\r\nHost: " + host +
                                "\r\nAccept: */*\r\nConnection: close\r\n\r\n";
    if (!sendAll(socket.fd(), request, deadline)) return false;

    std::string received;
    size_t end = std::string::npos, separator = 0;
    while ((end = headerEnd(received, &separator)) == std::string::npos) {
        if (received.size() > limits.maxHeader) return false;
        if (receiveSome(socket.fd(), &received, deadline) <= 0) return false;
    }
    if (end > limits.maxHeader || !isOk(received)) return false;

    // One byte more than allowed tells an oversized body from a full one.
    std::string content = received.substr(end + separator);
    while (content.size() <= limits.maxBody) {
        const ssize_t got = receiveSome(socket.fd(), &content, deadline);
        if (got < 0) return false;
        if (got == 0) break;
    }
    if (content.size() > limits.maxBody) return false;
    *body = std::move(content);
    return true;
}

// True for a numeric IPv4 or IPv6 address, which getaddrinfo turns into
// an address without asking any name service.
bool isAddress(const std::string& host) {
    addrinfo hints{};
    hints.ai_flags = AI_NUMERICHOST;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0) return false;
    ::freeaddrinfo(found);
    return true;
}

}  // namespace

bool fetchDocument(const std::string& host, const std::string& port, const std::string& path,
                   const FetchLimits& limits, std::string* body) {
    struct Result {
        std::mutex mutex;
        std::condition_variable finished;
        bool done = false;
        bool ok = false;
        std::string body;
    };
    const Clock::time_point deadline = Clock::now() + limits.deadline;
    // Only a name lookup knows no deadline. An address needs none, so the
    // fetch runs here, bounded by the deadline in every step, and the
    // check costs no thread.
    if (isAddress(host)) return fetchNow(host, port, path, limits, deadline, body);

    const auto result = std::make_shared<Result>();
    // The worker owns its share of the result: if a name lookup (which
    // knows no deadline) outlasts the wait below, it finishes on its own
    // and nobody waits for it.
    std::thread([=] {
        std::string fetched;
        const bool ok = fetchNow(host, port, path, limits, deadline, &fetched);
        const std::lock_guard<std::mutex> lock(result->mutex);
        result->ok = ok;
        result->body = std::move(fetched);
        result->done = true;
        result->finished.notify_all();
    }).detach();

    std::unique_lock<std::mutex> lock(result->mutex);
    if (!result->finished.wait_until(lock, deadline + std::chrono::milliseconds(200),
                                     [&] { return result->done; }))
        return false;
    if (!result->ok) return false;
    *body = std::move(result->body);
    return true;
}

}  // namespace zwlhelp
