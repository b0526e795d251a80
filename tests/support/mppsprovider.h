// SPDX-License-Identifier: Apache-2.0
// The project's MPPS provider (zwl-mppsprovider) for the tests: started on
// a free port of 127.0.0.1, its message log read back as records.
#pragma once

#include "process.h"
#include "tempdir.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace zwltest {

// One DIMSE message that the provider received.
struct ProviderMessage {
    std::string type;                            // "N-CREATE-RQ", ...
    std::map<std::string, std::string> command;  // by attribute name
    bool hasDataset = false;
    std::string dataset;                         // DCMTK's dump of it

    // The value of a command element ("" when absent), e.g.
    // field("CommandDataSetType") == "0x0101", field("MessageID") == "1".
    std::string field(const std::string& name) const;
};

class MppsProvider {
public:
    static constexpr const char* kAETitle = "ZWLMPPS";

    // Starts the provider with the given options (see the provider's
    // source header: "--status", "0x0110", "--event", "--no-uid", ...) and
    // waits until it listens; throws std::runtime_error when it does not.
    explicit MppsProvider(const std::vector<std::string>& options = {});
    ~MppsProvider();
    MppsProvider(const MppsProvider&) = delete;
    MppsProvider& operator=(const MppsProvider&) = delete;

    int port() const { return m_port; }
    const char* aeTitle() const { return kAETitle; }

    std::string log() const;  // the raw message log
    std::vector<ProviderMessage> messages() const;
    // Waits until the log holds text (the provider writes asynchronously
    // to the client, e.g. "> association aborted by the peer").
    bool waitForLog(const std::string& text, int timeoutMs = 10000) const;
    std::string console() const;  // what it wrote to stdout and stderr
    void stop();

private:
    TempDir m_dir;
    int m_port = 0;
    std::unique_ptr<Process> m_process;
};

}  // namespace zwltest
