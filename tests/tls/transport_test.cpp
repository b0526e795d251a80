// SPDX-License-Identifier: Apache-2.0
// The client over TLS against the project's TLS peers: what works with a
// trusted peer, and what the operator is told for every certificate or
// set-up that must not be accepted.
#include "capture.h"
#include "certificates.h"
#include "environment.h"
#include "exchange.h"
#include "mppsprovider.h"
#include "process.h"
#include "tempdir.h"
#include "worklist.h"
#include "wlscu.h"

#include "dcmtk/dcmdata/dcdeftag.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <vector>

using zwltest::Certificates;

namespace {

// Each test starts a peer on the loopback address, has the fixture build the client's
// TransportSecurity, and passes both through parameters() to wlscu::verify() or another client
// operation. The returned condition goes through text() and is compared word for word, so the
// expected strings fix the exact wording the operator reads. One Certificates object per test
// issues the files for both sides, and its authority is the one each side is told to trust. Some
// tests also search the peer's output for an association request, to show how far the client got.
const char* const kCalling = "ZWLTLS";

// A peer of either kind, with the TLS options given.
class TlsPeer {
public:
    // Only one of the two peers is ever started. The worklist peer is a plain member and stays
    // unstarted for the MPPS kind, while the provider is created only when asked for.
    TlsPeer(bool mpps, const std::vector<std::string>& options) : m_mpps(mpps) {
        if (mpps) m_provider = std::make_unique<zwltest::MppsProvider>(options);
        else m_started = m_worklist.start(options);
    }
    // Only the worklist kind has a start result to report; the MPPS kind counts as up once the
    // constructor has returned.
    bool up() const { return m_mpps || m_started; }
    int port() const { return m_mpps ? m_provider->port() : m_worklist.port(); }
    const char* aeTitle() const { return m_mpps ? zwltest::MppsProvider::kAETitle : "WLPEER"; }
    std::string output() const { return m_mpps ? m_provider->console() : m_worklist.output(); }

private:
    // Selects the peer in every accessor. m_provider is null when this is false, so a new accessor
    // must test it before using the pointer.
    bool m_mpps;
    bool m_started = false;
    zwltest::ScriptedPeer m_worklist;
    std::unique_ptr<zwltest::MppsProvider> m_provider;
};

// Listens without ever accepting: the connection is made by the kernel,
// and the ClientHello is never answered.
class StalledListener {
public:
    // Binds to a port chosen by the kernel, so tests need no fixed free port. The object must
    // outlive the client call under test, because its destructor closes the socket the client is
    // connected to.
    StalledListener() {
        m_socket = ::socket(AF_INET, SOCK_STREAM, 0);
        // Zeroing the structure leaves sin_port at 0, which asks bind() for any free port.
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof addr;
        // The order matters: getsockname() can report the chosen port only after bind() has
        // assigned it. If a step fails, the rest is skipped and m_port stays 0.
        if (::bind(m_socket, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
            ::listen(m_socket, 4) == 0 &&
            ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&addr), &length) == 0)
            m_port = ntohs(addr.sin_port);
    }
    ~StalledListener() { ::close(m_socket); }
    int port() const { return m_port; }

private:
    int m_socket = -1;
    int m_port = 0;
};

// Builds the parameters for one call from this station to a peer on the loopback address. The
// security settings are added afterwards, since parametersFor() does not take them. Callers that
// name no limits get the default ones.
wlscu::AssociationParameters parameters(const char* called, int port,
                                        const wlscu::TransportSecurity& security,
                                        const wlscu::Limits& limits = wlscu::Limits{}) {
    wlscu::AssociationParameters p =
        wlscu::parametersFor(kCalling, called, "127.0.0.1", port, "", limits);
    p.security = security;
    return p;
}

// The caller owns the dataset and must keep it alive during the query, which is handed only the
// raw pointer.
std::unique_ptr<DcmDataset> worklistIdentifier() {
    auto identifier = std::make_unique<DcmDataset>();
    identifier->putAndInsertString(DCM_PatientName, "");
    identifier->putAndInsertString(DCM_PatientID, "");
    return identifier;
}

// Maps a good condition to one fixed string, so a single comparison checks success and still
// prints the reason when the call fails. The result is a copy, so it stays valid after the
// temporary condition passed in is gone.
std::string text(const OFCondition& cond) { return cond.good() ? "" : cond.text(); }

}  // namespace

// GoogleTest builds a new fixture for each test, so no certificates are shared between tests.
// Peers are locals of the test body and are therefore destroyed before m_certificates.
class TlsTransport : public testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so no test goes on without usable
    // certificates.
    void SetUp() override { ASSERT_TRUE(m_certificates.ok()) << m_certificates.error(); }

    // The client's security with the test authority trusted (and its own
    // certificate when withCertificate).
    wlscu::TransportSecurity clientSecurity(const std::string& peerName, bool withCertificate) {
        // The peer name is what the refusals call the other side: "the WL SCP" here gives "the WL
        // SCP's certificate is not trusted". Tests that need a broken or disabled set-up start
        // from this result and overwrite single fields.
        wlscu::TransportSecurity security;
        security.enabled = true;
        security.trustedCertificates = m_certificates.authority();
        security.peerName = peerName;
        // Certificate and key come from the same pair, so they belong together. Without them both
        // fields keep their defaults.
        if (withCertificate) {
            const Certificates::Pair own = m_certificates.make("station");
            security.certificate = own.certificate;
            security.privateKey = own.privateKey;
        }
        return security;
    }

    // The kind affects only the peer's own certificate. The peer is always given the test
    // authority as trusted, which lets it check a station certificate issued by the same
    // Certificates object.
    std::vector<std::string> peerOptions(Certificates::Kind kind, bool requireClient) {
        const Certificates::Pair pair = m_certificates.make("peer", kind);
        std::vector<std::string> options{"--tls-certificate", pair.certificate, "--tls-key",
                                         pair.privateKey, "--tls-trusted",
                                         m_certificates.authority()};
        if (requireClient) options.push_back("--tls-require-client");
        return options;
    }

    Certificates m_certificates;
};

// Verify, Query, Start and Complete work over TLS with a trusted peer,
// whether or not the peer asks for the station's certificate.
TEST_F(TlsTransport, TrustedPeersServeEveryOperation) {
    for (const bool requireClient : {false, true}) {
        SCOPED_TRACE(requireClient ? "client certificate required" : "server only");
        // The same flag drives both sides: the station has a certificate exactly when the peer
        // demands one.
        const wlscu::TransportSecurity wl = clientSecurity("the WL SCP", requireClient);
        TlsPeer worklist(false, [&] {
            std::vector<std::string> o = peerOptions(Certificates::Kind::Valid, requireClient);
            // The peer is told to generate two entries, which is the count checked after the
            // query.
            o.insert(o.end(), {"--generate", "2"});
            return o;
        }());
        ASSERT_TRUE(worklist.up());
        EXPECT_EQ(text(wlscu::verify(parameters("WLPEER", worklist.port(), wl))), "")
            << worklist.output();
        const std::unique_ptr<DcmDataset> identifier = worklistIdentifier();
        EXPECT_EQ(text(wlscu::query(identifier.get(), parameters("WLPEER", worklist.port(), wl))),
                  "");
        // Both passes of the loop expect 2, so a query that added to the results of the first pass
        // would give 4 and fail here.
        EXPECT_EQ(WLSCU::queryResults.size(), 2u);

        const wlscu::TransportSecurity mpps = clientSecurity("the MPPS SCP", requireClient);
        TlsPeer provider(true, peerOptions(Certificates::Kind::Valid, requireClient));
        // Captures this pass's provider and security by reference and builds new parameters for
        // each of the three MPPS calls.
        const auto mppsAt = [&] {
            return parameters(zwltest::MppsProvider::kAETitle, provider.port(), mpps);
        };
        EXPECT_EQ(text(wlscu::verify(mppsAt())), "") << provider.output();
        DcmDataset create;
        create.putAndInsertString(DCM_PerformedProcedureStepStatus, "IN PROGRESS");
        OFString uid;
        wlscu::ExchangeReport report;
        // Must come before updateStep(), which names the step by the uid filled in here.
        EXPECT_EQ(text(wlscu::createStep(&create, mppsAt(), uid, &report)), "");
        EXPECT_FALSE(uid.empty());
        DcmDataset set;
        set.putAndInsertString(DCM_PerformedProcedureStepStatus, "COMPLETED");
        // Starts as null, so the delete below is harmless even if the update returns no dataset;
        // if it returns one, the test has to free it.
        DcmDataset* returned = nullptr;
        EXPECT_EQ(text(wlscu::updateStep(&set, mppsAt(), uid.c_str(), returned, &report)), "");
        delete returned;
        zwltest::expectIdle();
    }
}

// Every connection that must not be made fails before a request goes out,
// with the reason in the operator's words.
TEST_F(TlsTransport, RefusedConnectionsSayWhy) {
    enum class Peer { TlsWorklist, TlsMpps, PlainWorklist, Stalled };
    const struct {
        const char* name;
        Peer peer;
        // Has no effect for the plain and the stalled peer, which are given no certificate.
        Certificates::Kind kind;
        bool requireClient;
        bool clientTls;
        bool clientCertificate;
        const char* expected;
        // Rows that leave this out get a null pointer, because members missing from an aggregate
        // initializer are zeroed.
        const char* alsoExpected;  // the same refusal, seen otherwise
    } cases[] = {
        {"untrusted", Peer::TlsWorklist, Certificates::Kind::Untrusted, false, true, false,
         "the WL SCP's certificate is not trusted: unable to get local issuer certificate"},
        {"expired", Peer::TlsMpps, Certificates::Kind::Expired, false, true, false,
         "the MPPS SCP's certificate has expired"},
        {"wrong key usage", Peer::TlsWorklist, Certificates::Kind::WrongKeyUsage, false, true,
         false,
         "the WL SCP's certificate is not meant for a DICOM TLS server: unsuitable certificate "
         "purpose"},
        // The refusal comes after the handshake; its alert may be lost when
        // the peer drops the connection at once.
        {"station without certificate", Peer::TlsMpps, Certificates::Kind::Valid, true, true,
         false, "the MPPS SCP requires this station's certificate, and none is set",
         "the MPPS SCP ended the TLS connection before answering; it may require this "
         "station's certificate, and none is set"},
        {"TLS here, plain peer", Peer::PlainWorklist, Certificates::Kind::Valid, false, true,
         false,
         "the TLS handshake with the WL SCP failed: the WL SCP closed the connection or "
         "answered without TLS"},
        // The peer closes without a word: nothing tells it from any peer
        // that hangs up.
        {"plain here, TLS peer", Peer::TlsWorklist, Certificates::Kind::Valid, false, false,
         false, "Peer aborted Association (or never connected)"},
        {"stalled handshake", Peer::Stalled, Certificates::Kind::Valid, false, true, false,
         "the TLS handshake with the WL SCP did not finish within 1 s"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bool mpps = c.peer == Peer::TlsMpps;
        std::unique_ptr<TlsPeer> peer;
        // Created for every row to keep the code simple, but its port is used only by the stalled
        // one; the other rows replace it below.
        StalledListener stalled;
        int port = stalled.port();
        if (c.peer != Peer::Stalled) {
            // An empty option list makes the worklist peer a plain one, since TLS is requested
            // only through these options.
            peer = std::make_unique<TlsPeer>(
                mpps, c.peer == Peer::PlainWorklist
                          ? std::vector<std::string>()
                          : peerOptions(c.kind, c.requireClient));
            ASSERT_TRUE(peer->up());
            port = peer->port();
        }
        wlscu::TransportSecurity security =
            clientSecurity(mpps ? "the MPPS SCP" : "the WL SCP", c.clientCertificate);
        // Overrides the value set by clientSecurity(), so the row with a plain client still
        // carries trusted certificates but does not use TLS.
        security.enabled = c.clientTls;
        // The limit of 1000 ms is what the stalled row reports as "within 1 s", and it keeps that
        // row short.
        const OFCondition cond =
            wlscu::verify(parameters(mpps ? zwltest::MppsProvider::kAETitle : "WLPEER", port,
                                     security, zwltest::shortLimits(1000)));
        // The plain client fails while requesting the association, not in its security layer, so
        // the security code is expected only with TLS on.
        if (c.clientTls) {
            EXPECT_EQ(cond.module(), wlscu::kStatusModule);
            EXPECT_EQ(cond.code(), wlscu::kSecurityCode);
        }
        // The null test must come first, as comparing a std::string with a null pointer is
        // undefined. When the alternative text matches, the main comparison is skipped; when
        // neither matches, the failure shows the main text.
        if (c.alsoExpected == nullptr || text(cond) != c.alsoExpected)
            EXPECT_EQ(text(cond), c.expected);
        zwltest::expectIdle();
    }
}

// An operator who gives up during a stalled handshake is not held.
TEST_F(TlsTransport, CancelEndsAStalledHandshake) {
    StalledListener stalled;
    // The hook is not passed to verify() but set beforehand, so it stays in force for later calls
    // until replaced. The previous one is kept for that reason.
    const wlscu::WaitHook before = wlscu::setWaitHook(
        [](const wlscu::WaitProgress& progress) {
            // A report at 60 ms lets the wait go on; the first one at 100 ms or later cancels it.
            return progress.elapsedMs >= 100 ? wlscu::WaitDecision::Cancel
                                             : wlscu::WaitDecision::Continue;
        });
    const OFCondition cond = wlscu::verify(
        parameters("WLPEER", stalled.port(), clientSecurity("the WL SCP", false)));
    // Restored before the checks, so later tests are not cancelled after 100 ms.
    wlscu::setWaitHook(before);
    EXPECT_EQ(text(cond), "association request cancelled by the operator");
    zwltest::expectIdle();
}

// A security set-up that cannot be used fails before anything is sent; a
// directory of trusted certificates works as a file of them does.
TEST_F(TlsTransport, UnusableSetUpsSayWhy) {
    // One peer serves all the rows, so its output gathers every request that arrives and can be
    // judged once at the end.
    TlsPeer peer(false, peerOptions(Certificates::Kind::Valid, false));
    ASSERT_TRUE(peer.up());
    zwltest::TempDir dir;
    const std::string emptyDir = dir.file("empty");
    const std::string trustedDir = dir.file("trusted");
    std::filesystem::create_directories(emptyDir);
    std::filesystem::create_directories(trustedDir);
    std::filesystem::copy_file(m_certificates.authority(), trustedDir + "/site-ca.pem");
    // Serves two rows: inside the directory it must not spoil the certificate beside it, and named
    // directly it is a readable file holding no certificate.
    zwltest::writeFile(trustedDir + "/README", "not a certificate\n");
    // Where anyone could plant an authority.
    const std::string openDir = dir.file("open");
    const std::string openFile = dir.file("open.pem");
    const std::string dirWithOpenFile = dir.file("with-open-file");
    std::filesystem::create_directories(openDir);
    std::filesystem::create_directories(dirWithOpenFile);
    // The three copies separate the places where write access for others matters: a directory with
    // mode 0777, a single file with mode 0666, and a file with mode 0666 inside a directory that
    // is not opened up. The contents are the valid authority each time, so only the permissions
    // can cause the refusal.
    std::filesystem::copy_file(m_certificates.authority(), openDir + "/site-ca.pem");
    std::filesystem::copy_file(m_certificates.authority(), openFile);
    std::filesystem::copy_file(m_certificates.authority(), dirWithOpenFile + "/site-ca.pem");
    ::chmod(openDir.c_str(), 0777);
    ::chmod(openFile.c_str(), 0666);
    ::chmod((dirWithOpenFile + "/site-ca.pem").c_str(), 0666);
    const Certificates::Pair station = m_certificates.make("station");
    // A second valid pair, whose key is readable but does not match the station's certificate.
    const Certificates::Pair other = m_certificates.make("other");
    const std::string protectedKey = dir.file("protected.key");
    std::string output;
    // Encrypts the station's own key, so the pass phrase is the only thing wrong with it; another
    // key could be refused as a mismatch instead.
    ASSERT_EQ(zwltest::runProgram({"/usr/bin/openssl", "pkey", "-in", station.privateKey,
                                   "-aes256", "-passout", "pass:secret", "-out", protectedKey},
                                  &output),
              0)
        << output;

    // The texts are std::string because most of them contain paths known only at run time.
    const struct {
        const char* name;
        std::string trusted;
        std::string certificate;
        std::string key;
        std::string expected;  // "": the verification works
    } cases[] = {
        {"trusted directory", trustedDir, "", "", ""},
        {"missing trusted file", dir.file("none.pem"), "", "",
         "the trusted certificates " + dir.file("none.pem") + " cannot be read"},
        {"trusted file without certificates", trustedDir + "/README", "", "",
         "the trusted certificates " + trustedDir + "/README hold no certificate"},
        {"directory without certificates", emptyDir, "", "",
         "the directory of trusted certificates " + emptyDir + " holds no certificate"},
        {"world-writable directory", openDir, "", "",
         "the directory of trusted certificates " + openDir +
             " can be changed by anyone (world-writable) and is not trusted"},
        {"world-writable file", openFile, "", "",
         "the file of trusted certificates " + openFile +
             " can be changed by anyone (world-writable) and is not trusted"},
        {"world-writable file in the directory", dirWithOpenFile, "", "",
         "the file of trusted certificates " + dirWithOpenFile +
             "/site-ca.pem can be changed by anyone (world-writable) and is not trusted"},
        {"key of another certificate", trustedDir, station.certificate, other.privateKey,
         "the private key " + other.privateKey + " does not belong to the certificate " +
             station.certificate},
        {"key with a pass phrase", trustedDir, station.certificate, protectedKey,
         "the private key " + protectedKey +
             " cannot be read (a key protected by a pass phrase cannot be used)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row starts from a working set-up and replaces all three file settings, so nothing
        // carries over from the row before.
        wlscu::TransportSecurity security = clientSecurity("the WL SCP", false);
        security.trustedCertificates = c.trusted;
        security.certificate = c.certificate;
        security.privateKey = c.key;
        zwltest::StreamCapture cap;
        const OFCondition cond = wlscu::verify(parameters("WLPEER", peer.port(), security));
        EXPECT_EQ(text(cond), c.expected);
        zwltest::expectIdle();
    }
    // The first and last positions are equal when there is at most one request; two would give
    // different positions. The trusted directory row, which must succeed, accounts for that one.
    EXPECT_EQ(peer.output().find("A-ASSOCIATE-RQ"), peer.output().rfind("A-ASSOCIATE-RQ"))
        << "only the working set-up reaches the peer";
}

// A trusted-certificates path that would block whoever opens it (a FIFO,
// as a hung mount would) is refused unopened: the command ends at once
// with the reason.
TEST_F(TlsTransport, ABlockingTrustPathIsRefusedUnopened) {
    TlsPeer peer(false, peerOptions(Certificates::Kind::Valid, false));
    ASSERT_TRUE(peer.up());
    zwltest::TempDir dir;
    const std::string fifo = dir.file("trusted.pem");
    // Mode 0600 keeps the path from being world-writable, so the refusal can only be about its
    // type. Opening a FIFO for reading normally blocks until a writer appears, which is the hang
    // this test watches for.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    wlscu::TransportSecurity security = clientSecurity("the WL SCP", false);
    security.trustedCertificates = fifo;
    // Runs on its own thread so the test can time it. The lambda uses the peer and the settings by
    // reference; they are declared before the future and so outlive the thread, which the future
    // waits for.
    std::future<std::string> verified = std::async(std::launch::async, [&] {
        zwltest::StreamCapture cap;
        return text(wlscu::verify(parameters("WLPEER", peer.port(), security)));
    });
    // Ten seconds is only an upper bound; a refusal made without opening the path returns at once.
    if (verified.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        // Free the blocked reader before failing.
        const int writer = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
        // Opening the write end releases a reader blocked in open(), and closing it gives that
        // reader end of file instead of another wait.
        if (writer >= 0) ::close(writer);
        ADD_FAILURE() << "the command waits on the FIFO";
    }
    // get() waits without a limit, so it has to come after the blocked reader has been freed. The
    // failure added above does not end the test, and this check still runs.
    EXPECT_EQ(verified.get(),
              "the trusted-certificates path " + fifo + " is neither a file nor a directory");
    // The trust path is refused before any association request, so the peer must not have logged
    // one.
    EXPECT_EQ(peer.output().find("A-ASSOCIATE-RQ"), std::string::npos);
    zwltest::expectIdle();
}
