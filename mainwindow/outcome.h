// SPDX-License-Identifier: Apache-2.0
// How a command that failed is told: the fixed console line that scripts
// look for, DCMTK's dump of the condition, and the status bar line that the
// operator reads. Every command handler reports its failures through here.
#pragma once

#include "dcmtk/config/osconfig.h"
#include "dcmtk/ofstd/ofcond.h"

#include "client.h"
#include "peer.h"

#include <wx/colour.h>
#include <wx/string.h>

#include <ostream>

class wxFrame;

// The condition's own text (without the module and code that the console
// dump shows), for the operator.
wxString conditionText(const OFCondition& condition);

// A failure that the window itself finds (no exchange went wrong), in the
// same form as the network client's conditions.
OFCondition windowFailure(const char* text);

// For a request that took effect although the release after it failed:
// dumps the condition on DCMTK's console and returns " (<condition text>)"
// for the status line. For any other condition: nothing, and "".
wxString noteFailedRelease(const OFCondition& condition);

// How a peer took a request that failed, as the Verify result shows it.
enum class PeerAnswer { Answered, NoAnswer, Rejected };
PeerAnswer peerAnswer(const OFCondition& condition);

// The Verify result beside the button: "answered", "no answer" or
// "rejected", white on the green or red the page once turned, and never
// the colour alone. An empty text (with the toolkit's colours, invalid
// here) for no result.
struct VerifyResultLook {
    wxString text;
    wxColour foreground;
    wxColour background;
};
VerifyResultLook verifyResultLook(PeerAnswer answer);

// "OFFIS at localhost:11114": the called AE title, host and port.
wxString peerText(const PeerParams& peer);

// What the peer did, naming it: "<peer> rejected the association:
// <reason>", "<peer> refused the verification: status 0x....: <meaning>",
// "<peer> did not answer: <condition text>" when no connection was made or
// no answer came, and "<peer>: <condition text>" for everything else. The
// reason of a rejection is the report's; a caller that hands no report
// yet gets the one its condition carries.
wxString peerFailureText(const PeerParams& peer, const OFCondition& condition,
                         const wlscu::ExchangeReport* report = nullptr);

// Writes consoleLine to stream, dumps the condition on DCMTK's console and
// shows "<what>: <peer failure text>" in the window's status bar.
void reportFailure(wxFrame& window, std::ostream& stream, const char* consoleLine,
                   const OFCondition& condition, const wxString& what, const PeerParams& peer,
                   const wlscu::ExchangeReport* report = nullptr);
