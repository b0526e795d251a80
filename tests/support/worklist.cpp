// SPDX-License-Identifier: Apache-2.0
#include "worklist.h"

#include <chrono>
#include <filesystem>
#include <thread>

namespace zwltest {

WorklistServer::WorklistServer(const std::string& aeTitle)
    : m_aeTitle(aeTitle) {
    std::filesystem::create_directories(m_dir.path() + "/" + m_aeTitle);
    // wlmscpfs locks this file while it reads the directory.
    writeFile(m_dir.path() + "/" + m_aeTitle + "/lockfile", "");
}

WorklistServer::~WorklistServer() { stop(); }

void WorklistServer::add(const WorklistEntry& entry) {
    ++m_files;
    writeWorklistFile(entry, m_dir.path() + "/" + m_aeTitle + "/entry" +
                                 std::to_string(m_files) + ".wl");
}

bool WorklistServer::start(const std::vector<std::string>& extraArgs) {
    stop();
    // One process for all associations, so that stopping it leaves no
    // child behind; incomplete files are served too (tests need entries
    // without steps), with the character set they were written with.
    std::vector<std::string> argv{ZWL_WLMSCPFS, "--verbose",
                                  "--single-process", "--disable-file-reject",
                                  "--keep-char-set", "--disable-host-lookup",
                                  "--data-files-path", m_dir.path()};
    argv.insert(argv.end(), extraArgs.begin(), extraArgs.end());
    // wlmscpfs cannot choose its address; the preloaded wrapper keeps it
    // on the loopback address instead of every interface.
    std::vector<std::string> env;
    const std::string wrapper =
        std::string(ZWL_TEST_BIN_DIR) + "/libzwl-loopback-bind.so";
    if (std::filesystem::exists(wrapper)) env.push_back("LD_PRELOAD=" + wrapper);
    // Nor can it bind port 0 and name the port it got.
    m_port = startOnFreePort([&](int port) {
        std::vector<std::string> withPort = argv;
        withPort.push_back(std::to_string(port));
        m_process = std::make_unique<Process>(withPort, m_dir.path() + "/wlmscpfs.log", env);
        return m_process->waitForListening(port);
    });
    return m_port != 0;
}

void WorklistServer::stop() { m_process.reset(); }

std::string WorklistServer::output() const {
    return readFile(m_dir.path() + "/wlmscpfs.log");
}

ScriptedPeer::~ScriptedPeer() { stop(); }

bool ScriptedPeer::start(const std::vector<std::string>& options) {
    stop();
    // The peer binds port 0 and names the port it got.
    std::vector<std::string> argv{std::string(ZWL_TEST_BIN_DIR) + "/zwl-wlpeer", "--port", "0"};
    argv.insert(argv.end(), options.begin(), options.end());
    m_process = std::make_unique<Process>(argv, m_dir.file("peer.log"));
    m_port = waitForReportedPort([this] { return output(); }, "zwl-wlpeer listening on 127.0.0.1:");
    return m_port > 0;
}

void ScriptedPeer::stop() { m_process.reset(); }

std::string ScriptedPeer::output() const { return readFile(m_dir.file("peer.log")); }

bool ScriptedPeer::waitFor(const std::string& text, int timeoutMs) const {
    return waitForText([this] { return output(); }, text, timeoutMs);
}

}  // namespace zwltest
