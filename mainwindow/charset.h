// SPDX-License-Identifier: Apache-2.0
// Worklist values arrive as raw 8-bit bytes in the character set that the
// provider declared in Specific Character Set (0008,0005). The records keep
// those bytes untouched; only what is put on the screen is decoded.
#pragma once

#include "dcmtk/config/osconfig.h"
#include "dcmtk/ofstd/ofstring.h"

#include <wx/string.h>

#include <memory>

class DcmSpecificCharacterSet;

// Delimiters after which ISO 2022 code extensions switch back to the
// default repertoire: value separators for every text, and the component
// and group separators of person names in addition.
constexpr const char* kTextDelimiters = "\\";
constexpr const char* kPersonNameDelimiters = "\\^=";

// Decodes the values of one declared character set. Decoded by that set;
// without one, or when that fails, by the locale's multibyte conversion,
// and as a last resort as ISO 8859-1, which maps every byte. A non-empty
// value therefore never becomes an empty text.
class DisplayDecoder {
public:
    explicit DisplayDecoder(const OFString& specificCharacterSet);
    ~DisplayDecoder();
    DisplayDecoder(const DisplayDecoder&) = delete;
    DisplayDecoder& operator=(const DisplayDecoder&) = delete;

    const OFString& characterSet() const { return m_characterSet; }
    wxString operator()(const OFString& value, const char* delimiters = kTextDelimiters);

private:
    wxString fromDeclaredSet(const OFString& value, const char* delimiters);

    OFString m_characterSet;
    // Printable ASCII reads as itself in the declared set (see the
    // constructor).
    bool m_asciiAsItself;
    // Opened on the first value that needs it; stays null when the set
    // cannot be selected.
    std::unique_ptr<DcmSpecificCharacterSet> m_converter;
    bool m_triedToSelect = false;
};
