#include "responsecodec.h"

#include "dcmtk/dcmdata/dcistrmb.h"
#include "dcmtk/dcmdata/dcostrmb.h"
#include "dcmtk/dcmdata/dcitem.h"

#include <vector>

namespace wlscu {

namespace {
constexpr E_TransferSyntax kKeptSyntax = EXS_LittleEndianExplicit;
}

std::string encodeResponse(DcmDataset& dataset) {
    const Uint32 length = dataset.calcElementLength(kKeptSyntax, EET_ExplicitLength);
    if (length == DCM_UndefinedLength) return std::string();
    std::vector<char> bytes(static_cast<size_t>(length) + 8);
    DcmOutputBufferStream out(bytes.data(), static_cast<offile_off_t>(bytes.size()));
    dataset.transferInit();
    const OFCondition cond = dataset.write(out, kKeptSyntax, EET_ExplicitLength, nullptr);
    dataset.transferEnd();
    if (cond.bad()) return std::string();
    void* written = nullptr;
    offile_off_t count = 0;
    out.flushBuffer(written, count);
    return std::string(static_cast<const char*>(written), static_cast<size_t>(count));
}

std::unique_ptr<DcmDataset> decodeResponse(const std::string& encoded) {
    auto dataset = std::make_unique<DcmDataset>();
    if (encoded.empty()) return dataset;
    DcmInputBufferStream in;
    in.setBuffer(encoded.data(), static_cast<offile_off_t>(encoded.size()));
    in.setEos();
    dataset->transferInit();
    const OFCondition cond = dataset->read(in, kKeptSyntax, EGL_noChange);
    dataset->transferEnd();
    if (cond.bad()) return nullptr;
    return dataset;
}

}  // namespace wlscu
