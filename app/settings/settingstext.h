// SPDX-License-Identifier: Apache-2.0
// The character conversion of the settings files: UTF-8, judged byte by
// byte rather than for the file as a whole. The toolkit's automatic
// detection reads a whole file as Latin-1 when one byte in it is not UTF-8,
// and the next save then writes every non-ASCII value double-encoded.
#pragma once

#include <wx/strconv.h>
#include <wx/string.h>

class wxConfigBase;

namespace settingstext {

// Valid UTF-8 becomes its characters. A byte that is not part of valid
// UTF-8 becomes the code point U+DC00 plus the byte (a lone surrogate,
// which no valid UTF-8 decodes to), and is written back as that byte: a
// line the program did not change is saved exactly as it was read. A UTF-8
// byte order mark at the start is dropped.
class Conversion : public wxMBConv {
public:
    size_t ToWChar(wchar_t* dst, size_t dstLen, const char* src,
                   size_t srcLen = wxNO_LEN) const override;
    size_t FromWChar(char* dst, size_t dstLen, const wchar_t* src,
                     size_t srcLen = wxNO_LEN) const override;
    wxMBConv* Clone() const override { return new Conversion(); }
};

// Whether a text read through Conversion held bytes that are not UTF-8.
bool holdsInvalidBytes(const wxString& text);

// The text stored under key, or fallback when there is none or it is not
// UTF-8 (which is logged as a warning; the file keeps the bytes as they are
// until the value is set anew).
wxString readText(const wxConfigBase& config, const wxString& key, const wxString& fallback);

}  // namespace settingstext
