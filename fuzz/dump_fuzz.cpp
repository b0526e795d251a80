// SPDX-License-Identifier: Apache-2.0
// A response identifier as a provider may send it, printed to the console
// by the program's printer: byte for byte what the toolkit's print writes;
// escaped, no control byte but the line ends, and different from the
// toolkit's print only where a text value holds one. And the escaping
// itself, on the raw input: nothing it writes can start a line, and text
// without control bytes passes unchanged. The first byte picks the transfer
// syntax of the rest.
#include "datasetprint.h"
#include "gate.h"
#include "peertext.h"

#include "dcmtk/dcmdata/dcbytstr.h"
#include "dcmtk/dcmdata/dcdatset.h"
#include "dcmtk/dcmdata/dcstack.h"
#include "dcmtk/oflog/oflog.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

namespace {

const E_TransferSyntax kSyntaxes[] = {EXS_LittleEndianImplicit, EXS_LittleEndianExplicit,
                                      EXS_BigEndianExplicit};

bool isControl(char c) {
    const unsigned char u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7f;
}

bool holdsControlByte(const char* text, size_t length) {
    for (size_t i = 0; i < length; ++i)
        if (isControl(text[i])) return true;
    return false;
}

// Whether a text value anywhere in the dataset holds a control byte.
bool anyValueHoldsControlByte(DcmDataset& ds) {
    DcmStack stack;
    while (ds.nextObject(stack, OFTrue).good()) {
        DcmByteString* text = dynamic_cast<DcmByteString*>(stack.top());
        char* value = nullptr;
        Uint32 length = 0;
        if (text != nullptr && text->getString(value, length).good() && value != nullptr &&
            holdsControlByte(value, length))
            return true;
    }
    return false;
}

void checkEscaping(const std::string& text) {
    const std::string whole = wlscu::printablePeerText(text, std::string::npos);
    for (const char c : whole)
        if (isControl(c)) std::abort();
    if (!holdsControlByte(text.data(), text.size()) && whole != text) std::abort();
    const std::string cut = wlscu::printablePeerText(text);
    if (whole.size() <= wlscu::kMaxPeerTextChars && cut != whole) std::abort();
    const std::string cutNote = "... (" + std::to_string(text.size()) + " bytes)";
    if (cut != whole && (cut.size() < cutNote.size() ||
                         cut.compare(cut.size() - cutNote.size(), cutNote.size(), cutNote) != 0))
        std::abort();
    if (cut.size() > wlscu::kMaxPeerTextChars + 32) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    OFLog::configure(OFLogger::OFF_LOG_LEVEL);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    checkEscaping(std::string(reinterpret_cast<const char*>(data + 1), size - 1));

    const E_TransferSyntax syntax = kSyntaxes[data[0] % 3];
    DcmDataset identifier;
    if (!zwlfuzz::readWholeDataSet(data + 1, size - 1, syntax, identifier)) return 0;

    std::ostringstream toolkit, raw, escaped;
    identifier.print(toolkit);
    wlscu::printDataset(raw, identifier, wlscu::PeerValues::Raw);
    wlscu::printDataset(escaped, identifier, wlscu::PeerValues::Escaped);
    if (raw.str() != toolkit.str()) std::abort();
    for (const char c : escaped.str())
        if (c != '\n' && isControl(c)) std::abort();
    if ((escaped.str() != toolkit.str()) != anyValueHoldsControlByte(identifier)) std::abort();
    return 0;
}
