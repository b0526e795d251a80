// SPDX-License-Identifier: Apache-2.0
#include "responsecodec.h"

#include "dcmtk/dcmdata/dcistrmb.h"
#include "dcmtk/dcmdata/dcostrmb.h"
#include "dcmtk/dcmdata/dcitem.h"
#include "dcmtk/dcmdata/dcstack.h"
#include "dcmtk/dcmdata/dcvr.h"

#include <vector>

namespace wlscu {

namespace {

// The first byte of the kept bytes names their transfer syntax.
constexpr char kExplicit = 'E';
constexpr char kImplicit = 'I';

// Explicit VR gives many VRs a 16-bit value length; a longer value (which
// only a faulty provider sends) would be cut there, so such a response is
// kept in implicit VR, where every length has 32 bits.
bool fitsExplicitVr(DcmDataset& dataset) {
    DcmStack stack;
    while (dataset.nextObject(stack, OFTrue).good()) {
        DcmObject* object = stack.top();
        const DcmVR vr(object->ident());
        if (object->isLeaf() && !vr.usesExtendedLengthEncoding() && object->getLength() > 0xFFFFu)
            return false;
    }
    return true;
}

}  // namespace

std::string encodeResponse(DcmDataset& dataset) {
    const bool explicitVr = fitsExplicitVr(dataset);
    const E_TransferSyntax syntax = explicitVr ? EXS_LittleEndianExplicit : EXS_LittleEndianImplicit;
    const Uint32 length = dataset.calcElementLength(syntax, EET_ExplicitLength);
    if (length == DCM_UndefinedLength) return std::string();
    std::vector<char> bytes(static_cast<size_t>(length) + 8);
    DcmOutputBufferStream out(bytes.data(), static_cast<offile_off_t>(bytes.size()));
    dataset.transferInit();
    const OFCondition cond = dataset.write(out, syntax, EET_ExplicitLength, nullptr);
    dataset.transferEnd();
    if (cond.bad()) return std::string();
    void* written = nullptr;
    offile_off_t count = 0;
    out.flushBuffer(written, count);
    std::string kept(1, explicitVr ? kExplicit : kImplicit);
    kept.append(static_cast<const char*>(written), static_cast<size_t>(count));
    return kept;
}

std::unique_ptr<DcmDataset> decodeResponse(const std::string& encoded) {
    auto dataset = std::make_unique<DcmDataset>();
    if (encoded.empty()) return dataset;
    if (encoded[0] != kExplicit && encoded[0] != kImplicit) return nullptr;
    const E_TransferSyntax syntax =
        encoded[0] == kExplicit ? EXS_LittleEndianExplicit : EXS_LittleEndianImplicit;
    DcmInputBufferStream in;
    in.setBuffer(encoded.data() + 1, static_cast<offile_off_t>(encoded.size() - 1));
    in.setEos();
    dataset->transferInit();
    const OFCondition cond = dataset->read(in, syntax, EGL_noChange);
    dataset->transferEnd();
    if (cond.bad()) return nullptr;
    return dataset;
}

}  // namespace wlscu
