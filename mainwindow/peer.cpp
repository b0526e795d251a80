// SPDX-License-Identifier: Apache-2.0
#include "peer.h"

#include "client.h"
#include "settings.h"
#include "tlssettings.h"

#include <wx/bookctrl.h>
#include <wx/frame.h>
#include <wx/intl.h>
#include <wx/textctrl.h>

#include <cstdlib>
#include <string>
#include <vector>
#include <iostream>

// Carries a peer's connection values between the window's text fields, the settings store and the
// parameters a network command connects with. peerFromFields turns the fields into 8-bit texts and
// a port number, and commandParameters combines these with the limits and the role's TLS settings.
// Both refuseWithoutPort and commandParameters can stop a command before it connects, reporting on
// the status bar and the error stream. rememberPeer and restorePeer use the same setting keys per
// role, so what one stores the other shows.
std::string toLocal8(const wxString& text) {
    const wxCharBuffer buffer = text.mb_str(wxConvLibc);
    // A null pointer must not reach the std::string constructor; passing the length keeps embedded
    // NUL characters.
    return buffer.data() != nullptr ? std::string(buffer.data(), buffer.length())
                                    : std::string();
}

wxString fromLocal8(const std::string& text) {
    return wxString(text.c_str(), wxConvLibc, text.size());
}

// An empty text counts as ASCII, since the loop finds nothing to object to.
bool isAscii(const wxString& text) {
    for (const wxUniChar c : text)
        if (!c.IsAscii()) return false;
    return true;
}

std::string toUtf8(const wxString& text) {
    // The buffer may point into the wxString's own memory, so the bytes are copied into a
    // std::string before returning.
    const wxScopedCharBuffer buffer = text.utf8_str();
    return std::string(buffer.data(), buffer.length());
}

int parsePort(const wxString& text) {
    // Checked as the long it is read as: 113137 cast to a port would be
    // 47601, and 65536 would be 0.
    const long port = std::strtol(toLocal8(text).c_str(), nullptr, 10);
    // Digits too many for a long make strtol return LONG_MAX or LONG_MIN, which this range check
    // also turns into 0.
    return port >= 1 && port <= 65535 ? static_cast<int>(port) : 0;
}

PeerParams peerFromFields(const wxTextCtrl* calledAet, const wxTextCtrl* host,
                          const wxTextCtrl* port, const wxTextCtrl* callingAet) {
    PeerParams peer;
    // An unusable port passes through as 0 without a message; refuseWithoutPort is what tells the
    // operator.
    peer.port = parsePort(port->GetValue());
    peer.host = toLocal8(host->GetValue());
    peer.calledAETitle = toLocal8(calledAet->GetValue());
    peer.callingAETitle = toLocal8(callingAet->GetValue());
    return peer;
}

bool refuseWithoutPort(wxFrame& window, const wxTextCtrl* portField) {
    // Uses the same parsePort as peerFromFields, so both agree on what a port is.
    if (parsePort(portField->GetValue()) != 0) return false;
    // The field's page names it: the port fields look alike.
    wxString page;
    // Climbs from the field until the parent is a book control; child is then the page itself,
    // which is what FindPage looks up. Outside a book the name stays empty.
    for (const wxWindow* child = portField; child != nullptr; child = child->GetParent()) {
        const auto* book = dynamic_cast<const wxBookCtrlBase*>(child->GetParent());
        if (book == nullptr) continue;
        const int index = book->FindPage(child);
        if (index != wxNOT_FOUND) page = book->GetPageText(static_cast<size_t>(index));
        break;
    }
    const wxString text = wxString::Format(
        _("The port on the %s page, \"%s\", is not a number from 1 to 65535: nothing was sent"),
        page, portField->GetValue());
    // If the locale cannot express the translated text, only a line break is printed here, while
    // the status bar still gets the full text.
    std::cerr << toLocal8(text) << '\n';
    window.SetStatusText(text, 0);
    return true;
}

bool commandParameters(wxFrame& window, PeerRole role, const PeerParams& peer,
                       const wlscu::Limits& limits, wlscu::AssociationParameters& out) {
    const bool worklist = role == PeerRole::Worklist;
    // Filled before TLS is looked at, so after a false return it already holds the peer without
    // the TLS settings; callers must go by the return value.
    out = wlscu::parametersFor(peer.callingAETitle.c_str(), peer.calledAETitle.c_str(),
                               peer.host.c_str(), peer.port, "", limits);
    std::vector<std::string> problems;
    const tlssettings::TlsSettings tls = tlssettings::read(&problems);
    // Tested before the problems, so faulty TLS settings do not block a command whose role has TLS
    // off.
    if (!(worklist ? tls.worklist : tls.mpps)) return true;
    const char* const page = worklist ? "WL SCP" : "MPPS SCP";
    if (!problems.empty()) {
        const wxString text =
            wxString::Format(_("TLS to the %s cannot be used: %s; nothing was sent"), page,
                             wxString::FromUTF8(problems.front().c_str()));
        std::cerr << toLocal8(text) << '\n';
        window.SetStatusText(text, 0);
        return false;
    }
    // A reference, so the assignments below land in the caller's out.
    wlscu::TransportSecurity& security = out.security;
    security.enabled = true;
    security.trustedCertificates = tls.trustedCertificates;
    security.certificate = tls.certificate;
    security.privateKey = tls.privateKey;
    security.peerName = std::string("the ") + page;
    // Identity and fingerprint are kept per role, whereas the certificates and the key above are
    // shared by both.
    security.expectedIdentity = worklist ? tls.worklistIdentity : tls.mppsIdentity;
    security.pinnedFingerprint = worklist ? tls.worklistFingerprint : tls.mppsFingerprint;
    return true;
}

wxString overTls(const wlscu::AssociationParameters& parameters) {
    return parameters.security.enabled ? _(" over TLS") : wxString();
}

namespace {

// The calling AE title is absent because both roles share one setting for it: remembering it for
// one peer changes it for the other.
struct PeerSettings {
    const settings::Text& calledAet;
    const settings::Text& host;
    const settings::Text& port;
};

PeerSettings peerSettings(PeerRole role) {
    return role == PeerRole::Worklist
               ? PeerSettings{settings::worklistAeTitle, settings::worklistHost,
                              settings::worklistPort}
               : PeerSettings{settings::mppsAeTitle, settings::mppsHost, settings::mppsPort};
}

bool remember(const settings::Text& setting, const wxString& value) {
    // A setting not stored yet is written even if read() already gives this value, so that
    // restore() finds it stored next time.
    if (settings::isStored(setting) && settings::read(setting) == value) return false;
    settings::write(setting, value);
    return true;
}

void restore(const settings::Text& setting, wxTextCtrl* field) {
    // ChangeValue, unlike SetValue, sends no text event, so handlers do not take this for typing.
    if (settings::isStored(setting)) field->ChangeValue(settings::read(setting));
}

}  // namespace

void rememberPeer(PeerRole role, const PeerParams& peer) {
    const PeerSettings keys = peerSettings(role);
    // Each of them, not stopping at the first change.
    const bool aet = remember(keys.calledAet, fromLocal8(peer.calledAETitle));
    const bool host = remember(keys.host, fromLocal8(peer.host));
    // Stores the parsed number, not the typed text: "0104" in the field comes back as "104".
    const bool port = remember(keys.port, wxString::Format(wxT("%d"), peer.port));
    const bool calling = remember(settings::callingAeTitle, fromLocal8(peer.callingAETitle));
    // One save covers up to four changed settings, and an unchanged peer causes none.
    if (aet || host || port || calling) settings::save();
}

void restorePeer(PeerRole role, wxTextCtrl* calledAet, wxTextCtrl* host, wxTextCtrl* port,
                 wxTextCtrl* callingAet) {
    const PeerSettings keys = peerSettings(role);
    restore(keys.calledAet, calledAet);
    restore(keys.host, host);
    restore(keys.port, port);
    restore(settings::callingAeTitle, callingAet);
}
