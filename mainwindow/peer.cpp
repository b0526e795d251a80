#include "peer.h"

#include <wx/textctrl.h>

#include <cstdlib>

std::string toLocal8(const wxString& text) {
    const wxCharBuffer buffer = text.mb_str(wxConvLibc);
    return buffer.data() != nullptr ? std::string(buffer.data(), buffer.length())
                                    : std::string();
}

wxString fromLocal8(const std::string& text) {
    return wxString(text.c_str(), wxConvLibc, text.size());
}

int parsePort(const wxString& text) {
    return static_cast<int>(std::strtol(toLocal8(text).c_str(), nullptr, 10));
}

PeerParams peerFromFields(const wxTextCtrl* calledAet, const wxTextCtrl* host,
                          const wxTextCtrl* port, const wxTextCtrl* callingAet) {
    PeerParams peer;
    peer.port = parsePort(port->GetValue());
    peer.host = toLocal8(host->GetValue());
    peer.calledAETitle = toLocal8(calledAet->GetValue());
    peer.callingAETitle = toLocal8(callingAet->GetValue());
    return peer;
}
