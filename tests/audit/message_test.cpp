// SPDX-License-Identifier: Apache-2.0
// The parts of the audit trail that need no repository: what a text from a
// peer becomes in the XML, the syslog header and framing, the settings of
// the repository, and the spool's file.
#include "auditmessage.h"
#include "repository.h"
#include "spool.h"
#include "syslog.h"

#include "process.h"
#include "tempdir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

// Compares the output of the escaping, encoding, header, framing and settings functions with
// literal expected bytes, then tests the spool through its file. The spool tests share a fixture
// that owns a temporary directory and collects the notes a spool emits. They close one spool and
// open another on the same path to play a later run of the program. The file holds the same
// length-prefixed frames that octetCounted() makes, which lets a test write a damaged file by
// hand.
const std::string kBom = "\xEF\xBB\xBF";
// U+FFFD in UTF-8, put in place of each byte that may not stand in the XML.
const std::string kReplacement = "\xEF\xBF\xBD";

// Markup characters become entities, while tab, line feed and carriage return become numeric
// references, so they survive parsing and the message stays on one line. Other control bytes and
// invalid UTF-8 are replaced byte by byte: the three bytes of the surrogate ED A0 80 give three
// replacements. The text with the NUL passes its length, 22, because a string built from a bare
// pointer would end at the NUL.
TEST(AuditXml, EscapesWhatCouldBreakOrForgeTheMessage) {
    struct Case {
        std::string text;
        std::string escaped;
    } cases[] = {
        {"Doe^Jane", "Doe^Jane"},
        {"</ParticipantObjectName><x a=\"1\">&'", "&lt;/ParticipantObjectName&gt;&lt;x a=&quot;1&quot;&gt;&amp;&apos;"},
        {"line\nbreak\ttab\rreturn", "line&#10;break&#9;tab&#13;return"},
        {std::string("nul\0bell\x07" "esc\x1b[31m del\x7f", 22), "nul" + kReplacement + "bell" + kReplacement + "esc" + kReplacement + "[31m del" + kReplacement},
        {"M\xC3\xBCller \xE5\xB1\xB1\xE7\x94\xB0 \xF0\x9F\x98\x80", "M\xC3\xBCller \xE5\xB1\xB1\xE7\x94\xB0 \xF0\x9F\x98\x80"},
        // Latin-1, an overlong slash, a surrogate, a cut-off sequence.
        {"M\xFCller", "M" + kReplacement + "ller"},
        {"\xC0\xAF", kReplacement + kReplacement},
        {"\xED\xA0\x80", kReplacement + kReplacement + kReplacement},
        {"end\xE5\xB1", "end" + kReplacement + kReplacement},
    };
    for (const Case& c : cases) EXPECT_EQ(audit::xmlEscape(c.text), c.escaped) << c.text;
}

// One byte over a multiple of three gives two padding signs, two bytes give one. The last row has
// a NUL in it and reaches the end of the alphabet: 00 FF FE splits into the values 0, 15, 63 and
// 62, hence "AP/+".
TEST(AuditXml, Base64AsRfc4648) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
        {std::string("\x00\xFF\xFE", 3), "AP/+"},
    };
    for (const auto& c : cases) EXPECT_EQ(audit::base64(c.first), c.second) << c.first;
}

// Counts from the clock's epoch, which has to be the Unix epoch for the calendar date expected in
// the header test.
audit::Clock::time_point at(long long milliseconds) {
    return audit::Clock::time_point(std::chrono::milliseconds(milliseconds));
}

TEST(AuditSyslog, HeaderCarriesFacilityTenSeverityByOutcomeAndTheMessageAfterABom) {
    // 2026-12-18T07:58:00.123Z
    const auto when = at(1797580680123LL);
    // The number in angle brackets is facility times 8 plus severity: 10 * 8 + 5 = 85 for a
    // success, down to 10 * 8 + 2 = 82 for a major failure, as a lower severity number is more
    // urgent.
    const std::pair<audit::Outcome, std::string> cases[] = {
        {audit::Outcome::Success, "<85>"},
        {audit::Outcome::MinorFailure, "<84>"},
        {audit::Outcome::SeriousFailure, "<83>"},
        {audit::Outcome::MajorFailure, "<82>"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(audit::syslogMessage(audit::Message{"<AuditMessage/>", c.first}, "modality-1",
                                       "4242", when),
                  c.second + "1 2026-12-18T07:58:00.123Z modality-1 zenti-wl-scu 4242 "
                             "IHE+RFC-3881 - " + kBom + "<AuditMessage/>");
    // A header field holds no blank and nothing unprintable.
    EXPECT_EQ(audit::syslogMessage(audit::Message{"<a/>", audit::Outcome::Success},
                                   "ward 3\x01\xC3\xA9", "", when),
              "<85>1 2026-12-18T07:58:00.123Z ward3 zenti-wl-scu - IHE+RFC-3881 - " + kBom +
                  "<a/>");
}

TEST(AuditSyslog, FramesAreTakenBackOneByOne) {
    // The first frame reads "5 first". The tail announces 12 bytes but brings 5, like a read that
    // ended in the middle of a frame.
    std::string bytes = audit::octetCounted("first") + audit::octetCounted("se cond 2") + "12 trunc";
    std::string message;
    // Starts as true so that the check after the last call proves takeFrame() clears it.
    bool malformed = true;
    ASSERT_TRUE(audit::takeFrame(bytes, &message, &malformed));
    EXPECT_EQ(message, "first");
    ASSERT_TRUE(audit::takeFrame(bytes, &message, &malformed));
    EXPECT_EQ(message, "se cond 2");
    // An incomplete frame is no error: the call fails without setting malformed and leaves the
    // bytes in place, so more can be appended to them.
    EXPECT_FALSE(audit::takeFrame(bytes, &message, &malformed));
    EXPECT_FALSE(malformed);
    EXPECT_EQ(bytes, "12 trunc");

    // In turn: no digit at the start, no blank after the length, a length of zero, and a length
    // too large to accept. Each text is copied because takeFrame() needs a string it can modify.
    for (std::string bad : {"x5 hello", "5xhello", "0 ", "99999999999 x"}) {
        EXPECT_FALSE(audit::takeFrame(bad, &message, &malformed)) << bad;
        EXPECT_TRUE(malformed) << bad;
    }
}

// Blanks around a value and the case of the transport do not matter. The port must be a number as
// a whole, so 6514x is refused instead of being read as 6514, and the problem text quotes the
// value that was refused.
TEST(AuditSettings, RepositoryFromTheThreeKeys) {
    struct Case {
        const char* host;
        const char* port;
        const char* transport;
        bool used;
        // Compared only when a repository comes back; in the refused rows it is a filler.
        audit::Transport expected;
        const char* problem;
    } cases[] = {
        {"arr.example", "6514", "", true, audit::Transport::Tls, ""},
        {" arr.example ", " 6514 ", " TLS ", true, audit::Transport::Tls, ""},
        {"10.0.0.5", "601", "tcp", true, audit::Transport::Tcp, ""},
        {"10.0.0.5", "514", "Udp", true, audit::Transport::Udp, ""},
        {"", "514", "udp", false, audit::Transport::Tls, ""},
        {"arr.example", "", "tls", false, audit::Transport::Tls,
         "[Audit] Port= is no port number from 1 to 65535"},
        {"arr.example", "65536", "tls", false, audit::Transport::Tls,
         "[Audit] Port=65536 is no port number from 1 to 65535"},
        {"arr.example", "6514x", "tls", false, audit::Transport::Tls,
         "[Audit] Port=6514x is no port number from 1 to 65535"},
        {"arr.example", "6514", "https", false, audit::Transport::Tls,
         "[Audit] Transport=https is neither tls, tcp nor udp"},
    };
    for (const Case& c : cases) {
        std::string problem;
        const auto repository = audit::parseRepository(c.host, c.port, c.transport, &problem);
        EXPECT_EQ(repository.has_value(), c.used) << c.host << " " << c.port << " " << c.transport;
        EXPECT_EQ(problem, c.problem);
        if (repository) EXPECT_EQ(repository->transport, c.expected) << c.transport;
    }
}

// The spool's file on its own: what a later run finds in it.
class AuditSpool : public testing::Test {
protected:
    // Opens the file as a later run would and pops until nothing is left. Reading therefore drains
    // the file: a second call finds it empty. What the reopened spool has to say is added to notes
    // as well.
    std::vector<std::string> contents() {
        std::vector<std::string> messages;
        audit::Spool reopened(path, 1 << 20, [this](const std::string& text) { notes.push_back(text); });
        while (!reopened.empty()) {
            messages.push_back(reopened.front());
            reopened.pop();
        }
        return messages;
    }
    // The returned function holds a pointer to the fixture, so a spool that uses it must not
    // outlive the test.
    audit::Spool::Note recordNote() {
        return [this](const std::string& text) { notes.push_back(text); };
    }
    zwltest::TempDir dir;
    // Needs dir to be constructed already, so it must stay declared after it.
    const std::string path = dir.file("audit-spool");
    std::vector<std::string> notes;
};

TEST_F(AuditSpool, KeepsUndeliveredMessagesInOrderInAPrivateFile) {
    {
        // The inner block ends the spool before its file is examined and opened a second time.
        audit::Spool spool(path, 1 << 20, recordNote());
        // The line feed in the second message shows that messages are told apart by their length,
        // not by line ends.
        for (const char* message : {"one", "two\nlines", "three", "four"}) spool.push(message);
        spool.pop();
    }
    struct stat status {};
    ASSERT_EQ(::lstat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    EXPECT_EQ(contents(), (std::vector<std::string>{"two\nlines", "three", "four"}));
    // Everything delivered leaves an empty file.
    EXPECT_TRUE(contents().empty());
    EXPECT_TRUE(notes.empty());
}

TEST_F(AuditSpool, DropsTheOldestWhenFullAndSaysSo) {
    {
        // Room for three frames of "message N" (11 bytes each).
        audit::Spool spool(path, 35, recordNote());
        // A frame is "9 message 1", so three take 33 of the 35 bytes and a fourth would need 44.
        // Messages 4 and 5 each push out one old message, which is why two notes are expected and
        // not one note about two messages.
        for (int n = 1; n <= 5; ++n) spool.push("message " + std::to_string(n));
    }
    EXPECT_EQ(contents(), (std::vector<std::string>{"message 3", "message 4", "message 5"}));
    EXPECT_EQ(notes, (std::vector<std::string>{
                         "the audit spool is full: the 1 oldest audit message was dropped",
                         "the audit spool is full: the 1 oldest audit message was dropped"}));
}

TEST_F(AuditSpool, DropsAMessageCutOffByACrash) {
    // The second frame announces 40 bytes and has 9. The whole frame before it must still be read.
    zwltest::writeFile(path, audit::octetCounted("whole") + "40 <85>1 cut");
    ::chmod(path.c_str(), 0644);
    EXPECT_EQ(contents(), (std::vector<std::string>{"whole"}));
    EXPECT_EQ(notes, (std::vector<std::string>{"the audit spool " + path +
                                               " ended in an incomplete message, which was dropped"}));
    struct stat status {};
    ASSERT_EQ(::lstat(path.c_str(), &status), 0);
    // The file was made readable for others above; opening the spool has to narrow the rights of a
    // file that already exists.
    EXPECT_EQ(status.st_mode & 07777, 0600u);
}

TEST_F(AuditSpool, NeverFollowsALinkNorWritesAFileWithTwoNames) {
    const std::string target = dir.file("elsewhere");
    zwltest::writeFile(target, "not the spool's");
    struct Case {
        bool symbolic;
        const char* reason;
    } cases[] = {{true, "it is a symbolic link"}, {false, "it has more than one name"}};
    // Each turn removes the name first, since neither kind of link can be made over an existing
    // one.
    for (const Case& c : cases) {
        ::unlink(path.c_str());
        ASSERT_EQ(c.symbolic ? ::symlink(target.c_str(), path.c_str())
                             : ::link(target.c_str(), path.c_str()),
                  0);
        notes.clear();
        {
            audit::Spool spool(path, 1 << 20, recordNote());
            spool.push("kept in memory");
            EXPECT_EQ(spool.size(), 1u);
            EXPECT_EQ(spool.front(), "kept in memory");
        }
        EXPECT_EQ(zwltest::readFile(target), "not the spool's");
        // One note in all, although the spool was opened, pushed to and closed: the push does not
        // repeat it.
        EXPECT_EQ(notes, (std::vector<std::string>{"the audit spool " + path +
                                                   " cannot be used (" + c.reason +
                                                   "): audit messages are kept in memory only"}));
    }
}

}  // namespace
