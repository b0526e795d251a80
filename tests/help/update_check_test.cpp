// SPDX-License-Identifier: Apache-2.0
// The update check against a version document served from 127.0.0.1.
#include "AppDelegate.h"
#include "Help.h"
#include "capture.h"
#include "desktop.h"
#include "gui.h"
#include "logrecorder.h"
#include "http_server.h"
#include "process.h"

#include <gtest/gtest.h>

#include <wx/log.h>
#include <wx/statusbr.h>

#include <chrono>
#include <wx/url.h>

#include <string>
#include <vector>

namespace {

using zwltest::FakeDesktop;
using zwltest::LocalHttpServer;
using zwltest::StreamCapture;
using zwltest::httpReply;

// Runs the update check against local servers and compares what the user would notice: message
// boxes, console output, log messages, the status bar and the time taken. Most tests build a
// version document, wrap it in an HTTP reply, serve it and pass the server's address to the check,
// either directly or through the menu command. The menu tests put that address in the global
// zwlhelp::updateUrl, and the deadline tests change the global zwlhelp::fetchLimits, so values
// left there carry over to later tests. Recorders for boxes and streams must exist before the
// check runs.
const std::string kNoDocument =
    "OnCheckForUpdates:1098 Unable to check latest version available.\n"
    "No Internet connection\n";
const std::string kNewer = "New version available";
const std::string kCurrent = "is up-to-date";

// A version document whose list holds the given entries, each an element
// of its own; names are the publisher's business and vary here on purpose.
std::string versionDocument(const std::vector<std::string>& entries,
                            const std::string& entryName = "entry") {
    std::string body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<versions>\n  <list>\n";
    // Entries go in unescaped, so a case can pass markup such as a CDATA section. A product key
    // and its build number are two neighbouring entries, not one nested element.
    for (const auto& entry : entries)
        body += "    <" + entryName + ">" + entry + "</" + entryName + ">\n";
    return body + "  </list>\n</versions>\n";
}

std::string ok(const std::string& body) { return httpReply(200, "OK", body); }

struct Outcome {
    std::vector<std::string> boxes;
    std::string err;
    std::string out;
    std::vector<std::string> logged;
};

// Runs one check with the desktop, log and streams captured for just that call. Standard output
// and the stream log are joined because the tests expect both to be empty, while the error stream
// is kept apart for exact comparison.
Outcome check(const std::string& url) {
    FakeDesktop desktop;
    LogRecorder log;
    StreamCapture streams;
    zwlhelp::checkForUpdates(wxString::FromUTF8(url));
    // Messages still buffered by the log target would otherwise miss the recorder before its list
    // is copied.
    wxLog::FlushActive();
    return {desktop.boxTexts(), streams.err(), streams.out() + streams.log(), log.messages};
}

// The expected boxes and error text are compared whole, so an empty list or string means that
// nothing at all may appear there.
struct ServedCase {
    const char* name;
    std::string reply;
    std::vector<std::string> boxes;
    std::string err;
};

TEST(UpdateCheck, ReadsTheServedDocument) {
    const std::string key = "zenti-wl-scu-lin";
    std::string deep;
    // 20,000 tags of three bytes make 60,000 bytes, so this document is to be refused for its
    // depth, not its length. The next one, at about three million bytes, is a million levels deep.
    for (int i = 0; i < 20000; ++i) deep += "<a>";
    std::string huge = "<r>";
    for (int i = 0; i < 1000000; ++i) huge += "<a>";
    // A valid document that says "newer", padded with a comment to a size.
    const auto padded = [&](size_t size) {
        std::string body = versionDocument({key, "20220630"});
        // The 7 is the length of the comment's opening and closing marks, 4 + 3, so the result is
        // exactly size bytes. The size must be at least the body plus 7, or the unsigned
        // subtraction wraps.
        body += "<!--" + std::string(size - body.size() - 7, 'x') + "-->";
        return body;
    };

    // The build under test counts as 20220629, so 20220630 is newer and 20220628 is not. Only the
    // leading number matters: "20220630-rc1" is newer, "20220629.9" is equal, and "latest" never
    // counts as newer. A readable document without a usable entry for the key gives neither a box
    // nor a console line; one that is refused, malformed or sent with a status other than 200
    // gives the console lines alone.
    const std::vector<ServedCase> cases = {
        {"one more", ok(versionDocument({key, "20220630"})), {kNewer}, ""},
        {"equal", ok(versionDocument({key, "20220629"})), {kCurrent}, ""},
        {"older", ok(versionDocument({key, "20220628"})), {kCurrent}, ""},
        {"other names, other products",
         ok(versionDocument({"other-product", "20990101", key, "20220630"}, "x")),
         {kNewer}, ""},
        {"key twice, first wins", ok(versionDocument({key, "20220601", key, "20990101"})),
         {kCurrent}, ""},
        {"leading blanks", ok(versionDocument({key, "   20220630"})), {kNewer}, ""},
        {"trailing text", ok(versionDocument({key, "20220630-rc1"})), {kNewer}, ""},
        {"trailing text, equal", ok(versionDocument({key, "20220629.9"})), {kCurrent}, ""},
        {"non-numeric", ok(versionDocument({key, "latest"})), {kCurrent}, ""},
        {"CDATA number", ok(versionDocument({key, "<![CDATA[20220630]]>"})), {kNewer}, ""},
        {"key last", ok(versionDocument({"other-product", "20990101", key})), {}, ""},
        {"key absent", ok(versionDocument({"other-product", "20990101"})), {}, ""},
        {"no list", ok("<versions/>"), {}, ""},
        {"just at the size limit", ok(padded(zwlhelp::maxVersionDocumentSize)), {kNewer}, ""},
        {"one byte over the size limit", ok(padded(zwlhelp::maxVersionDocumentSize + 1)),
         {}, kNoDocument},
        {"nested deeply within the size limit", ok(deep), {}, kNoDocument},
        {"nested a million levels", ok(huge), {}, kNoDocument},
        {"entity declarations",
         ok("<!DOCTYPE v [<!ENTITY e \"<a><a>\">]><v><l><k>" + key + "</k><n>&e;</n></l></v>"),
         {}, kNoDocument},
        {"malformed", ok("<versions><list><k>" + key + "</k><n>20220630</n></list>"), {},
         kNoDocument},
        {"not XML at all", ok("hello"), {}, kNoDocument},
        {"empty body", ok(""), {}, kNoDocument},
        {"not found", httpReply(404, "Not Found", versionDocument({key, "20220630"})), {},
         kNoDocument},
        {"server error", httpReply(500, "Internal Server Error", versionDocument({key, "20220630"})),
         {}, kNoDocument},
        {"redirect",
         httpReply(302, "Found", versionDocument({key, "20220630"}),
                   "Location: /elsewhere.xml\r\n"),
         {}, kNoDocument},
    };
    for (const ServedCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh server for each case keeps the request count below at one.
        LocalHttpServer server(c.reply);
        const Outcome outcome = check(server.url("/version.xml"));
        EXPECT_EQ(outcome.boxes, c.boxes);
        EXPECT_EQ(outcome.err, c.err);
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(outcome.logged, std::vector<std::string>{});
        // Exactly one request also shows that the redirect case is not followed and that failures
        // are not retried.
        EXPECT_EQ(server.requestLines().size(), 1u);
        // EXPECT_EQ does not stop the test, so an empty list must be kept from the index.
        // Searching backwards from position 0 can match only a prefix.
        if (!server.requestLines().empty())
            EXPECT_EQ(server.requestLines()[0].rfind("GET /version.xml ", 0), 0u)
                << server.requestLines()[0];
    }
}

TEST(UpdateCheck, ServerDownTellsTheConsoleOnly) {
    const Outcome outcome =
        check("http://127.0.0.1:" + std::to_string(zwltest::freePort()) + "/version.xml");
    EXPECT_EQ(outcome.boxes, std::vector<std::string>{});
    EXPECT_EQ(outcome.err, kNoDocument);
    EXPECT_EQ(outcome.out, "");
}

TEST(UpdateCheck, BadUrlIsReportedWithItsErrorCode) {
    struct Case {
        std::string url;
        int code;
    };
    // Both addresses fail while wxURL parses them, the first for its unknown scheme and the second
    // for having none, so no server is needed. The console line differs from the one for an
    // unreachable server and carries the wxURL error code.
    for (const Case& c : {Case{"nosuchscheme://127.0.0.1/version.xml", wxURL_NOPROTO},
                          Case{"version.xml", wxURL_SNTXERR}}) {
        SCOPED_TRACE(c.url);
        const Outcome outcome = check(c.url);
        EXPECT_EQ(outcome.boxes, std::vector<std::string>{});
        EXPECT_EQ(outcome.err, "OnCheckForUpdates:1080 " + c.url + " " +
                                   std::to_string(c.code) + "\n");
        EXPECT_EQ(outcome.out, "");
    }
}

TEST(UpdateCheck, MessageBoxIsInformationalWithoutParent) {
    LocalHttpServer server(ok(versionDocument({"zenti-wl-scu-lin", "20220630"})));
    // check() returns only the box texts, so this test holds its own desktop to see caption, style
    // and parent.
    FakeDesktop desktop;
    zwlhelp::checkForUpdates(wxString::FromUTF8(server.url("/version.xml")));
    // ASSERT ends the test here if there is no box, because the next lines index the first one.
    ASSERT_EQ(desktop.boxes().size(), 1u);
    EXPECT_EQ(desktop.boxes()[0].caption, "zenti-wl-scu");
    EXPECT_EQ(desktop.boxes()[0].style, 2052);
    EXPECT_EQ(desktop.boxes()[0].parent, nullptr);
}

// The document that docs/ publishes names exactly this build.
TEST(UpdateCheck, PublishedDocumentNamesThisBuild) {
    // The published file and the build number must change together: a higher number in the file
    // gives the "newer" box, and a missing entry gives no box.
    LocalHttpServer server(ok(zwltest::readFile(ZWL_SOURCE_DIR "/docs/version.xml")));
    const Outcome outcome = check(server.url("/version.xml"));
    EXPECT_EQ(outcome.boxes, std::vector<std::string>{kCurrent});
    EXPECT_EQ(outcome.err, "");
}

TEST(UpdateCheck, BuiltInUrlIsTheBuildSetting) {
    // This reads a writable global that other tests replace, so it holds only while the built-in
    // address is in place.
    EXPECT_EQ(zwlhelp::updateUrl, wxT(ZWL_UPDATE_URL));
}

// Only identifier 6000 of the bound range runs the check.
TEST(UpdateCheck, MenuRunsTheCheckForItsItemOnly) {
    LocalHttpServer server(ok(versionDocument({"zenti-wl-scu-lin", "20220630"})));
    zwlhelp::updateUrl = wxString::FromUTF8(server.url("/version.xml"));
    AppDelegate* window = zwltest::openMainWindow();
    struct Case {
        int id;
        size_t requests;
        std::vector<std::string> boxes;
    };
    // The server lives across all three rows, so the request counts are running totals: 0, 0, then
    // 1. The row for 6000 must stay last, or the later rows would see its request too.
    for (const Case& c : {Case{6001, 0, {}}, Case{6002, 0, {}}, Case{6000, 1, {kNewer}}}) {
        SCOPED_TRACE(c.id);
        FakeDesktop desktop;
        StreamCapture streams;
        wxCommandEvent event(wxEVT_MENU, c.id);
        event.SetEventObject(window);
        // All three identifiers count as handled, even the two that send no request.
        EXPECT_TRUE(window->ProcessWindowEvent(event));
        EXPECT_EQ(server.requestLines().size(), c.requests);
        EXPECT_EQ(desktop.boxTexts(), c.boxes);
        EXPECT_EQ(streams.err() + streams.out() + streams.log(), "");
    }
    zwltest::closeWindow(window);
}

// A check that gets no document says so in the status bar as well as on
// the console; one that gets an answer leaves the status bar alone.
TEST(UpdateCheck, FailureIsShownInTheStatusBar) {
    LocalHttpServer good(ok(versionDocument({"zenti-wl-scu-lin", "20220630"})));
    LocalHttpServer unlisted(ok(versionDocument({"other-product", "20220630"})));
    const std::string down =
        "http://127.0.0.1:" + std::to_string(zwltest::freePort()) + "/version.xml";
    struct Case {
        std::string url;
        std::string err;
        std::string status;
    };
    // The four rows are an unreachable server, a newer build, a document without this program's
    // key, and a bad address. The third is silent on the console yet still replaces the status
    // text.
    const Case cases[] = {
        {down, kNoDocument,
         "Check for updates: could not reach or read the version document " + down},
        {good.url("/version.xml"), "", "before"},
        {unlisted.url("/version.xml"), "",
         "Check for updates: the version document names no build of this program"},
        {"version.xml", "OnCheckForUpdates:1080 version.xml " + std::to_string(wxURL_SNTXERR) + "\n",
         "Check for updates: the update address version.xml is not valid"},
    };
    AppDelegate* window = zwltest::openMainWindow();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        zwlhelp::updateUrl = wxString::FromUTF8(c.url);
        // A known text beforehand tells a status bar that was left alone from one that was written
        // to, and clears what the previous row left.
        window->showStatus(wxT("before"));
        FakeDesktop desktop;
        StreamCapture streams;
        wxCommandEvent event(wxEVT_MENU, ID_CHECK_UPDATES);
        window->ProcessWindowEvent(event);
        EXPECT_EQ(streams.err(), c.err);
        EXPECT_EQ(window->GetStatusBar()->GetStatusText(0), wxString::FromUTF8(c.status));
    }
    // Later tests read this global, so the built-in address goes back.
    zwlhelp::updateUrl = wxT(ZWL_UPDATE_URL);
    zwltest::closeWindow(window);
}

TEST(VersionDocumentShape, AcceptsOnlyShallowShortDocuments) {
    struct Case {
        std::string body;
        bool acceptable;
    };
    // The limit is on nesting, not on the number of elements: 32 open levels pass, 33 fail, and
    // 100 siblings pass because each closes before the next opens. Tags inside comments and CDATA,
    // and a '>' inside a quoted attribute, do not count. Plain text and unclosed elements pass
    // too, so acceptance here does not mean well-formed XML; the parser still has to decide that.
    const std::vector<Case> cases = {
        {"<v><l><k>x</k><n>1</n></l></v>", true},
        {"<?xml version=\"1.0\"?><v a='>'><l/><!-- <a><a><a> --><![CDATA[<a>]]></v>", true},
        {std::string(32, 'x'), true},
        {[] { std::string s; for (int i = 0; i < 32; ++i) s += "<a>"; return s; }(), true},
        {[] { std::string s; for (int i = 0; i < 33; ++i) s += "<a>"; return s; }(), false},
        {[] { std::string s; for (int i = 0; i < 100; ++i) s += "<a></a>"; return s; }(), true},
        {"<!DOCTYPE v><v/>", false},
        {"<v><!-- unterminated", false},
        {"<v", false},
        {std::string(zwlhelp::maxVersionDocumentSize + 1, ' '), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(zwlhelp::isAcceptableVersionDocument(c.body), c.acceptable)
            << c.body.substr(0, 80);
}

}  // namespace

// The check's own deadline for these tests; the real one is 10 s.
class ShortDeadline {
public:
    // Saves the whole limits structure but changes only the deadline, so the size limits stay in
    // force. The destructor puts the copy back even when an assertion leaves the test early.
    explicit ShortDeadline(std::chrono::milliseconds deadline) : m_saved(zwlhelp::fetchLimits) {
        zwlhelp::fetchLimits.deadline = deadline;
    }
    ~ShortDeadline() { zwlhelp::fetchLimits = m_saved; }

private:
    zwlhelp::FetchLimits m_saved;
};

// Servers that never finish, or send more than a version document has: the
// check gives up within its deadline (or sooner, at a size limit) with the
// usual console lines, and the next check works.
TEST(UpdateCheck, HostileServersEndWithinTheDeadline) {
    using std::chrono::milliseconds;
    const milliseconds deadline(1500);
    const ShortDeadline shortDeadline(deadline);
    const std::string document = versionDocument({"zenti-wl-scu-lin", "20220630"});
    const std::string header = "HTTP/1.0 200 OK\r\nContent-Type: text/xml\r\n";
    struct Case {
        const char* name;
        std::string reply;
        zwltest::Pace pace;
    };
    // With the default tick of 50 ms, about 30 bytes arrive in 1500 ms, fewer than either trickled
    // reply holds. The endless replies carry no Content-Length and run into the header or body
    // size limit instead. The empty reply makes the server read the request and then stay silent.
    const Case cases[] = {
        {"body one byte at a time", ok(document), zwltest::Pace::Trickle},
        {"header one byte at a time", header + "\r\n" + document, zwltest::Pace::Trickle},
        {"endless header line", header + "X-Padding: ", zwltest::Pace::ThenEndless},
        {"endless body", header + "\r\n", zwltest::Pace::ThenEndless},
        {"header and then silence", header + "\r\n<v>", zwltest::Pace::ThenSilent},
        {"accepts and never answers", "", zwltest::Pace::ThenSilent},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            LocalHttpServer server(c.reply, c.pace);
            const auto start = std::chrono::steady_clock::now();
            const Outcome outcome = check(server.url("/version.xml"));
            // Taken before the server's destructor runs, so stopping its thread is not counted.
            // The bound below is 1500 + 1000 = 2500 ms, which leaves a second for a slow machine.
            const auto took = std::chrono::steady_clock::now() - start;
            EXPECT_EQ(outcome.boxes, std::vector<std::string>{});
            EXPECT_EQ(outcome.err, kNoDocument);
            EXPECT_LT(took, deadline + milliseconds(1000));
        }
        // A normal check straight afterwards shows that the abandoned one left nothing behind that
        // spoils the next.
        LocalHttpServer good(ok(document));
        EXPECT_EQ(check(good.url("/version.xml")).boxes, std::vector<std::string>{kNewer});
    }
}

// While the check waits for the server, the window handles nothing: a
// command and a close that arrive meanwhile run after it, not inside it.
TEST(UpdateCheck, NothingElseRunsInsideTheCheck) {
    const ShortDeadline shortDeadline(std::chrono::milliseconds(1000));
    // An empty reply followed by silence keeps the check waiting for its full deadline, which
    // gives the queued events every chance to run too early.
    LocalHttpServer server("", zwltest::Pace::ThenSilent);
    zwlhelp::updateUrl = wxString::FromUTF8(server.url("/version.xml"));
    AppDelegate* window = zwltest::openMainWindow();
    FakeDesktop desktop;
    int closes = 0;
    window->Bind(wxEVT_CLOSE_WINDOW, [&](wxCloseEvent& event) {
        ++closes;
        // The veto keeps the window alive for the checks below. Without Skip(), the event does not
        // go on to the window's own close handler.
        event.Veto();
    });
    // CallAfter only queues the call. Both calls are queued before the check starts, so a check
    // that dispatched events while waiting would run them inside itself.
    window->CallAfter([window] {
        wxCommandEvent about(wxEVT_MENU, wxID_ABOUT);
        window->ProcessWindowEvent(about);
    });
    window->CallAfter([window] { window->Close(); });

    {
        StreamCapture streams;
        wxCommandEvent check(wxEVT_MENU, ID_CHECK_UPDATES);
        window->ProcessWindowEvent(check);
        EXPECT_EQ(streams.err(), kNoDocument);
    }
    // Still no box and no close after the check has returned, so neither queued call ran during
    // the wait.
    EXPECT_TRUE(desktop.boxes().empty());
    EXPECT_EQ(closes, 0);

    // Now the queue is worked off, giving one box from the About command and one close. This shows
    // that the events were delayed, not lost.
    zwltest::pumpEvents();
    EXPECT_EQ(desktop.boxes().size(), 1u);
    EXPECT_EQ(closes, 1);
    zwlhelp::updateUrl = wxT(ZWL_UPDATE_URL);
    zwltest::closeWindow(window);
}

TEST(UpdateCheck, BoundsAreTenSecondsAndAVersionDocumentsSize) {
    // This also fails if an earlier test shortened the deadline and did not restore it.
    EXPECT_EQ(zwlhelp::fetchLimits.deadline, std::chrono::seconds(10));
    EXPECT_EQ(zwlhelp::fetchLimits.maxBody, zwlhelp::maxVersionDocumentSize);
    EXPECT_EQ(zwlhelp::fetchLimits.maxHeader, 16u * 1024);
}
