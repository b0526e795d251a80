// SPDX-License-Identifier: Apache-2.0
// TLS as the operator meets it in the main window: the status line says
// when a command ran secured and why a secure connection failed; unusable
// settings send nothing; Esc ends a handshake that never finishes.
#include "capture.h"
#include "certificates.h"
#include "process.h"
#include "window.h"

#include "DefaultsController.h"

#include <gtest/gtest.h>

#include <wx/timer.h>
#include <wx/uiaction.h>
#include <wx/utils.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <string>

using zwltest::Certificates;

namespace {

// The per-user settings with this [TLS] group, read anew.
void useTlsSettings(const std::string& group) {
    const std::string dir = zwltest::testHome() + "/.zenti-wl-scu";
    std::filesystem::create_directories(dir);
    zwltest::writeFile(dir + "/zenti-wl.conf", "[TLS]\n" + group);
    DefaultsController::ResetInstance();
}

std::vector<std::string> peerOptions(const Certificates::Pair& pair) {
    return {"--tls-certificate", pair.certificate, "--tls-key", pair.privateKey, "--generate",
            "2"};
}

}  // namespace

TEST(TlsWindow, StatusLineTellsSecuredCommandsAndRefusals) {
    Certificates certificates;
    ASSERT_TRUE(certificates.ok()) << certificates.error();
    zwltest::MainWindow window;
    useTlsSettings("Worklist=on\nTrustedCertificates=" + certificates.authority() + "\n");

    auto trusted = zwltest::serve(window, peerOptions(certificates.make("peer")));
    {
        zwltest::StreamCapture cap;
        window.press(ID_VERIFY);
        EXPECT_EQ(window.status(),
                  wxString::Format(wxT("Verify: OFFIS at 127.0.0.1:%d answered over TLS"),
                                   trusted->port()));
        window.query();
        EXPECT_EQ(window.status(), wxT("Query: 2 worklist entries received over TLS"));
    }

    auto untrusted = zwltest::serve(
        window, peerOptions(certificates.make("peer", Certificates::Kind::Untrusted)));
    {
        zwltest::StreamCapture cap;
        window.query();
        EXPECT_EQ(window.status(),
                  wxString::Format(wxT("Query failed: OFFIS at 127.0.0.1:%d: the WL SCP's "
                                       "certificate is not trusted: unable to get local issuer "
                                       "certificate"),
                                   untrusted->port()));
    }

    // A certificate below the floor: the status line says what was refused.
    auto weak = zwltest::serve(
        window, peerOptions(certificates.make("peer", Certificates::Kind::Sha1Signed)));
    {
        zwltest::StreamCapture cap;
        window.query();
        EXPECT_EQ(window.status(),
                  wxString::Format(wxT("Query failed: OFFIS at 127.0.0.1:%d: the WL SCP was "
                                       "refused: its certificate is signed with SHA-1"),
                                   weak->port()));
    }
    EXPECT_EQ(weak->output().find("A-ASSOCIATE-RQ"), std::string::npos);

    useTlsSettings("Worklist=on\n");
    zwltest::StreamCapture cap;
    window.query();
    const char* const refusal =
        "TLS to the WL SCP cannot be used: [TLS] TrustedCertificates is not set: no "
        "provider's certificate can be verified; nothing was sent";
    EXPECT_EQ(window.status(), wxString::FromUTF8(refusal));
    EXPECT_EQ(cap.err(), std::string(refusal) + "\n");
    EXPECT_EQ(untrusted->output().find("A-ASSOCIATE-RQ"), std::string::npos);
}

// A provider that takes the connection and never answers the handshake:
// Esc, pressed as the operator would, gives up.
TEST(TlsWindow, EscEndsAStalledHandshake) {
    Certificates certificates;
    ASSERT_TRUE(certificates.ok()) << certificates.error();
    const int listening = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof addr;
    ASSERT_EQ(::bind(listening, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(listening, 4), 0);
    ASSERT_EQ(::getsockname(listening, reinterpret_cast<sockaddr*>(&addr), &length), 0);

    zwltest::MainWindow window;
    useTlsSettings("Worklist=on\nTrustedCertificates=" + certificates.authority() + "\n");
    window.useWorklistPeer(ntohs(addr.sin_port));
    window->Raise();
    // Esc is pressed once the window waits for the peer.
    wxUIActionSimulator keys;
    wxTimer poll;
    poll.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        if (!window->commandRunning() || !wxIsBusy()) return;
        poll.Stop();
        keys.Char(WXK_ESCAPE);
    });
    poll.Start(20);
    {
        zwltest::StreamCapture cap;
        window.query();
    }
    poll.Stop();
    ::close(listening);
    EXPECT_EQ(window.status(),
              wxString::Format(wxT("Query failed: OFFIS at 127.0.0.1:%d: association request "
                                   "cancelled by the operator"),
                               ntohs(addr.sin_port)));
}
