// SPDX-License-Identifier: Apache-2.0
#include "rawpeer.h"

namespace zwltest {

// The peer binds port 0 and names the port it got: no other process can
// take it between a choice and the bind.
RawPeer::RawPeer(const std::string& script, const PeerTls& tls) {
    writeFile(m_dir.file("script"), script);
    std::vector<std::string> command{std::string(ZWL_TEST_BIN_DIR) + "/zwl-rawpeer", "--port",
                                     "0", "--script", m_dir.file("script")};
    const std::vector<std::string> secure = tls.options();
    command.insert(command.end(), secure.begin(), secure.end());
    m_process = std::make_unique<Process>(command, m_dir.file("output"));
    m_port = waitForReportedPort([this] { return output(); },
                                 "zwl-rawpeer listening on 127.0.0.1:");
    m_listening = m_port > 0;
}

std::string RawPeer::output() const { return readFile(m_dir.file("output")); }

}  // namespace zwltest
