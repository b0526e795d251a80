// SPDX-License-Identifier: Apache-2.0
// The Help menu: about box, manual, homepage and the update check.
#include "Help.h"

#include "versionfetch.h"

#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/mstream.h>
#include <wx/msgdlg.h>
#include <wx/stdpaths.h>
#include <wx/url.h>
#include <wx/utils.h>
#include <wx/xml/xml.h>

#include <cwchar>
#include <iostream>
#include <memory>
#include <string_view>

namespace zwlhelp {

const char* const productVersion = "1.0.58";
const char* const productKey = "zenti-wl-scu-lin";
const char* const homepageUrl = ZWL_HOMEPAGE_URL;
wxString updateUrl = wxT(ZWL_UPDATE_URL);
FetchLimits fetchLimits{std::chrono::seconds(10), 16 * 1024, maxVersionDocumentSize};

MessageBoxFunction messageBox = [](const wxString& message,
                                   const wxString& caption, long style,
                                   wxWindow* parent) {
    return wxMessageBox(message, caption, style, parent);
};
LaunchFunction launchDefaultApplication = [](const wxString& target,
                                             int flags) {
    return wxLaunchDefaultApplication(target, flags);
};
LaunchFunction launchDefaultBrowser = [](const wxString& target, int flags) {
    return wxLaunchDefaultBrowser(target, flags);
};

namespace {

// The update check's console lines carry fixed numbers, so that support
// can tell them apart in logs of any build.
constexpr int lineBadUrl = 1080;
constexpr int lineNoDocument = 1098;

void reportNoDocument() {
    std::cerr << "OnCheckForUpdates" << ":" << lineNoDocument << " "
              << "Unable to check latest version available." << std::endl
              << "No Internet connection" << std::endl;
}

// Reads the body behind url into *body. False when there is no body worth
// parsing: no connection, a reply other than 200 (a redirect or an error
// page is not the version list), more bytes than a version document has,
// or the deadline passed.
bool fetchVersionDocument(const wxURL& url, std::string* body) {
    if (url.GetScheme() != wxT("http")) return false;
    const wxString port = url.HasPort() ? url.GetPort() : wxString(wxT("80"));
    wxString path = url.GetPath().empty() ? wxString(wxT("/")) : url.GetPath();
    if (url.HasQuery()) path += wxT("?") + url.GetQuery();
    return fetchDocument(url.GetServer().ToStdString(), port.ToStdString(),
                         path.ToStdString(), fetchLimits, body);
}

// Position just past the first occurrence of end at or after from, or npos.
size_t skipPast(const std::string& text, size_t from, const char* end) {
    const size_t at = text.find(end, from);
    return at == std::string::npos ? at : at + std::char_traits<char>::length(end);
}

}  // namespace

bool isAcceptableVersionDocument(const std::string& body) {
    if (body.size() > maxVersionDocumentSize) return false;
    int depth = 0;
    size_t pos = body.find('<');
    while (pos != std::string::npos) {
        const std::string_view rest = std::string_view(body).substr(pos);
        if (rest.substr(0, 4) == "<!--") {
            pos = skipPast(body, pos + 4, "-->");
        } else if (rest.substr(0, 9) == "<![CDATA[") {
            pos = skipPast(body, pos + 9, "]]>");
        } else if (rest.substr(0, 2) == "<!") {
            // A document type declaration may define entities that expand
            // into elements; a version document has none.
            return false;
        } else if (rest.substr(0, 2) == "<?") {
            pos = skipPast(body, pos + 2, "?>");
        } else if (rest.substr(0, 2) == "</") {
            --depth;
            pos = skipPast(body, pos + 2, ">");
        } else {
            // A start tag; a '>' inside a quoted attribute value does not
            // end it.
            char quote = 0;
            size_t end = pos + 1;
            for (; end < body.size(); ++end) {
                const char c = body[end];
                if (quote) {
                    if (c == quote) quote = 0;
                } else if (c == '"' || c == '\'') {
                    quote = c;
                } else if (c == '>') {
                    break;
                }
            }
            if (end >= body.size()) return false;
            if (body[end - 1] != '/' && ++depth > maxVersionDocumentDepth)
                return false;
            pos = end + 1;
        }
        if (pos == std::string::npos) return false;
        pos = body.find('<', pos);
    }
    return true;
}

wxString aboutText() {
    return wxString::Format(
        wxT("Version %s (%ld)\n\nRunning under:\n%s\n\nBuilt with:\n%s"),
        wxString(productVersion, wxConvLibc), buildNumber,
        wxGetOsDescription(), wxVERSION_STRING);
}

wxString manualPath() {
    const wxString separator(
        wxFileName::GetPathSeparators(wxPATH_NATIVE)[0]);
    return wxStandardPathsBase::Get().GetResourcesDir() + separator +
           wxT("manual.pdf");
}

void showInformation(const wxString& text) {
    messageBox(text, _("zenti-wl-scu"), wxOK | wxICON_INFORMATION, nullptr);
}

UpdateOutcome checkForUpdates(const wxString& urlText) {
    wxURL url(urlText);
    if (url.GetError() != wxURL_NOERR) {
        std::cerr << "OnCheckForUpdates" << ":" << lineBadUrl << " "
                  << urlText.ToStdString() << " "
                  << static_cast<int>(url.GetError()) << std::endl;
        return UpdateOutcome::BadUrl;
    }

    std::string body;
    wxXmlDocument document;
    if (fetchVersionDocument(url, &body) &&
        isAcceptableVersionDocument(body)) {
        // A malformed document is reported by the lines below, not by the
        // toolkit's error dialog.
        wxLogNull quiet;
        wxMemoryInputStream input(body.data(), body.size());
        document.Load(input, wxT("UTF-8"), 0);
    }
    if (!document.IsOk() || !document.GetRoot()) {
        reportNoDocument();
        return UpdateOutcome::NoDocument;
    }

    // Only the order of the nodes and their texts count: the key, then the
    // latest build number in the node right after it.
    const wxXmlNode* list = document.GetRoot()->GetChildren();
    if (!list) return UpdateOutcome::NotListed;
    for (const wxXmlNode* node = list->GetChildren(); node;
         node = node->GetNext()) {
        if (node->GetNodeContent() != wxString::FromUTF8(productKey)) continue;
        const wxXmlNode* number = node->GetNext();
        if (!number) return UpdateOutcome::NotListed;
        const long published =
            std::wcstol(number->GetNodeContent().wc_str(), nullptr, 10);
        const bool newer = published > buildNumber;
        showInformation(newer ? _("New version available") : _("is up-to-date"));
        return newer ? UpdateOutcome::Newer : UpdateOutcome::Current;
    }
    return UpdateOutcome::NotListed;
}

ManualOutcome openManual() {
    const wxString path = manualPath();
    if (!wxFileExists(path)) return ManualOutcome::Missing;
    return launchDefaultApplication(path, 0) ? ManualOutcome::Opened
                                             : ManualOutcome::NoViewer;
}

}  // namespace zwlhelp
