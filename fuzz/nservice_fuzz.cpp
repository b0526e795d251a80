// SPDX-License-Identifier: Apache-2.0
// An MPPS provider's answers to N-CREATE, N-SET and N-GET, as the client
// reads them off the network: the fuzzer writes the messages, the target
// frames them and a provider on 127.0.0.1 sends them after an association
// answer that accepts the request. The messages may be responses, N-EVENT-
// REPORT requests before the response, or anything else.
//
// Input: one byte that picks the operation (bits 0-1) and the accepted
// transfer syntax (bits 2-3), then messages, each a control byte (bit 0:
// command, bit 1: last fragment, bit 7: sent on a context that was never
// proposed, bit 6: not a message but another PDU, such as an A-RELEASE-RP,
// whose first byte is its type and the rest its body), a two-byte length
// and that many bytes. Each message goes in a P-DATA-TF PDU of its own.
// Inputs whose messages declare more than they hold are not sent (gate.h).
#include "gate.h"
#include "loopback.h"
#include "wlscu.h"

#include "dcmtk/dcmdata/dcdeftag.h"

#include <cstddef>
#include <cstdint>

namespace {


const E_TransferSyntax kSyntaxes[] = {EXS_LittleEndianImplicit, EXS_LittleEndianExplicit,
                                      EXS_BigEndianExplicit};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zwlfuzz::silenceConsole();
    zwlfuzz::sharedPeer();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const unsigned operation = data[0] & 0x03;
    const unsigned syntax = (data[0] >> 2 & 0x03) % 3;
    zwlfuzz::Bytes answer = zwlfuzz::associateAc(zwlfuzz::kTransferSyntaxes[syntax]);
    zwlfuzz::Bytes message[2];  // data set, command: fragments so far
    for (size_t i = 1; i + 3 <= size;) {
        const unsigned control = data[i];
        const size_t length = std::min<size_t>(size_t{data[i + 1]} << 8 | data[i + 2], size - i - 3);
        i += 3;
        const zwlfuzz::Bytes bytes(reinterpret_cast<const char*>(data + i), length);
        i += length;
        if (control & 0x40) {
            if (bytes.empty() || bytes[0] == 0x04) return 0;
            answer += rawpdu::pdu(static_cast<unsigned char>(bytes[0]), bytes.substr(1));
            continue;
        }
        answer += rawpdu::pdv(bytes, control & 0x03, control & 0x80 ? 3 : 1);
        const unsigned kind = control & 0x01;
        message[kind] += bytes;
        if (control & 0x02) {
            if (!zwlfuzz::declaresOnlyWhatItHolds(
                    reinterpret_cast<const uint8_t*>(message[kind].data()), message[kind].size(),
                    kind ? EXS_LittleEndianImplicit : kSyntaxes[syntax]))
                return 0;
            message[kind].clear();
        }
    }
    if (!message[0].empty() || !message[1].empty()) return 0;
    zwlfuzz::sharedPeer().answerWith(answer);

    const int port = zwlfuzz::sharedPeer().port();
    DcmDataset* returned = nullptr;
    if (operation == 1) {
        DcmDataset modifications;
        modifications.putAndInsertString(DCM_PerformedProcedureStepStatus, "COMPLETED");
        WLSCU::updateMMPS(&modifications, "ZWLFUZZ", "FUZZ", "127.0.0.1", port, "1.2.3.4",
                          returned);
    } else if (operation == 2) {
        WLSCU::getMMPS("ZWLFUZZ", "FUZZ", "127.0.0.1", port, "1.2.3.4", returned);
    } else {
        DcmDataset attributes;
        attributes.putAndInsertString(DCM_PerformedProcedureStepStatus, "IN PROGRESS");
        attributes.putAndInsertString(DCM_PerformedProcedureStepID, "PPS1");
        OFString uid = operation == 3 ? "1.2.3.4" : "";
        WLSCU::createMMPS(&attributes, "ZWLFUZZ", "FUZZ", "127.0.0.1", port, uid);
    }
    delete returned;
    return 0;
}
