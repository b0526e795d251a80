// SPDX-License-Identifier: Apache-2.0
// The update check hands a fetched body to the toolkit's XML parser only
// when isAcceptableVersionDocument lets it through. Whatever passes must
// parse into a tree no deeper than the gate promises.
#include "Help.h"

#include <wx/init.h>
#include <wx/log.h>
#include <wx/mstream.h>
#include <wx/xml/xml.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static wxInitializer toolkit;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string body(reinterpret_cast<const char*>(data), size);
    if (!zwlhelp::isAcceptableVersionDocument(body)) return 0;
    wxLogNull quiet;
    wxMemoryInputStream input(body.data(), body.size());
    wxXmlDocument document;
    if (!document.Load(input, wxT("UTF-8"), 0) || !document.GetRoot()) return 0;

    // Deepest element, walked without recursion.
    std::vector<std::pair<const wxXmlNode*, int>> pending{{document.GetRoot(), 1}};
    while (!pending.empty()) {
        const auto [node, depth] = pending.back();
        pending.pop_back();
        if (depth > zwlhelp::maxVersionDocumentDepth) std::abort();
        for (const wxXmlNode* child = node->GetChildren(); child; child = child->GetNext())
            if (child->GetType() == wxXML_ELEMENT_NODE) pending.emplace_back(child, depth + 1);
    }
    return 0;
}
