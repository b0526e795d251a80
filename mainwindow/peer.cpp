#include "peer.h"

#include <wx/config.h>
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

namespace {

struct PeerKeys {
    const wxChar* calledAet;
    const wxChar* host;
    const wxChar* port;
};

const wxChar* const kGroup = wxT("Peers");
const wxChar* const kCallingAetKey = wxT("Peers/CallingAET");

PeerKeys peerKeys(PeerRole role) {
    return role == PeerRole::Worklist
               ? PeerKeys{wxT("Peers/WorklistAET"), wxT("Peers/WorklistHost"),
                          wxT("Peers/WorklistPort")}
               : PeerKeys{wxT("Peers/MppsAET"), wxT("Peers/MppsHost"), wxT("Peers/MppsPort")};
}

bool remember(wxConfigBase& store, const wxString& key, const wxString& value) {
    wxString stored;
    if (store.Read(key, &stored) && stored == value) return false;
    store.Write(key, value);
    return true;
}

void restore(const wxConfigBase& store, const wxString& key, wxTextCtrl* field) {
    wxString stored;
    if (store.Read(key, &stored)) field->ChangeValue(stored);
}

}  // namespace

bool rememberPeer(wxConfigBase& store, PeerRole role, const PeerParams& peer) {
    const PeerKeys keys = peerKeys(role);
    // Each of them, not stopping at the first change.
    const bool aet = remember(store, keys.calledAet, fromLocal8(peer.calledAETitle));
    const bool host = remember(store, keys.host, fromLocal8(peer.host));
    const bool port = remember(store, keys.port, wxString::Format(wxT("%d"), peer.port));
    const bool calling = remember(store, kCallingAetKey, fromLocal8(peer.callingAETitle));
    return aet || host || port || calling;
}

void restorePeer(const wxConfigBase& store, PeerRole role, wxTextCtrl* calledAet,
                 wxTextCtrl* host, wxTextCtrl* port, wxTextCtrl* callingAet) {
    // Reading a key of a group that is not there makes the group, and the
    // store would then write it out although nothing was remembered.
    if (!store.HasGroup(kGroup)) return;
    const PeerKeys keys = peerKeys(role);
    restore(store, keys.calledAet, calledAet);
    restore(store, keys.host, host);
    restore(store, keys.port, port);
    restore(store, kCallingAetKey, callingAet);
}
