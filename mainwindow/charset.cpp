// SPDX-License-Identifier: Apache-2.0
#include "charset.h"

#include "peer.h"

#include "dcmtk/dcmdata/dcspchrs.h"

#include <wx/strconv.h>

DisplayDecoder::DisplayDecoder(const OFString& specificCharacterSet)
    : m_characterSet(specificCharacterSet) {}

DisplayDecoder::~DisplayDecoder() = default;

wxString DisplayDecoder::fromDeclaredSet(const OFString& value, const char* delimiters) {
    if (!m_triedToSelect) {
        m_triedToSelect = true;
        auto converter = std::make_unique<DcmSpecificCharacterSet>();
        if (converter->selectCharacterSet(m_characterSet, "ISO_IR 192").good())
            m_converter = std::move(converter);
    }
    if (!m_converter) return wxString();
    OFString utf8;
    if (m_converter->convertString(value.c_str(), value.length(), utf8, delimiters).bad())
        return wxString();
    // Same source and target set are copied unchecked, so bytes that are
    // not UTF-8 can come back; FromUTF8 rejects them with an empty result.
    return wxString::FromUTF8(utf8.c_str(), utf8.length());
}

wxString DisplayDecoder::operator()(const OFString& value, const char* delimiters) {
    if (value.empty()) return wxString();
    if (!m_characterSet.empty()) {
        const wxString decoded = fromDeclaredSet(value, delimiters);
        if (!decoded.empty()) return decoded;
    }
    const wxString local = fromLocal8(std::string(value.c_str(), value.length()));
    if (!local.empty()) return local;
    return wxString(value.c_str(), wxConvISO8859_1, value.length());
}
