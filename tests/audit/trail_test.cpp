// SPDX-License-Identifier: Apache-2.0
// The audit trail against rsyslog as the audit record repository: every
// kind of event arrives as a syslog message whose XML parses and says
// who did what to whom, over TLS (with both sides' certificates), TCP and
// UDP; nothing goes to a repository whose certificate is not trusted; and
// what is recorded while the repository is down, or before the program
// ends, arrives in order once it is back.
#include "audittrail.h"
#include "rsyslog.h"
#include "spool.h"

#include "certificates.h"
#include "process.h"
#include "tempdir.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <vector>

using zwltest::Rsyslog;

namespace {

// Each test builds a Trail on a spool file in its own directory, records messages and compares
// what the repository received with literal summary lines. Delivery happens on the trail's own
// thread, so a test first waits for a message count or for a note, and only then compares. The
// result of stop() tells whether everything was delivered in the time given, and Notes holds what
// the trail reported on the way. The values of kNode reappear in the expected lines, so changing
// them means changing those too.
const audit::Node kNode{"modality-1", "4242", "operator", "ZWLSCU"};
// Begins with the priority of a success, 10 * 8 + 5 = 85. The summary has no timestamp, which is
// why whole lines can be compared as constants.
const std::string kHeader = "85 modality-1 zenti-wl-scu IHE+RFC-3881 | ";

// What the trail said, safe to read while its thread writes.
class Notes {
public:
    // The function keeps a pointer to this object, so Notes must outlive the trail it is given to.
    // Each text gets a line feed, and the expected texts below contain it.
    std::function<void(const std::string&)> sink() {
        return [this](const std::string& text) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_text += text + "\n";
        };
    }
    // Returns a copy made under the lock, so the caller can search it while the trail's thread
    // goes on writing.
    std::string text() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_text;
    }

private:
    mutable std::mutex m_mutex;
    std::string m_text;
};

// Listens on 127.0.0.1; the kernel completes the connections, and nobody
// ever says a word on them.
class SilentRepository {
public:
    SilentRepository() : m_listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        // The port is left at zero, which lets the kernel pick a free one; the number is read back
        // once the socket is bound.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), length);
        ::listen(m_listener, 4);
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
    }
    // The connection exists only after a successful takeConnection(); the listener is closed
    // either way.
    ~SilentRepository() {
        if (m_connection >= 0) ::close(m_connection);
        ::close(m_listener);
    }
    int port() const { return m_port; }
    // Takes the connection the client made; false when none came.
    bool takeConnection(int timeoutMs) {
        // Waits with a limit before accepting, because accept() on this blocking socket would hang
        // the test if no client came.
        pollfd fd{m_listener, POLLIN, 0};
        if (::poll(&fd, 1, timeoutMs) != 1) return false;
        m_connection = ::accept(m_listener, nullptr, nullptr);
        return m_connection >= 0;
    }
    // True once the client closed the connection it made.
    bool closedByClient(int timeoutMs) const {
        char buffer[4096];
        // Polls without blocking and repeats until the limit. A result of zero from recv() means
        // the client closed its side; received bytes count as not closed and are thrown away. If
        // no connection was taken the descriptor is -1, which poll() ignores, so the answer is
        // false once the time is up.
        return zwltest::waitUntil(
            [&] {
                pollfd fd{m_connection, POLLIN, 0};
                if (::poll(&fd, 1, 0) != 1) return false;
                // The ClientHello is read and dropped.
                return ::recv(m_connection, buffer, sizeof buffer, MSG_DONTWAIT) == 0;
            },
            timeoutMs);
    }

private:
    int m_listener;
    int m_connection = -1;
    int m_port = 0;
};

class AuditTrail : public testing::Test {
protected:
    // Call it after the repository has started, since the port is copied here. A trail built from
    // the result still finds a repository that was stopped and started again, because Rsyslog
    // keeps its port.
    audit::TrailOptions options(const Rsyslog& repository) {
        audit::TrailOptions options;
        options.repository = repository.repository();
        // The repository asks for a client certificate over TLS; the other transports have no use
        // for one.
        if (options.repository.transport == audit::Transport::Tls) {
            options.repository.certificate = node.certificate;
            options.repository.privateKey = node.privateKey;
        }
        // The same path for all trails of one test, which is how a second trail finds what the
        // first one left.
        options.spoolPath = dir.file("audit-spool");
        options.hostName = kNode.hostName;
        // Short waits between attempts, at most 100 ms, so that a test goes on soon after the
        // repository returns.
        options.firstRetry = std::chrono::milliseconds(20);
        options.longestRetry = std::chrono::milliseconds(100);
        options.ioLimit = std::chrono::milliseconds(5000);
        options.note = notes.sink();
        return options;
    }
    // A message that tells the runs apart in the summary.
    static audit::Message marker(const std::string& text) {
        return audit::securityAlert(kNode, audit::Alert::SecurityConfiguration, audit::Peer{},
                                    audit::AlertSubject{"[Audit] Host", text},
                                    audit::Outcome::Success);
    }
    // The summary line that marker() with the same text produces. The text occurs twice, as the
    // reason and as the description of the object: "before" gives why=before and
    // description=before. Both functions must be changed together.
    static std::string markerLine(const std::string& text) {
        return kHeader + "event=110113/E/0 | type=110129 | why=" + text +
               " | participant=4242/AETITLES=ZWLSCU/true/110150/modality-1/1 | "
               "participant=operator//true/-// | source=modality-1 | object=[Audit] "
               "Host/2/13/12/description=" + text + "\n";
    }

    zwltest::TempDir dir;
    zwltest::Certificates certificates;
    // Made while the fixture is constructed, so certificates must stay declared before it. The
    // tests check certificates.ok() afterwards, before they use the pair.
    const zwltest::Certificates::Pair node = certificates.make("modality-1");
    // A member, while the trails are local to the tests, so it is still there when a trail's
    // thread writes its last note.
    Notes notes;
};

// Adds the transport as a parameter to the common fixture, so the same events and expected lines
// are used over TLS, TCP and UDP.
class AuditTrailTransport : public AuditTrail,
                            public testing::WithParamInterface<audit::Transport> {};

TEST_P(AuditTrailTransport, EveryEventArrivesAsXmlWithItsCodesParticipantsAndPatient) {
    ASSERT_TRUE(certificates.ok()) << certificates.error();
    Rsyslog repository(GetParam(), &certificates);
    ASSERT_TRUE(repository.start()) << repository.console();
    audit::Trail trail(options(repository));

    const audit::Peer worklist{"WLSCP", "127.0.0.1", 104};
    const audit::Peer mpps{"MPPSSCP", "mpps.example", 105};
    // After the peer come patient ID, its issuer, patient name, accession number, study UID,
    // scheduled step ID and the UID of the MPPS instance. The expected object lines show where
    // each one ends up; ID and issuer, for instance, are joined as PID-7^^^HOSP.
    const audit::Step step{mpps, "PID-7", "HOSP", "Doe^Jane", "ACC-1", "1.2.3.4", "SPS-1", "1.2.3.4.5"};
    trail.record(audit::applicationActivity(kNode, audit::Activity::Start, audit::Outcome::Success));
    // The query's identifier is binary and contains NULs, so it is built with its length of 8. The
    // summary shows these bytes in hex, as 1000200000000000.
    trail.record(audit::query(kNode,
                              audit::Query{worklist, "1.2.840.10008.5.1.4.31",
                                           std::string("\x10\x00\x20\x00\x00\x00\x00\x00", 8),
                                           "1.2.840.10008.1.2", "PID-7", ""},
                              audit::Outcome::Success));
    trail.record(audit::procedureStep(kNode, audit::StepAction::Start, step, audit::Outcome::Success));
    trail.record(audit::procedureStep(kNode, audit::StepAction::Complete, step, audit::Outcome::Success));
    // An outcome shows in two places: a serious failure lowers the priority to 83 and sets the
    // event's outcome to 8, and the minor failure of the alert below gives 84 and 4.
    trail.record(audit::procedureStep(kNode, audit::StepAction::Abort, step, audit::Outcome::SeriousFailure));
    trail.record(audit::securityAlert(
        kNode, audit::Alert::NodeAuthentication, audit::Peer{"WLSCP", "127.0.0.1", 2762},
        audit::AlertSubject{"", "the WL SCP's certificate is signed with SHA-1"},
        audit::Outcome::MinorFailure));
    trail.record(marker("TLS to the worklist provider switched off"));
    trail.record(audit::userAuthentication(kNode, audit::Authentication::Login, "operator",
                                           audit::Peer{}, "", audit::Outcome::Success));
    trail.record(audit::applicationActivity(kNode, audit::Activity::Stop, audit::Outcome::Success));
    // Nine messages were recorded above. Waiting for them here means stop() has nothing left to
    // deliver and its result does not depend on timing.
    ASSERT_TRUE(repository.waitForMessages(9)) << notes.text() << repository.console();
    EXPECT_TRUE(trail.stop(std::chrono::milliseconds(1000)));

    const std::string source = "participant=4242/AETITLES=ZWLSCU/true/110153/modality-1/1 | "
                               "participant=operator//true/-// | ";
    // The study and the patient are the same for the three MPPS events, which differ in the action
    // code, C for the start and U for the two ends, and in reason and outcome.
    const std::string stepObjects =
        " | source=modality-1 | object=PID-7^^^HOSP/1/1/2/name=Doe^Jane | "
        "object=1.2.3.4/2/3/110180/ScheduledProcedureStepID=SPS-1/accession=ACC-1/"
        "mpps=1.2.3.4.5\n";
    const std::string mppsPeer = "participant=MPPSSCP/AETITLES=MPPSSCP/false/110152/mpps.example/1";
    // One comparison of the whole text also fixes the order of arrival and rules out additional
    // messages.
    EXPECT_EQ(repository.summary(),
              kHeader + "event=110100/E/0 | type=110120 | "
                        "participant=4242/AETITLES=ZWLSCU/false/110150/modality-1/1 | "
                        "participant=operator//true/110151// | source=modality-1\n" +
              kHeader + "event=110112/E/0 | " + source +
                  "participant=WLSCP/AETITLES=WLSCP/false/110152/127.0.0.1/2 | "
                  "source=modality-1 | object=1.2.840.10008.5.1.4.31/2/3/110181/"
                  "query=1000200000000000/TransferSyntax=1.2.840.10008.1.2 | "
                  "object=PID-7/1/1/2\n" +
              kHeader + "event=110111/C/0 | why=Performed Procedure Step IN PROGRESS | " +
                  source + mppsPeer + stepObjects +
              kHeader + "event=110111/U/0 | why=Performed Procedure Step COMPLETED | " +
                  source + mppsPeer + stepObjects +
              "83 modality-1 zenti-wl-scu IHE+RFC-3881 | event=110111/U/8 | "
              "why=Performed Procedure Step DISCONTINUED | " +
                  source + mppsPeer + stepObjects +
              "84 modality-1 zenti-wl-scu IHE+RFC-3881 | event=110113/E/4 | type=110126 | "
              "why=the WL SCP's certificate is signed with SHA-1 | "
              "participant=4242/AETITLES=ZWLSCU/true/110150/modality-1/1 | "
              "participant=WLSCP/AETITLES=WLSCP/false/110152/127.0.0.1/2 | source=modality-1 | "
              "object=127.0.0.1:2762/2/13/110182/"
              "description=the WL SCP's certificate is signed with SHA-1\n" +
              markerLine("TLS to the worklist provider switched off") +
              kHeader + "event=110114/E/0 | type=110122 | "
                        "participant=operator//true/-/modality-1/1 | "
                        "participant=4242/AETITLES=ZWLSCU/false/110150/modality-1/1 | "
                        "source=modality-1\n" +
              kHeader + "event=110100/E/0 | type=110121 | "
                        "participant=4242/AETITLES=ZWLSCU/false/110150/modality-1/1 | "
                        "participant=operator//true/110151// | source=modality-1\n");
    EXPECT_EQ(notes.text(), "");
}

// Indexes the names by the enumerator's number, so the list has to follow the order of the
// enumeration and grow with it. Googletest accepts letters, digits and underscores in such a name.
std::string transportName(const testing::TestParamInfo<audit::Transport>& info) {
    static const char* const kNames[] = {"Tls", "Tcp", "Udp"};
    return kNames[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Transports, AuditTrailTransport,
                         testing::Values(audit::Transport::Tls, audit::Transport::Tcp,
                                         audit::Transport::Udp),
                         transportName);

TEST_F(AuditTrail, TextsFromAWorklistEntryStayInTheirField) {
    ASSERT_TRUE(certificates.ok()) << certificates.error();
    Rsyslog repository(audit::Transport::Tls, &certificates);
    ASSERT_TRUE(repository.start()) << repository.console();
    audit::Trail trail(options(repository));
    audit::Step step;
    step.peer = audit::Peer{"MPPS\"SCP", "127.0.0.1", 105};
    // Put into the XML as it is, this would close the attribute and its element and open a second
    // object with a forged ID. The summary must show it as the ID of a single object.
    step.patientId = "P1\"/><ParticipantObjectIdentification ParticipantObjectID=\"forged";
    // Combines a closing tag, a line feed, an opened comment, two control bytes and a Latin-1
    // letter. The escape, the bell and the letter each appear as one replacement character in the
    // expected line.
    step.patientName = "Doe^Jane</ParticipantObjectName>\n<!-- \x1b[2J\x07 M\xFCller";
    step.studyInstanceUid = "1.2";
    trail.record(audit::procedureStep(kNode, audit::StepAction::Start, step, audit::Outcome::Success));
    ASSERT_TRUE(repository.waitForMessages(1)) << notes.text();
    ASSERT_TRUE(trail.stop(std::chrono::milliseconds(1000)));
    // The log is read line by line, so a raw line feed from the patient's name would have made two
    // entries out of one message.
    EXPECT_EQ(repository.messages().size(), 1u);
    // The line break stays a reference in the message, so the summary shows
    // it as a line break.
    EXPECT_EQ(repository.summary(),
              kHeader + "event=110111/C/0 | why=Performed Procedure Step IN PROGRESS | "
                        "participant=4242/AETITLES=ZWLSCU/true/110153/modality-1/1 | "
                        "participant=operator//true/-// | "
                        "participant=MPPS\"SCP/AETITLES=MPPS\"SCP/false/110152/127.0.0.1/2 | "
                        "source=modality-1 | object=P1\"/><ParticipantObjectIdentification "
                        "ParticipantObjectID=\"forged/1/1/2/name=Doe^Jane</ParticipantObjectName>\n"
                        "<!-- \xEF\xBF\xBD[2J\xEF\xBF\xBD M\xEF\xBF\xBDller | "
                        "object=1.2/2/3/110180\n");
}

TEST_F(AuditTrail, NothingGoesToARepositoryWhoseCertificateIsNotTrusted) {
    ASSERT_TRUE(certificates.ok()) << certificates.error();
    Rsyslog repository(audit::Transport::Tls, &certificates);
    ASSERT_TRUE(repository.start()) << repository.console();
    // An authority of its own that did not sign the repository's certificate. Trusting this one
    // alone makes the handshake fail on the client's side.
    zwltest::Certificates otherSite;
    ASSERT_TRUE(otherSite.ok()) << otherSite.error();
    audit::TrailOptions settings = options(repository);
    settings.repository.trustedCertificates = otherSite.authority();
    audit::Trail trail(settings);
    trail.record(marker("never sent"));
    // Waiting for the note makes sure that a connection was attempted and refused; without it the
    // empty log below would prove nothing.
    ASSERT_TRUE(zwltest::waitForText([&] { return notes.text(); }, "certificate was refused"));
    EXPECT_EQ(notes.text(),
              "the audit repository's certificate was refused: unable to get local issuer "
              "certificate\n");
    // No time is granted, and false reports that the message is still undelivered.
    EXPECT_FALSE(trail.stop(std::chrono::milliseconds(0)));
    EXPECT_TRUE(repository.messages().empty());
}

TEST_F(AuditTrail, MessagesRecordedWhileTheRepositoryIsDownArriveInOrderWhenItReturns) {
    ASSERT_TRUE(certificates.ok()) << certificates.error();
    Rsyslog repository(audit::Transport::Tls, &certificates);
    ASSERT_TRUE(repository.start()) << repository.console();
    audit::Trail trail(options(repository));
    trail.record(marker("before"));
    // The first message must have arrived before the repository goes down, or it would be counted
    // among the pending ones below.
    ASSERT_TRUE(repository.waitForMessages(1)) << notes.text();

    repository.stop();
    for (const char* text : {"down 1", "down 2", "down 3"}) trail.record(marker(text));
    // The trail found the repository gone and keeps the messages.
    ASSERT_TRUE(zwltest::waitForText([&] { return notes.text(); }, "cannot be reached"))
        << notes.text();
    EXPECT_EQ(trail.pending(), 3u);

    // Starts on the port it had before, so the trail, whose settings were fixed when it was built,
    // finds it without being told.
    ASSERT_TRUE(repository.start()) << repository.console();
    trail.record(marker("after"));
    // Five counts the message from before the stop as well, since the repository's log continues
    // over its restart: 1 + 3 + 1.
    ASSERT_TRUE(repository.waitForMessages(5)) << notes.text();
    EXPECT_TRUE(trail.stop(std::chrono::milliseconds(1000)));
    EXPECT_EQ(repository.summary(), markerLine("before") + markerLine("down 1") +
                                        markerLine("down 2") + markerLine("down 3") +
                                        markerLine("after"));
    // One note when the connection is lost and one when it is back, no matter how many attempts
    // failed in between.
    EXPECT_EQ(notes.text(), "the audit repository 127.0.0.1:" + std::to_string(repository.port()) +
                                " cannot be reached: Connection refused\n"
                                "the audit repository is reachable again\n");
}

TEST_F(AuditTrail, ThePrivateSpoolCarriesMessagesOverARestartOfTheProgram) {
    ASSERT_TRUE(certificates.ok()) << certificates.error();
    Rsyslog repository(audit::Transport::Tls, &certificates);
    ASSERT_TRUE(repository.start()) << repository.console();
    // Started and stopped at once to settle on a port: the trail gets a complete address where
    // nobody listens at the moment.
    repository.stop();
    {
        audit::Trail first(options(repository));
        first.record(marker("first run 1"));
        first.record(marker("first run 2"));
        ASSERT_TRUE(zwltest::waitForText([&] { return notes.text(); }, "cannot be reached"));
        // The program ends while the repository is down.
        EXPECT_FALSE(first.stop(std::chrono::milliseconds(0)));
    }
    struct stat status {};
    // Uses lstat() so that a symbolic link would be seen as such and fail the check for a regular
    // file.
    ASSERT_EQ(::lstat(dir.file("audit-spool").c_str(), &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode));
    EXPECT_EQ(status.st_mode & 07777, 0600u);

    ASSERT_TRUE(repository.start()) << repository.console();
    // Has the same spool path as the first trail and must send what it finds there before its own
    // message.
    audit::Trail second(options(repository));
    second.record(marker("second run"));
    ASSERT_TRUE(repository.waitForMessages(3)) << notes.text();
    EXPECT_TRUE(second.stop(std::chrono::milliseconds(1000)));
    EXPECT_EQ(repository.summary(), markerLine("first run 1") + markerLine("first run 2") +
                                        markerLine("second run"));
    // Delivered messages leave the file, so a third run would not send them again.
    EXPECT_EQ(zwltest::readFile(dir.file("audit-spool")), "");
}

// A repository that takes the connection but never finishes the handshake
// holds the trail's thread, never a command; the trail ends within its
// bound, and what it could not deliver stays in the spool's file, in order.
TEST_F(AuditTrail, ARepositoryThatNeverAnswersHoldsNoCommandAndLosesNoMessage) {
    ASSERT_TRUE(certificates.ok()) << certificates.error();
    SilentRepository silent;
    // Filled in by hand, because options() takes its address from an Rsyslog and this test has
    // none.
    audit::TrailOptions settings;
    settings.repository.host = "127.0.0.1";
    settings.repository.port = silent.port();
    settings.repository.trustedCertificates = certificates.authority();
    settings.spoolPath = dir.file("audit-spool");
    settings.hostName = kNode.hostName;
    // Far beyond any test's time-out: only the cancel can end the wait.
    settings.ioLimit = std::chrono::minutes(30);
    settings.note = notes.sink();
    {
        audit::Trail trail(settings);
        trail.record(marker("one"));
        // Once the connection is taken, the trail's thread is busy with a peer that stays silent.
        // The next two messages are recorded in that state, and record() has to return all the
        // same.
        ASSERT_TRUE(silent.takeConnection(10000));
        trail.record(marker("two"));
        trail.record(marker("three"));
        // The message being sent still counts as pending: it leaves the spool after delivery, not
        // when the attempt starts.
        EXPECT_EQ(trail.pending(), 3u);
        EXPECT_FALSE(trail.stop(std::chrono::milliseconds(100)));
        // Shows that stop() ended the handshake itself and did not merely give up waiting for the
        // thread.
        EXPECT_TRUE(silent.closedByClient(10000));
    }
    std::vector<std::string> kept;
    // Opened after the block above has destroyed the trail, so that two spools do not work on one
    // file at the same time.
    audit::Spool spool(dir.file("audit-spool"), 1 << 20, notes.sink());
    for (; !spool.empty(); spool.pop()) {
        // A reference into the spool, used before the loop's pop() removes the message; the part
        // that is kept is a copy.
        const std::string& message = spool.front();
        const size_t from = message.find("<EventOutcomeDescription>");
        const size_t to = message.find("</EventOutcomeDescription>");
        ASSERT_TRUE(from != std::string::npos && to != std::string::npos) << message;
        // 25 is the length of the opening tag, so the cut starts right after it and ends before
        // the closing tag.
        kept.push_back(message.substr(from + 25, to - from - 25));
    }
    EXPECT_EQ(kept, (std::vector<std::string>{"one", "two", "three"}));
    // Ending the wait through stop() is not reported as a failure of the repository, and the spool
    // opened here found its file complete.
    EXPECT_EQ(notes.text(), "");
}

}  // namespace
