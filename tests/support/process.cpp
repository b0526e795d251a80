// SPDX-License-Identifier: Apache-2.0
#include "process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

// Starts child programs and waits for what they do: end, print a text or open a port. Process
// forks through spawn in its constructor and stops the child in its destructor; runProgram wraps
// one Process and collects its output through a temporary file. The waits are conditions polled by
// waitUntil. Process keeps its state in m_pid and m_status, which running() updates when it reaps
// the child, so wait and stop both go through it.
extern char** environ;

namespace zwltest {

namespace {

sockaddr_in loopback(int port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return addr;
}

int spawn(const std::vector<std::string>& argv, const std::string& outputFile,
          const std::vector<std::string>& extraEnv) {
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        const int fd = outputFile.empty()
                           ? open("/dev/null", O_WRONLY)
                           : open(outputFile.c_str(),
                                  O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) {
            // Both streams share one open file and thus one write position, so neither overwrites
            // the other's output.
            dup2(fd, 1);
            dup2(fd, 2);
            close(fd);
        }
        const int devnull = open("/dev/null", O_RDONLY);
        if (devnull >= 0) dup2(devnull, 0);
        // putenv keeps the pointer it is given, hence the strdup. This must precede execve, which
        // passes on environ.
        for (const std::string& kv : extraEnv) putenv(strdup(kv.c_str()));
        // A test run from a background shell inherits SIGINT and SIGQUIT
        // ignored, and a shell cannot trap a signal ignored at its start:
        // the peers and scripts get the dispositions a terminal gives them.
        for (const int number : {SIGINT, SIGQUIT, SIGTERM, SIGHUP}) ::signal(number, SIG_DFL);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        // No PATH search takes place, so args[0] has to be a path. execve returns only on failure;
        // _exit then ends the child without running the exit handlers inherited from the test
        // process, and the parent sees exit code 127.
        execve(args[0], args.data(), environ);
        _exit(127);
    }
    return pid;
}

}  // namespace

int freePort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr = loopback(0);
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    close(fd);
    return ntohs(addr.sin_port);
}

int waitForReportedPort(const std::function<std::string()>& read, const std::string& prefix,
                        int timeoutMs) {
    int port = 0;
    waitUntil(
        [&] {
            const std::string text = read();
            const size_t at = text.find(prefix);
            if (at == std::string::npos) return false;
            const size_t digits = at + prefix.size();
            const size_t end = text.find_first_not_of("0123456789", digits);
            // The whole number only: the line may still be arriving.
            if (end == std::string::npos || end == digits) return false;
            port = std::atoi(text.substr(digits, end - digits).c_str());
            return true;
        },
        timeoutMs);
    return port;
}

// Makes a real connection and closes it at once, so the peer sees a client that sends nothing.
bool isListening(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr = loopback(port);
    const bool ok =
        connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    close(fd);
    return ok;
}

bool waitUntil(const std::function<bool()>& done, int timeoutMs, int pollMs) {
    const auto end = std::chrono::steady_clock::now() +
                     std::chrono::milliseconds(timeoutMs);
    // The condition is tested before the clock, so it runs at least once even with a timeout of 0,
    // and once more after the last sleep.
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(pollMs));
    }
    return true;
}

bool waitForText(const std::function<std::string()>& read, const std::string& text,
                 int timeoutMs) {
    return waitUntil([&] { return read().find(text) != std::string::npos; }, timeoutMs);
}

bool waitForListening(int port, int timeoutMs) {
    return waitUntil([port] { return isListening(port); }, timeoutMs, 20);
}

namespace {

// The inodes of the sockets listening on the TCP port, IPv4 and IPv6.
std::set<std::string> listeningSockets(int port) {
    char portHex[8];
    // The kernel tables write ports as four upper-case hex digits: 11112 becomes ":2B68", compared
    // with the last five characters of the local address.
    std::snprintf(portHex, sizeof portHex, ":%04X", port);
    std::set<std::string> inodes;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line);  // the column names
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout,
                inode;
            fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >>
                uid >> timeout >> inode;
            const bool onPort = local.size() > 5 && local.compare(local.size() - 5, 5, portHex) == 0;
            // State 0A is LISTEN. The inode is stored in the form that the links in /proc/PID/fd
            // use, so listensOn can compare the strings directly.
            if (onPort && state == "0A") inodes.insert("socket:[" + inode + "]");
        }
    }
    return inodes;
}

bool listensOn(int pid, int port) {
    const std::set<std::string> sockets = listeningSockets(port);
    if (sockets.empty()) return false;
    std::error_code error;
    // With the error code, a process that has gone gives an empty loop instead of an exception.
    for (const auto& fd : std::filesystem::directory_iterator(
             "/proc/" + std::to_string(pid) + "/fd", error)) {
        const std::string target = std::filesystem::read_symlink(fd.path(), error).string();
        // A descriptor may close between the listing and the reading of its link; such an entry is
        // skipped.
        if (!error && sockets.count(target) != 0) return true;
    }
    return false;
}

}  // namespace

int startOnFreePort(const std::function<bool(int port)>& start, int attempts) {
    for (int attempt = 0; attempt < attempts; ++attempt) {
        const int port = freePort();
        if (start(port)) return port;
    }
    return 0;
}

// Looks the socket up in /proc instead of connecting, so the peer gets no probe connection and
// another process on the same port does not count.
bool Process::waitForListening(int port, int timeoutMs) {
    bool listening = false;
    waitUntil(
        [&] {
            // Ends the polling early when the child has died; listening stays false, which is why
            // the result of waitUntil is not used.
            if (!running()) return true;
            listening = listensOn(m_pid, port);
            return listening;
        },
        timeoutMs, 20);
    return listening;
}

Process::Process(const std::vector<std::string>& argv,
                 const std::string& outputFile,
                 const std::vector<std::string>& extraEnv)
    : m_pid(spawn(argv, outputFile, extraEnv)) {}

Process::~Process() { stop(); }

bool Process::running() {
    if (m_pid <= 0) return false;
    int status = 0;
    const pid_t r = waitpid(m_pid, &status, WNOHANG);
    if (r == m_pid) {
        m_status = status;
        // Once reaped, the pid may be given to another process, so it is forgotten here and stop()
        // cannot signal a stranger.
        m_pid = -1;
        return false;
    }
    return true;
}

int Process::wait(int timeoutMs) {
    if (!waitUntil([this] { return !running(); }, timeoutMs)) return -1;
    // This is the raw waitpid status, not the exit code: a child that exits with 3 gives 768.
    return m_status;
}

int Process::stop(int timeoutMs) {
    if (!running()) return m_status;
    kill(m_pid, SIGTERM);
    // SIGKILL follows only if the child outlived the first wait. Each wait has its own timeout, so
    // the default 5000 ms can add up to about ten seconds.
    if (wait(timeoutMs) == -1 && m_pid > 0) {
        kill(m_pid, SIGKILL);
        wait(timeoutMs);
    }
    return m_status;
}

int runProgram(const std::vector<std::string>& argv, std::string* output,
               int timeoutMs, const std::vector<std::string>& extraEnv) {
    char templ[] = "/tmp/zwlrun-XXXXXX";
    const int fd = mkstemp(templ);
    if (fd >= 0) close(fd);
    int code = -1;
    {
        // The inner block destroys the Process, and so stops the child, before its output file is
        // read and removed.
        Process p(argv, templ, extraEnv);
        const int status = p.wait(timeoutMs);
        // After a timeout or a death by signal, code keeps its -1.
        if (status == -1) p.stop();
        else if (WIFEXITED(status)) code = WEXITSTATUS(status);
    }
    if (output != nullptr) *output = readFile(templ);
    unlink(templ);
    return code;
}

// A file that cannot be opened reads as an empty string, so pollers may call this before the child
// has created its log.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

}  // namespace zwltest
