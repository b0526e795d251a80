// SPDX-License-Identifier: Apache-2.0
// A tiny HTTP server on 127.0.0.1 for the update check's tests: it answers
// every request with one fixed reply, at the pace asked for, and remembers
// the request lines.
#pragma once

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zwltest {

// A complete HTTP/1.0 reply with a Content-Length header.
std::string httpReply(int status, const std::string& reason,
                      const std::string& body,
                      const std::string& extraHeaders = "");

// How the reply goes out.
enum class Pace {
    AtOnce,
    Trickle,      // one byte every tick
    ThenEndless,  // the reply, then 'a' after 'a' until the client leaves
    ThenSilent,   // the reply, then nothing until the client leaves
};

class LocalHttpServer {
public:
    explicit LocalHttpServer(std::string reply, Pace pace = Pace::AtOnce, int tickMs = 50);
    ~LocalHttpServer();
    LocalHttpServer(const LocalHttpServer&) = delete;
    LocalHttpServer& operator=(const LocalHttpServer&) = delete;

    int port() const { return m_port; }
    std::string url(const std::string& path) const;
    std::vector<std::string> requestLines() const;

private:
    void serve();
    void answer(int connection);
    // Sends bytes as the pace says; false once the client is gone or the
    // server stops.
    bool send(int connection, const char* bytes, size_t size);
    // Waits up to ms; false when the server is asked to stop.
    bool pause(int ms);

    const std::string m_reply;
    const Pace m_pace;
    const int m_tickMs;
    int m_listener = -1;
    int m_wake[2] = {-1, -1};
    int m_port = 0;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_requestLines;
    std::thread m_thread;
};

}  // namespace zwltest
