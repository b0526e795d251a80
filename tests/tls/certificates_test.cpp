// SPDX-License-Identifier: Apache-2.0
// The test certificates are what their names say, as OpenSSL itself judges
// them against the test authority.
#include "certificates.h"
#include "process.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using zwltest::Certificates;

TEST(TestCertificates, EachKindIsWhatItSays) {
    Certificates certificates;
    ASSERT_TRUE(certificates.ok()) << certificates.error();
    const struct {
        Certificates::Kind kind;
        const char* verdict;  // the end of `openssl verify`'s output
    } cases[] = {
        {Certificates::Kind::Valid, ": OK\n"},
        {Certificates::Kind::Untrusted, "verification failed\n"},
        {Certificates::Kind::Expired, "verification failed\n"},
        {Certificates::Kind::WrongKeyUsage, "verification failed\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        const Certificates::Pair pair = certificates.make("peer", c.kind);
        ASSERT_FALSE(pair.certificate.empty()) << certificates.error();
        std::string output;
        // As a TLS server's certificate is checked by its client.
        zwltest::runProgram({"/usr/bin/openssl", "verify", "-purpose", "sslserver", "-CAfile",
                             certificates.authority(), pair.certificate},
                            &output);
        const std::string verdict = c.verdict;
        ASSERT_GE(output.size(), verdict.size()) << output;
        EXPECT_EQ(output.substr(output.size() - verdict.size()), verdict) << output;
        struct stat status {};
        ASSERT_EQ(::stat(pair.privateKey.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, 0600u);
    }
}
