// SPDX-License-Identifier: Apache-2.0
#include "loopback.h"

#include "dcmtk/oflog/oflog.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <streambuf>

namespace zwlfuzz {

namespace {

Bytes title(const char* text) {
    Bytes t(text);
    t.resize(16, ' ');
    return t;
}

class NullBuffer : public std::streambuf {
protected:
    int overflow(int c) override { return c == traits_type::eof() ? 0 : c; }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

}  // namespace

LoopbackPeer& sharedPeer() {
    static LoopbackPeer peer;
    return peer;
}

const char* const kTransferSyntaxes[3] = {"1.2.840.10008.1.2", "1.2.840.10008.1.2.1",
                                          "1.2.840.10008.1.2.2"};

LoopbackPeer::LoopbackPeer() {
    // A client that writes after this side has gone must see an error, not
    // end the process.
    std::signal(SIGPIPE, SIG_IGN);
    m_listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (m_listener < 0 || bind(m_listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        listen(m_listener, 4) != 0 ||
        getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        std::abort();
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { serve(); });
}

LoopbackPeer::~LoopbackPeer() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    shutdown(m_listener, SHUT_RDWR);  // ends the accept
    m_thread.join();
    close(m_listener);
}

void LoopbackPeer::answerWith(Bytes bytes) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_answer = std::move(bytes);
}

void LoopbackPeer::serve() {
    for (;;) {
        const int fd = accept(m_listener, nullptr, nullptr);
        // The answer is sent from where it is: an allocation on this thread
        // that outlived the input would look like a leak to the fuzzer.
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_stopping) {
            if (fd >= 0) close(fd);
            return;
        }
        if (fd < 0) continue;
        // A client that stops reading must not hold this side forever.
        const timeval limit{5, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
        for (size_t sent = 0; sent < m_answer.size();) {
            const ssize_t n =
                send(fd, m_answer.data() + sent, m_answer.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) break;
            sent += static_cast<size_t>(n);
        }
        lock.unlock();
        shutdown(fd, SHUT_WR);
        char sink[4096];
        while (recv(fd, sink, sizeof sink, 0) > 0) {
        }
        close(fd);
    }
}

Bytes associateAc(const char* transferSyntax) {
    return rawpdu::associateAc(title("FUZZ") + title("ZWLFUZZ"), {{1, 0, transferSyntax}});
}

void silenceConsole() {
    if (std::getenv("ZWL_FUZZ_VERBOSE") != nullptr) return;
    static NullBuffer nowhere;
    std::cout.rdbuf(&nowhere);
    std::cerr.rdbuf(&nowhere);
    std::clog.rdbuf(&nowhere);
    OFLog::configure(OFLogger::OFF_LOG_LEVEL);
}

}  // namespace zwlfuzz
