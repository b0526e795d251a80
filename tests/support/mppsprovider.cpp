// SPDX-License-Identifier: Apache-2.0
#include "mppsprovider.h"

#include <chrono>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace zwltest {

// Runs the provider as a child process and learns its port and messages from two files in a
// temporary directory. The constructor starts the process and takes the port from the console
// file. The message log is read afresh on each call, so a later call can see more. messages()
// turns that text into records, whose attributes field() looks up without inserting absent ones.
std::string ProviderMessage::field(const std::string& name) const {
    const auto found = command.find(name);
    return found == command.end() ? std::string() : found->second;
}

// The provider binds port 0 and names the port it got.
MppsProvider::MppsProvider(const std::vector<std::string>& options) {
    std::vector<std::string> argv = {ZWL_TEST_BIN_DIR "/zwl-mppsprovider",
                                     "--aetitle", kAETitle, "--log",
                                     m_dir.file("messages.log")};
    argv.insert(argv.end(), options.begin(), options.end());
    // The port comes last, after the caller's options.
    argv.push_back("0");
    m_process = std::make_unique<Process>(argv, m_dir.file("console.txt"));
    m_port = waitForReportedPort([this] { return console(); },
                                 "zwl-mppsprovider listening on 127.0.0.1:");
    // A throw here skips the destructor, but the members are still destroyed, the process object
    // before the directory.
    if (m_port == 0)
        throw std::runtime_error("zwl-mppsprovider did not come up: " +
                                 console());
}

MppsProvider::~MppsProvider() { stop(); }

void MppsProvider::stop() {
    if (m_process) m_process->stop();
}

std::string MppsProvider::log() const {
    return readFile(m_dir.file("messages.log"));
}

std::string MppsProvider::console() const {
    return readFile(m_dir.file("console.txt"));
}

bool MppsProvider::waitForLog(const std::string& text, int timeoutMs) const {
    return waitForText([this] { return log(); }, text, timeoutMs);
}

std::vector<ProviderMessage> MppsProvider::messages() const {
    std::vector<ProviderMessage> result;
    std::istringstream in(log());
    std::string line;
    ProviderMessage* current = nullptr;
    bool inDataset = false;
    while (std::getline(in, line)) {
        // Tested first, because the end line also begins with the prefix that opens a record.
        if (line == "=== end") {
            current = nullptr;
        } else if (line.rfind("=== ", 0) == 0) {
            result.push_back(ProviderMessage{line.substr(4), {}, false, {}});
            // push_back may move earlier records, so the pointer is taken anew.
            current = &result.back();
            inDataset = false;
        } else if (current == nullptr) {
            continue;  // what the provider did, not what it received
        } else if (line == "--- dataset") {
            current->hasDataset = inDataset = true;
        } else if (inDataset) {
            current->dataset += line + "\n";
        } else {
            // Splits at the first separator only: "MessageID: 1" gives key MessageID, value 1.
            const size_t colon = line.find(": ");
            if (colon != std::string::npos)
                current->command[line.substr(0, colon)] = line.substr(colon + 2);
        }
    }
    return result;
}

}  // namespace zwltest
