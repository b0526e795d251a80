// SPDX-License-Identifier: Apache-2.0
// Worklist data for the tests: entries written as worklist files into a
// data directory (one subdirectory per called AE title) and DCMTK's
// wlmscpfs serving them on a free port of 127.0.0.1.
#pragma once

#include "process.h"
#include "tempdir.h"
#include "worklistdata.h"

#include <memory>
#include <string>
#include <vector>

namespace zwltest {

// A data directory with worklist files and wlmscpfs serving it.
class WorklistServer {
public:
    explicit WorklistServer(const std::string& aeTitle = "OFFIS");
    ~WorklistServer();
    WorklistServer(const WorklistServer&) = delete;
    WorklistServer& operator=(const WorklistServer&) = delete;

    // Adds one worklist file to the AE title's directory; takes effect for
    // the next query (wlmscpfs reads the files anew for every C-FIND).
    void add(const WorklistEntry& entry);

    // Starts wlmscpfs on a free port of 127.0.0.1 and waits until it
    // accepts connections; false when it does not come up. extraArgs go
    // before the port (for example "--refuse" or "--sleep-during", "30").
    bool start(const std::vector<std::string>& extraArgs = {});
    void stop();

    int port() const { return m_port; }
    const std::string& aeTitle() const { return m_aeTitle; }
    std::string dataDirectory() const { return m_dir.path(); }
    // What wlmscpfs wrote so far (it runs with --verbose).
    std::string output() const;

private:
    TempDir m_dir;
    std::string m_aeTitle;
    int m_port = 0;
    int m_files = 0;
    std::unique_ptr<Process> m_process;
};

// The project's scriptable peer (tests/wlpeer, built with this support
// library) on a free port of 127.0.0.1. See the head of
// tests/wlpeer/wlpeer.cpp for its options.
class ScriptedPeer {
public:
    ScriptedPeer() = default;
    ~ScriptedPeer();
    ScriptedPeer(const ScriptedPeer&) = delete;
    ScriptedPeer& operator=(const ScriptedPeer&) = delete;

    // Starts the peer with these options and waits for its readiness line;
    // false when it does not come up.
    bool start(const std::vector<std::string>& options = {});
    void stop();

    int port() const { return m_port; }
    // Everything the peer has reported so far (one line per event, the
    // C-FIND identifiers as dumps).
    std::string output() const;
    // Waits until the output contains text; false after timeoutMs.
    bool waitFor(const std::string& text, int timeoutMs = 10000) const;
    // A file in the peer's scratch directory (for response files).
    std::string file(const std::string& name) const { return m_dir.file(name); }

private:
    TempDir m_dir;
    int m_port = 0;
    std::unique_ptr<Process> m_process;
};

}  // namespace zwltest
