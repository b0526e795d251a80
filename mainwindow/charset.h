// Worklist values arrive as raw 8-bit bytes in the character set that the
// provider declared in Specific Character Set (0008,0005). The records keep
// those bytes untouched; only what is put on the screen is decoded.
#pragma once

#include "dcmtk/config/osconfig.h"
#include "dcmtk/ofstd/ofstring.h"

#include <wx/string.h>

// Delimiters after which ISO 2022 code extensions switch back to the
// default repertoire: value separators for every text, and the component
// and group separators of person names in addition.
constexpr const char* kTextDelimiters = "\\";
constexpr const char* kPersonNameDelimiters = "\\^=";

// The value as the operator should read it. Decoded by the declared
// character set; without one, or when that fails, by the locale's
// multibyte conversion, and as a last resort as ISO 8859-1, which maps
// every byte. A non-empty value therefore never becomes an empty text.
wxString displayText(const OFString& value, const OFString& specificCharacterSet,
                     const char* delimiters = kTextDelimiters);
