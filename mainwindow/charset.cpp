// SPDX-License-Identifier: Apache-2.0
#include "charset.h"

#include "peer.h"

#include "dcmtk/dcmdata/dcspchrs.h"

#include <wx/strconv.h>

#include <string>

namespace {

// Whether a term of Specific Character Set designates JIS X 0201 Romaji
// for the bytes below 0x80, where 0x5C is the yen sign and 0x7E the
// overline. Every other set the program decodes (and the locale's and
// ISO 8859-1, its fallbacks) reads the printable ASCII bytes as ASCII.
bool romajiTerm(const OFString& set) {
    size_t begin = 0;
    while (begin <= set.length()) {
        size_t end = set.find('\\', begin);
        if (end == OFString_npos) end = set.length();
        size_t first = begin, last = end;
        while (first < last && set[first] == ' ') ++first;
        while (last > first && set[last - 1] == ' ') --last;
        const OFString term = set.substr(first, last - first);
        if (term == "ISO_IR 13" || term == "ISO 2022 IR 13") return true;
        begin = end + 1;
    }
    return false;
}

bool printableAscii(const OFString& value) {
    for (size_t i = 0; i < value.length(); ++i) {
        const unsigned char c = static_cast<unsigned char>(value[i]);
        if (c < 0x20 || c > 0x7e) return false;
    }
    return true;
}

}  // namespace

// The cells of a worklist are mostly identifiers, dates and names in plain
// ASCII: those need no converter.
DisplayDecoder::DisplayDecoder(const OFString& specificCharacterSet)
    : m_characterSet(specificCharacterSet), m_asciiAsItself(!romajiTerm(specificCharacterSet)) {}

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
    if (m_asciiAsItself && printableAscii(value)) {
#if wxUSE_UNICODE_WCHAR
        // Each byte widens to the same code point (FromAscii converts them
        // one by one through the C library).
        return wxString(std::wstring(value.begin(), value.end()));
#else
        return wxString::FromAscii(value.c_str(), value.length());
#endif
    }
    if (!m_characterSet.empty()) {
        const wxString decoded = fromDeclaredSet(value, delimiters);
        if (!decoded.empty()) return decoded;
    }
    const wxString local = fromLocal8(std::string(value.c_str(), value.length()));
    if (!local.empty()) return local;
    return wxString(value.c_str(), wxConvISO8859_1, value.length());
}
