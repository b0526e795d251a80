// SPDX-License-Identifier: Apache-2.0
// What the main window's commands hand to the audit trail: each worklist
// query with its identifier and patient, and a refused association as a
// Security Alert. A recorder of the test's own stands in for the trail.
#include "audittrail.h"
#include "rsyslog.h"
#include "syslog.h"

#include "DefaultsController.h"
#include "certificates.h"
#include "process.h"
#include "tempdir.h"
#include "window.h"
#include "worklist.h"

#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcistrmb.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

using zwltest::MainWindow;

namespace {

// Keeps every message as the syslog line the trail would send.
class FileRecorder : public audit::Recorder {
public:
    // Registers itself on construction and withdraws on destruction, so no pointer to a dead
    // recorder stays behind. Each test declares it before the window, which is therefore destroyed
    // first, while the recorder is still in place.
    FileRecorder() { audit::setRecorder(this); }
    ~FileRecorder() override { audit::setRecorder(nullptr); }
    void record(const audit::Message& message) override {
        messages.push_back(message);
        // The text grows with each message and the whole file is rewritten, so the log holds every
        // message so far, in the order recorded.
        lines += audit::syslogMessage(message, "modality-1", "1") + "\n";
        zwltest::writeFile(path, lines);
    }
    // The summary with this process's ID and host name put as the test
    // expects them.
    std::string summary() const {
        std::string text = zwltest::summarizeMessages(path);
        const audit::Node node = audit::localNode();
        // Each pattern includes the text around the value. A bare process ID such as 12 could
        // otherwise also match digits inside a UID or a port.
        text = std::regex_replace(text, std::regex(node.processId + "/AETITLES="), "PID/AETITLES=");
        text = std::regex_replace(text, std::regex("/" + node.hostName + "/1 "), "/HOST/1 ");
        text = std::regex_replace(text, std::regex("source=" + node.hostName), "source=HOST");
        return std::regex_replace(text, std::regex("participant=" + node.userName + "//"),
                                  "participant=USER//");
    }
    std::vector<audit::Message> messages;

private:
    // Must stay declared before path: members are initialized in declaration order, and path is
    // built from this directory.
    zwltest::TempDir m_dir;
    const std::string path = m_dir.file("messages.log");
    std::string lines;
};

// The dataset that a Query message carries.
std::string queriedPatientId(const audit::Message& message) {
    // The match holds iterators into message.xml, not copies. That works because the caller's
    // message outlives every use of it here.
    const std::smatch found = [&] {
        std::smatch match;
        std::regex_search(message.xml, match,
                          std::regex("<ParticipantObjectQuery>([A-Za-z0-9+/=]*)<"));
        return match;
    }();
    // Failures come back as text rather than a patient ID, so the comparison in the test fails and
    // prints the reason.
    if (found.empty()) return "no query in " + message.xml;
    std::string bytes;
    // Base64 back to bytes, by hand: the test must not reuse the encoder.
    const std::string alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    unsigned long bits = 0;
    int count = 0;
    for (const char c : found[1].str()) {
        if (c == '=') break;
        // Each character adds six bits at the low end, and a byte is taken once eight are waiting.
        // For "TWFu", T (19) and W (22) give 12 bits, 1238; shifted right by 4 that is 77, 'M',
        // with 4 bits left over. F and u then yield 'a' and 'n'. Old high bits may fall off the
        // top, since the mask keeps just the low byte.
        bits = bits << 6 | alphabet.find(c);
        if ((count += 6) >= 8) {
            count -= 8;
            bytes += static_cast<char>((bits >> count) & 0xFF);
        }
    }
    DcmInputBufferStream in;
    // The stream reads from this memory without copying it, so bytes must stay alive and unchanged
    // until the read is done. Marking the end of the stream lets the parser finish instead of
    // waiting for more data.
    in.setBuffer(bytes.data(), bytes.size());
    in.setEos();
    DcmDataset dataset;
    dataset.transferInit();
    // The bytes carry no file header naming their encoding, so it is given here; it matches the
    // TransferSyntax 1.2.840.10008.1.2 in the expected summaries.
    const OFCondition read = dataset.read(in, EXS_LittleEndianImplicit);
    dataset.transferEnd();
    if (read.bad()) return std::string("unreadable: ") + read.text();
    OFString id;
    dataset.findAndGetOFString(DCM_PatientID, id);
    return id.c_str();
}

// Serves the successful query only; the failure summaries begin with 84 and spell out their
// header.
const std::string kHeader = "85 modality-1 zenti-wl-scu IHE+RFC-3881 | ";

TEST(AuditWindow, EveryQueryIsAuditedWithItsIdentifierAndPatient) {
    FileRecorder recorder;
    MainWindow window;
    zwltest::WorklistServer server("WLAUDIT");
    ASSERT_TRUE(server.start());
    window.useWorklistPeer(server.port());
    window->textWlAet()->SetValue("WLAUDIT");
    window->textScuAet()->SetValue("ZWLSCU");
    window->textPatientId()->SetValue("PID-77");
    window.query();
    // Has to be an ASSERT, because the next line indexes the first message.
    ASSERT_EQ(recorder.messages.size(), 1u) << window.status();
    EXPECT_EQ(queriedPatientId(recorder.messages[0]), "PID-77");
    // The hexadecimal query text is masked here; the decoded patient ID above checks its content
    // instead.
    EXPECT_EQ(std::regex_replace(recorder.summary(), std::regex("query=[0-9a-f]+/"), "query=.../"),
              kHeader + "event=110112/E/0 | participant=PID/AETITLES=ZWLSCU/true/110153/HOST/1 | "
                        "participant=USER//true/-// | "
                        "participant=WLAUDIT/AETITLES=WLAUDIT/false/110152/127.0.0.1/2 | "
                        "source=HOST | object=1.2.840.10008.5.1.4.31/2/3/110181/query=.../"
                        "TransferSyntax=1.2.840.10008.1.2 | object=PID-77/1/1/2\n");
}

TEST(AuditWindow, ARefusedAssociationIsASecurityAlertAndItsQueryAFailure) {
    FileRecorder recorder;
    MainWindow window;
    const auto peer = zwltest::serve(window, {"--reject", "1", "1", "3"});
    window->textWlAet()->SetValue("WLREJECT");
    window->textScuAet()->SetValue("ZWLSCU");
    window.query();
    const std::string status(window.status().utf8_str());
    const std::string prefix = "Query failed: ";
    // Searching backwards from position 0 matches only at the very start, which makes the substr
    // below valid.
    ASSERT_EQ(status.rfind(prefix, 0), 0u) << status;
    // The reason is taken from the window's status, then expected word for word in the alert, both
    // as why and as the object's description.
    const std::string why = status.substr(prefix.size());
    EXPECT_NE(why.find("rejected the association"), std::string::npos) << why;
    const std::string peerNode = "127.0.0.1:" + std::to_string(peer->port());
    // The order matters: the failed query comes first, then the alert. No patient object follows
    // the query, as no patient ID was entered.
    EXPECT_EQ(std::regex_replace(recorder.summary(), std::regex("query=[0-9a-f]+/"), "query=.../"),
              "84 modality-1 zenti-wl-scu IHE+RFC-3881 | event=110112/E/4 | "
              "participant=PID/AETITLES=ZWLSCU/true/110153/HOST/1 | "
              "participant=USER//true/-// | "
              "participant=WLREJECT/AETITLES=WLREJECT/false/110152/127.0.0.1/2 | "
              "source=HOST | object=1.2.840.10008.5.1.4.31/2/3/110181/query=.../"
              "TransferSyntax=1.2.840.10008.1.2\n"
              "84 modality-1 zenti-wl-scu IHE+RFC-3881 | event=110113/E/4 | type=110126 | why=" +
                  why +
                  " | participant=PID/AETITLES=ZWLSCU/true/110150/HOST/1 | "
                  "participant=WLREJECT/AETITLES=WLREJECT/false/110152/127.0.0.1/2 | "
                  "source=HOST | object=" + peerNode + "/2/13/110182/description=" + why + "\n");
}

// The per-user settings with this [TLS] group, read anew.
void useTlsSettings(const std::string& group) {
    const std::string dir = zwltest::testHome() + "/.zenti-wl-scu";
    std::filesystem::create_directories(dir);
    zwltest::writeFile(dir + "/zenti-wl.conf", "[TLS]\n" + group);
    // Reset only after the file is written, so that the next instance reads the new group.
    DefaultsController::ResetInstance();
}

TEST(AuditWindow, ARefusedTlsHandshakeIsASecurityAlert) {
    zwltest::Certificates certificates;
    ASSERT_TRUE(certificates.ok()) << certificates.error();
    FileRecorder recorder;
    MainWindow window;
    useTlsSettings("Worklist=on\nTrustedCertificates=" + certificates.authority() + "\n");
    const zwltest::Certificates::Pair stranger =
        certificates.make("peer", zwltest::Certificates::Kind::Untrusted);
    const auto peer = zwltest::serve(
        window, {"--tls-certificate", stranger.certificate, "--tls-key", stranger.privateKey});
    window->textScuAet()->SetValue("ZWLSCU");
    window.query();
    // Clears the TLS group before any check on the outcome, so later tests don't inherit it even
    // when this one fails.
    useTlsSettings("");
    const std::string why = "OFFIS at 127.0.0.1:" + std::to_string(peer->port()) +
                            ": the WL SCP's certificate is not trusted: unable to get local "
                            "issuer certificate";
    EXPECT_EQ(std::string(window.status().utf8_str()), "Query failed: " + why);
    const std::string summary = recorder.summary();
    // Searches for the alert alone, so other messages in the trail don't matter; the closing
    // newline still pins the end of its line.
    EXPECT_NE(summary.find("84 modality-1 zenti-wl-scu IHE+RFC-3881 | event=110113/E/4 | "
                           "type=110126 | why=" + why +
                           " | participant=PID/AETITLES=ZWLSCU/true/110150/HOST/1 | "
                           "participant=OFFIS/AETITLES=OFFIS/false/110152/127.0.0.1/2 | "
                           "source=HOST | object=127.0.0.1:" + std::to_string(peer->port()) +
                           "/2/13/110182/description=" + why + "\n"),
              std::string::npos)
        << summary;
}

}  // namespace
