#include "charset.h"

#include "peer.h"

#include "dcmtk/dcmdata/dcspchrs.h"

#include <wx/strconv.h>

namespace {

wxString fromDeclaredCharacterSet(const OFString& value,
                                  const OFString& specificCharacterSet,
                                  const char* delimiters) {
    DcmSpecificCharacterSet converter;
    if (converter.selectCharacterSet(specificCharacterSet, "ISO_IR 192").bad())
        return wxString();
    OFString utf8;
    if (converter.convertString(value.c_str(), value.length(), utf8, delimiters).bad())
        return wxString();
    // Same source and target set are copied unchecked, so bytes that are
    // not UTF-8 can come back; FromUTF8 rejects them with an empty result.
    return wxString::FromUTF8(utf8.c_str(), utf8.length());
}

}  // namespace

wxString displayText(const OFString& value, const OFString& specificCharacterSet,
                     const char* delimiters) {
    if (value.empty()) return wxString();
    if (!specificCharacterSet.empty()) {
        const wxString decoded =
            fromDeclaredCharacterSet(value, specificCharacterSet, delimiters);
        if (!decoded.empty()) return decoded;
    }
    const wxString local = fromLocal8(std::string(value.c_str(), value.length()));
    if (!local.empty()) return local;
    return wxString(value.c_str(), wxConvISO8859_1, value.length());
}
