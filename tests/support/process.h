// SPDX-License-Identifier: Apache-2.0
// Child processes for the tests' peers: started with their output in a
// file, stopped (and reaped) when the object goes.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace zwltest {

// Polls done() every pollMs until it is true (true) or timeoutMs have
// passed (false). Every wait of the tests for something outside the test
// process goes through here.
bool waitUntil(const std::function<bool()>& done, int timeoutMs, int pollMs = 10);

// Waits until the text that read() returns contains text.
bool waitForText(const std::function<std::string()>& read, const std::string& text,
                 int timeoutMs = 10000);

// A TCP port on 127.0.0.1 that nothing listens on right now (for a peer
// that must not be there; a helper peer binds port 0 and names its port).
int freePort();

// Waits until the text that read() returns holds `prefix` directly followed
// by a port number, and returns it (0 when it did not come).
int waitForReportedPort(const std::function<std::string()>& read, const std::string& prefix,
                        int timeoutMs = 10000);

// True once something accepts connections on 127.0.0.1:port.
bool waitForListening(int port, int timeoutMs = 10000);
bool isListening(int port);

// Starts a peer that cannot bind port 0 and name its port, on a port that
// was free a moment earlier: start(port) says whether the peer got it.
// Another process may take the port between the choice and the bind, so a
// start that fails is tried again on a new port. The port, or 0 when
// `attempts` starts failed.
int startOnFreePort(const std::function<bool(int port)>& start, int attempts = 5);

class Process {
public:
    // argv[0] is the program's path. Standard output and error go to
    // outputFile (created or truncated); an empty name discards them.
    Process(const std::vector<std::string>& argv, const std::string& outputFile,
            const std::vector<std::string>& extraEnv = {});
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    int pid() const { return m_pid; }
    bool running();
    // True once this process (not another one) listens on the TCP port;
    // false when it ended first or timeoutMs passed.
    bool waitForListening(int port, int timeoutMs = 10000);
    // Sends SIGTERM, waits up to timeoutMs, then SIGKILL. Returns the exit
    // status as waitpid reports it (or -1).
    int stop(int timeoutMs = 5000);
    // Waits for the process to end by itself; -1 on timeout.
    int wait(int timeoutMs);

private:
    int m_pid = -1;
    int m_status = -1;
};

// Runs a program to its end; returns its exit code (-1 when it could not
// run or was killed) and leaves its combined output in *output.
int runProgram(const std::vector<std::string>& argv, std::string* output,
               int timeoutMs = 60000,
               const std::vector<std::string>& extraEnv = {});

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& content);

}  // namespace zwltest
