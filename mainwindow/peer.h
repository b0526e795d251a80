// SPDX-License-Identifier: Apache-2.0
// What every network command reads from the window: the peer's AE title,
// host and port and the calling AE title, as the 8-bit texts DICOM needs.
#pragma once

#include <wx/string.h>

#include <string>

class wxFrame;
class wxTextCtrl;

namespace wlscu {
struct AssociationParameters;
struct Limits;
}

// The C library's multibyte conversion of the current locale; a text that
// cannot be converted becomes the empty string.
std::string toLocal8(const wxString& text);
wxString fromLocal8(const std::string& text);

// Texts typed beyond ASCII go out as UTF-8 and declared so
// (kUtf8CharacterSet): the locale may not be able to express them.
constexpr const char* kUtf8CharacterSet = "ISO_IR 192";
bool isAscii(const wxString& text);
std::string toUtf8(const wxString& text);

// strtol in base 10: leading blanks and a sign accepted, parsing stops at
// the first non-digit. A number from 1 to 65535 is the port; anything
// else (no digits, 0, a negative number, 65536 and beyond) gives 0, which
// no command connects to.
int parsePort(const wxString& text);

struct PeerParams {
    std::string callingAETitle;
    std::string calledAETitle;
    std::string host;
    int port = 0;
};

PeerParams peerFromFields(const wxTextCtrl* calledAet, const wxTextCtrl* host,
                          const wxTextCtrl* port, const wxTextCtrl* callingAet);

// When the port field holds no port (parsePort gives 0): says so in the
// window's status bar and on the error stream, naming the field by its
// notebook page ("The port on the WL SCP page ..."), and returns true; the
// command then must not connect.
bool refuseWithoutPort(wxFrame& window, const wxTextCtrl* portField);

// The peer roles, as the window's pages name them.
enum class PeerRole { Worklist, Mpps };

// What a command to the peer in `role` connects with: the fields' peer
// under the window's limits, and TLS as the [TLS] settings have it for that
// role. When TLS is on for
// the role but its settings cannot be used, says why in the status bar and
// on the error stream and returns false: the command then must send
// nothing, in clear neither.
bool commandParameters(wxFrame& window, PeerRole role, const PeerParams& peer,
                       const wlscu::Limits& limits, wlscu::AssociationParameters& out);

// " over TLS" after the status text of a command that ran secured; "".
wxString overTls(const wlscu::AssociationParameters& parameters);

// The peers are remembered in the settings store: each time a command
// against a peer succeeds, its AE title, host and port and the calling AE
// title are kept, and the next start shows them.

// Stores what is not stored yet or stored otherwise and saves the store
// when something changed.
void rememberPeer(PeerRole role, const PeerParams& peer);

// Puts the stored values into the fields; a field without a stored value
// keeps its text (the window's default).
void restorePeer(PeerRole role, wxTextCtrl* calledAet, wxTextCtrl* host, wxTextCtrl* port,
                 wxTextCtrl* callingAet);
