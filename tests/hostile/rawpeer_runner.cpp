#include "rawpeer.h"

namespace zwltest {

RawPeer::RawPeer(const std::string& script) : m_port(freePort()) {
    writeFile(m_dir.file("script"), script);
    m_process = std::make_unique<Process>(
        std::vector<std::string>{std::string(ZWL_TEST_BIN_DIR) + "/zwl-rawpeer",
                                 "--port", std::to_string(m_port), "--script",
                                 m_dir.file("script")},
        m_dir.file("output"));
    m_listening = waitForListening(m_port);
}

std::string RawPeer::output() const { return readFile(m_dir.file("output")); }

}  // namespace zwltest
