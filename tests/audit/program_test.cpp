// SPDX-License-Identifier: Apache-2.0
// The program as a site's IT sets it up: the group [Audit] names rsyslog
// as the repository over TLS, with the node's certificate and the trusted
// certificates of [TLS]; the program's start and its end reach it.
#include "rsyslog.h"

#include "certificates.h"
#include "process.h"
#include "program.h"
#include "tempdir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <regex>
#include <string>

namespace {

TEST(AuditProgram, StartAndStopReachTheRepositoryNamedInTheSettings) {
    zwltest::Certificates certificates;
    ASSERT_TRUE(certificates.ok()) << certificates.error();
    const zwltest::Certificates::Pair node = certificates.make("modality-1");
    zwltest::Rsyslog repository(audit::Transport::Tls, &certificates);
    ASSERT_TRUE(repository.start()) << repository.console();

    zwltest::TempDir home;
    const std::string userDir = home.file(".zenti-wl-scu");
    std::filesystem::create_directory(userDir);
    zwltest::writeFile(userDir + "/zenti-wl.conf",
                       "[Audit]\nHost=127.0.0.1\nPort=" + std::to_string(repository.port()) +
                           "\nTransport=tls\n[TLS]\nTrustedCertificates=" +
                           certificates.authority() + "\nCertificate=" + node.certificate +
                           "\nPrivateKey=" + node.privateKey + "\n");
    const zwltest::ProgramRun run = zwltest::runUntilClosed(home.path());
    ASSERT_TRUE(run.windowShown) << run.output;
    ASSERT_TRUE(repository.waitForMessages(1)) << run.output;
    // Stop goes out within the bound of the program's end, or else stays
    // in the spool for the next start: either way it is not lost.
    const std::string spool = userDir + "/audit-spool";
    ASSERT_TRUE(zwltest::waitUntil(
        [&] { return repository.messages().size() == 2 || !zwltest::readFile(spool).empty(); },
        10000));
    const std::string summary = repository.summary();
    const std::string kept = repository.messages().size() == 2
                                 ? summary
                                 : zwltest::readFile(spool);
    EXPECT_TRUE(std::regex_search(summary, std::regex("^85 \\S+ zenti-wl-scu IHE\\+RFC-3881 \\| "
                                                      "event=110100/E/0 \\| type=110120 \\| ")))
        << summary;
    EXPECT_NE(kept.find("110121"), std::string::npos) << summary << run.output;
    EXPECT_EQ(run.output.find("audit trail:"), std::string::npos) << run.output;
    struct stat status {};
    ASSERT_EQ(::lstat(spool.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u);
}

}  // namespace
