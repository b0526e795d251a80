// SPDX-License-Identifier: Apache-2.0
#include "settingstext.h"

#include <wx/confbase.h>
#include <wx/intl.h>
#include <wx/log.h>

#include <cstring>
#include <cwchar>

namespace settingstext {

namespace {

// Converts settings text between UTF-8 bytes and wide characters without losing bytes that are not
// UTF-8. Reading decodes one sequence at a time and turns a byte that starts none into an escape,
// this base plus the byte; writing turns the escape back into the byte, so 0xE9 alone becomes
// 0xDCE9 and then 0xE9 again. The text reader looks for such escapes to tell unusable values from
// good ones. One wchar_t holds one whole code point, so the type must be wide enough for U+10FFFF.
constexpr wchar_t kEscapeBase = 0xDC00;

bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The length of the valid UTF-8 sequence at src (at most `left` bytes)
// and its code point; 0 when the first byte does not start one. Overlong
// forms, surrogates and code points beyond U+10FFFF are not valid.
size_t decodeOne(const unsigned char* src, size_t left, wchar_t* codePoint) {
    const unsigned char lead = src[0];
    if (lead < 0x80) {
        *codePoint = lead;
        return 1;
    }
    size_t length;
    // The second byte alone decides the special cases: after E0 or F0 a low one would be an
    // overlong form, after ED a high one a surrogate, and after F4 a high one a value beyond
    // U+10FFFF. C0 and C1 could only start overlong forms of ASCII, so no branch takes them.
    unsigned char low = 0x80, high = 0xBF;  // bounds of the second byte
    wchar_t value;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    // The length is tested first, so a sequence cut off at the end of the input is refused without
    // reading past it.
    if (left < length || src[1] < low || src[1] > high) return 0;
    for (size_t i = 1; i < length; ++i) {
        if (!isContinuation(src[i])) return 0;
        // Each continuation byte adds six bits: for C3 A9 the lead leaves 3, and 3 << 6 | 0x29
        // gives 0xE9.
        value = (value << 6) | (src[i] & 0x3F);
    }
    *codePoint = value;
    return length;
}

size_t encodeOne(wchar_t c, char* out) {
    const unsigned long u = static_cast<unsigned long>(c);
    if (u < 0x80) {
        out[0] = static_cast<char>(u);
        return 1;
    }
    if (u < 0x800) {
        out[0] = static_cast<char>(0xC0 | (u >> 6));
        out[1] = static_cast<char>(0x80 | (u & 0x3F));
        return 2;
    }
    if (u < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (u >> 12));
        out[1] = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (u & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (u >> 18));
    out[1] = static_cast<char>(0x80 | ((u >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (u & 0x3F));
    return 4;
}

// Escapes start at 0x80 because a byte below that is always valid ASCII and is never escaped.
bool isEscapedByte(wchar_t c) { return c >= kEscapeBase + 0x80 && c <= kEscapeBase + 0xFF; }

}  // namespace

size_t Conversion::ToWChar(wchar_t* dst, size_t dstLen, const char* src, size_t srcLen) const {
    // The terminating NUL is counted in and converted like any character, so the result includes
    // it, as wxMBConv expects when no length is given.
    if (srcLen == wxNO_LEN) srcLen = std::strlen(src) + 1;
    const auto* in = reinterpret_cast<const unsigned char*>(src);
    size_t at = 0;
    if (srcLen >= 3 && in[0] == 0xEF && in[1] == 0xBB && in[2] == 0xBF) at = 3;
    size_t produced = 0;
    while (at < srcLen) {
        wchar_t c;
        const size_t length = decodeOne(in + at, srcLen - at, &c);
        if (length == 0) {
            // Only one byte is consumed, and decoding resumes at the next, so a broken sequence
            // cannot swallow good text after it: E2 82 41 becomes 0xDCE2, 0xDC82 and "A".
            c = static_cast<wchar_t>(kEscapeBase + in[at]);
            at += 1;
        } else {
            at += length;
        }
        // Without a buffer the loop only counts, which lets a caller ask for the size first.
        if (dst != nullptr) {
            if (produced >= dstLen) return wxCONV_FAILED;
            dst[produced] = c;
        }
        ++produced;
    }
    return produced;
}

size_t Conversion::FromWChar(char* dst, size_t dstLen, const wchar_t* src, size_t srcLen) const {
    if (srcLen == wxNO_LEN) srcLen = std::wcslen(src) + 1;
    size_t produced = 0;
    for (size_t i = 0; i < srcLen; ++i) {
        const wchar_t c = src[i];
        char bytes[4];
        size_t length;
        // Must come before the surrogate test, whose range includes the escapes; any other
        // surrogate makes the whole conversion fail.
        if (isEscapedByte(c)) {
            bytes[0] = static_cast<char>(c - kEscapeBase);
            length = 1;
        } else if ((c >= 0xD800 && c <= 0xDFFF) || static_cast<unsigned long>(c) > 0x10FFFF) {
            return wxCONV_FAILED;
        } else {
            length = encodeOne(c, bytes);
        }
        if (dst != nullptr) {
            // A character is copied whole or not at all, so a short buffer never ends in half a
            // sequence.
            if (produced + length > dstLen) return wxCONV_FAILED;
            std::memcpy(dst + produced, bytes, length);
        }
        produced += length;
    }
    return produced;
}

bool holdsInvalidBytes(const wxString& text) {
    for (const wxUniChar c : text)
        if (isEscapedByte(static_cast<wchar_t>(c.GetValue()))) return true;
    return false;
}

wxString readText(const wxConfigBase& config, const wxString& key, const wxString& fallback) {
    const wxString value = config.Read(key, fallback);
    // Bytes that are not UTF-8 have no characters to show or to send.
    if (holdsInvalidBytes(value)) {
        wxLogWarning(_("The setting %s is not UTF-8 text: it is not used, and the settings file "
                       "keeps it as it is"),
                     key);
        return fallback;
    }
    return value;
}

}  // namespace settingstext
