// SPDX-License-Identifier: Apache-2.0
#include "http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

namespace zwltest {

// Answers HTTP requests on a loopback port from one background thread, which takes connections one
// after another and sends the stored reply at the chosen pace. The constructor opens the listener
// and a pipe before it starts that thread; the destructor writes one byte to the pipe and joins.
// Nothing reads that byte, so the pipe stays readable and later polls of it, in the accept loop,
// between sends or in a pause, still see the stop. The recorded request lines are shared with
// callers under a mutex.
std::string httpReply(int status, const std::string& reason,
                      const std::string& body,
                      const std::string& extraHeaders) {
    return "HTTP/1.0 " + std::to_string(status) + " " + reason + "\r\n" +
           "Content-Type: text/xml\r\n" +
           "Content-Length: " + std::to_string(body.size()) + "\r\n" +
           extraHeaders + "\r\n" + body;
}

LocalHttpServer::LocalHttpServer(std::string reply, Pace pace, int tickMs)
    : m_reply(std::move(reply)), m_pace(pace), m_tickMs(tickMs) {
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;  // the kernel picks a free port
    socklen_t length = sizeof address;
    // The order matters: getsockname learns the chosen port only after bind, and the pipe comes
    // last so that a failure leaves just the listener to close. The destructor does not run when a
    // constructor throws.
    if (m_listener < 0 ||
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(m_listener, 8) != 0 ||
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        ::pipe2(m_wake, O_CLOEXEC) != 0) {
        if (m_listener >= 0) ::close(m_listener);
        throw std::runtime_error("cannot start the local HTTP server");
    }
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { serve(); });
}

LocalHttpServer::~LocalHttpServer() {
    const char stop = 0;
    (void)!::write(m_wake[1], &stop, 1);
    // The thread still polls these descriptors, so they are closed only once it has ended.
    m_thread.join();
    ::close(m_listener);
    ::close(m_wake[0]);
    ::close(m_wake[1]);
}

std::string LocalHttpServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(m_port) + path;
}

std::vector<std::string> LocalHttpServer::requestLines() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requestLines;
}

void LocalHttpServer::serve() {
    for (;;) {
        pollfd fds[2] = {{m_listener, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) continue;
        if (fds[1].revents) return;
        const int connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) continue;
        answer(connection);
        ::close(connection);
    }
}

void LocalHttpServer::answer(int connection) {
    std::string request;
    char buffer[1024];
    // The blank line may arrive split over two reads, so the search covers everything received so
    // far.
    while (request.find("\r\n\r\n") == std::string::npos) {
        const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
        if (got <= 0) return;
        request.append(buffer, static_cast<size_t>(got));
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Stored before the reply goes out, so a client that has its answer will find its request
        // in requestLines().
        m_requestLines.push_back(request.substr(0, request.find("\r\n")));
    }
    bool connected = send(connection, m_reply.data(), m_reply.size());
    if (m_pace == Pace::ThenEndless) {
        const std::string more(64 * 1024, 'a');
        while (connected) connected = send(connection, more.data(), more.size());
    }
    if (m_pace == Pace::ThenSilent) {
        pollfd fds[2] = {{connection, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        while (connected && ::poll(fds, 2, -1) >= 0 && !fds[1].revents) {
            if (::recv(connection, buffer, sizeof buffer, 0) <= 0) connected = false;
        }
    }
    ::shutdown(connection, SHUT_WR);
    // Let the client read to the end before the connection goes.
    while (::recv(connection, buffer, sizeof buffer, 0) > 0) {
    }
}

bool LocalHttpServer::send(int connection, const char* bytes, size_t size) {
    const size_t step = m_pace == Pace::Trickle ? 1 : size;
    // An empty reply skips the loop and counts as sent. Trickle sends its first byte at once, so n
    // bytes take n - 1 pauses.
    for (size_t sent = 0; sent < size;) {
        if (m_pace == Pace::Trickle && sent > 0 && !pause(m_tickMs)) return false;
        // The client may stop reading early or leave.
        const ssize_t put = ::send(connection, bytes + sent, std::min(step, size - sent),
                                   MSG_NOSIGNAL);
        if (put <= 0) return false;
        sent += static_cast<size_t>(put);
        pollfd wake{m_wake[0], POLLIN, 0};
        if (::poll(&wake, 1, 0) > 0) return false;
    }
    return true;
}

bool LocalHttpServer::pause(int ms) {
    pollfd wake{m_wake[0], POLLIN, 0};
    // Only a full timeout returns 0; a stop byte or a poll error ends the wait as false.
    return ::poll(&wake, 1, ms) == 0;
}

}  // namespace zwltest
