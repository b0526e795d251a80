// SPDX-License-Identifier: Apache-2.0
// zwl-wlpeer: a small scriptable Verification and Modality Worklist peer
// for the tests and benchmarks. It listens on 127.0.0.1 only, serves one
// association at a time until it is terminated, and reports on standard
// output what it receives, one flushed line at a time.
//
// usage: zwl-wlpeer --port P [options]
//   --reject RESULT SOURCE REASON  reject every association with these
//                                  A-ASSOCIATE-RJ numbers (e.g. 1 1 7)
//   --called-ae TITLE              reject (1 1 7) any other called AE title
//   --refuse-context               accept the association, refuse every
//                                  presentation context
//   --echo-status S                C-ECHO response status (default 0x0000)
//   --response FILE                one pending C-FIND response identifier:
//                                  a DICOM file or a dump2dcm text file
//                                  (repeatable; sent in the given order)
//   --generate N                   N generated worklist entries as pending
//                                  responses, after those of --response
//   --distinct-texts               every displayed text of a generated
//                                  entry differs from the other entries'
//                                  (names, descriptions, times of varied
//                                  length), as in a real worklist
//   --pending-status S             status of the pending responses (0xff00)
//   --final-status S               status of the final C-FIND response
//   --error-comment TEXT           status detail (0000,0902) in the C-ECHO
//                                  response and the final C-FIND response
//   --stall-after N                send N pending responses and then answer
//                                  nothing more (0: C-ECHO unanswered too)
//   --abort-after N                send N pending responses and then abort
//                                  the association (0: abort on C-ECHO too)
//   --tls-certificate FILE ...     TLS (see kPeerTlsUsage in peerlistener.h)
// Statuses are decimal or 0x-prefixed hexadecimal.
#include "peerargs.h"
#include "peerlistener.h"
#include "worklistdata.h"

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmnet/assoc.h"
#include "dcmtk/dcmnet/dimse.h"
#include "dcmtk/dcmnet/diutil.h"

#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace {

const char* const kTransferSyntaxes[] = {
    UID_LittleEndianImplicitTransferSyntax,
    UID_LittleEndianExplicitTransferSyntax,
    UID_BigEndianExplicitTransferSyntax,
};

struct Options {
    int port = -1;  // 0: a free one, named in the first report line
    bool reject = false;
    T_ASC_RejectParameters rejection{};
    std::string calledAE;
    bool refuseContext = false;
    Uint16 echoStatus = STATUS_Success;
    std::vector<std::string> responseFiles;
    long generate = 0;
    bool distinctTexts = false;
    Uint16 pendingStatus = STATUS_Pending;
    Uint16 finalStatus = STATUS_Success;
    std::string errorComment;
    long stallAfter = -1;
    long abortAfter = -1;
    zwltest::PeerTls tls;
};

PeerArgs* g_args = nullptr;

[[noreturn]] void usage(const std::string& problem) { g_args->fail(problem); }

Options parse(PeerArgs& args) {
    Options o;
    while (args.next()) {
        const std::string& arg = args.arg();
        if (arg == "--port") o.port = static_cast<int>(args.number());
        else if (arg == "--reject") {
            o.reject = true;
            o.rejection.result =
                static_cast<T_ASC_RejectParametersResult>(args.number());
            const long source = args.number();
            const long reason = args.number();
            o.rejection.source =
                static_cast<T_ASC_RejectParametersSource>(source);
            // DCMTK keeps the source in the high byte of the reason.
            o.rejection.reason = static_cast<T_ASC_RejectParametersReason>(
                (source << 8) | reason);
        } else if (arg == "--called-ae") o.calledAE = args.value();
        else if (arg == "--refuse-context") o.refuseContext = true;
        else if (arg == "--echo-status") o.echoStatus = static_cast<Uint16>(args.number());
        else if (arg == "--response") o.responseFiles.push_back(args.value());
        else if (arg == "--generate") o.generate = args.number();
        else if (arg == "--distinct-texts") o.distinctTexts = true;
        else if (arg == "--pending-status") o.pendingStatus = static_cast<Uint16>(args.number());
        else if (arg == "--final-status") o.finalStatus = static_cast<Uint16>(args.number());
        else if (arg == "--error-comment") o.errorComment = args.value();
        else if (arg == "--stall-after") o.stallAfter = args.number();
        else if (arg == "--abort-after") o.abortAfter = args.number();
        else if (!o.tls.takeOption(args)) args.fail("unknown option " + arg);
    }
    if (o.port < 0) args.fail("--port is required");
    return o;
}

void say(const std::string& line) { std::cout << line << std::endl; }

std::string hex4(Uint16 value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%04x", value);
    return text;
}

// A DICOM file as it is, or a dump text converted with dump2dcm.
std::unique_ptr<DcmDataset> loadResponse(const std::string& path) {
    DcmFileFormat file;
    if (file.loadFile(path.c_str()).bad()) {
        char converted[] = "/tmp/zwl-wlpeer-XXXXXX";
        const int fd = mkstemp(converted);
        if (fd < 0) usage("cannot create a temporary file");
        close(fd);
        const std::string command = std::string(ZWL_DUMP2DCM) +
                                    " --write-dataset '" + path + "' '" +
                                    converted + "'";
        const bool ok = std::system(command.c_str()) == 0 &&
                        file.loadFile(converted, EXS_Unknown, EGL_noChange,
                                      DCM_MaxReadLength, ERM_dataset)
                            .good();
        unlink(converted);
        if (!ok) usage("cannot read " + path);
    }
    return std::unique_ptr<DcmDataset>(file.getAndRemoveDataset());
}

// Generated entry number i (from 1): distinct identifiers, one CT step;
// with distinctTexts also distinct names, descriptions and start times.
std::unique_ptr<DcmDataset> generatedResponse(long i, bool distinctTexts) {
    const std::string n = std::to_string(i);
    zwltest::WorklistEntry entry;
    entry.patientName = "Patient^" + n;
    entry.patientId = "PID" + n;
    entry.accessionNumber = "ACC" + n;
    entry.studyInstanceUid = "1.2.826.0.1.3680043.9.7433." + n;
    entry.requestedProcedureId = "RP" + n;
    entry.steps[0].id = "SPS" + n;
    if (distinctTexts) {
        static const char* const families[] = {"Miller", "Okonkwo-Adeyemi", "Li", "Van der Berg",
                                               "Kowalczyk", "Haddad", "O'Neill"};
        static const char* const givens[] = {"Anna", "Bartholomew", "Yu", "Maria Luisa",
                                             "Tom", "Wilhelmina"};
        static const char* const procedures[] = {"CT head", "MR knee left with contrast",
                                                 "XR chest PA", "CT abdomen and pelvis",
                                                 "US thyroid", "MR lumbar spine"};
        const auto pick = [i](const char* const* list, size_t size, long salt) {
            return std::string(list[static_cast<size_t>((i * 7 + salt) % static_cast<long>(size))]);
        };
        entry.patientName = pick(families, 7, 0) + "^" + pick(givens, 6, 3) + "^" + n;
        entry.requestedProcedureDescription = pick(procedures, 6, 1) + " " + n;
        entry.steps[0].description = pick(procedures, 6, 2) + ", step " + n;
        char time[8];
        std::snprintf(time, sizeof time, "%02ld%02ld%02ld", (i / 3600) % 24, (i / 60) % 60, i % 60);
        entry.steps[0].startTime = time;
    }
    auto ds = std::make_unique<DcmDataset>();
    zwltest::fillWorklistItem(entry, *ds);
    return ds;
}

std::unique_ptr<DcmDataset> statusDetail(const Options& o) {
    if (o.errorComment.empty()) return nullptr;
    auto ds = std::make_unique<DcmDataset>();
    ds->putAndInsertString(DCM_ErrorComment, o.errorComment.c_str());
    return ds;
}

enum class Outcome { Served, Stalled, Aborted, Failed };

// Sends nothing more when the script says so; true when it did stop.
bool stopsHere(const Options& o, long sent, T_ASC_Association* assoc,
               Outcome& outcome) {
    if (o.abortAfter == sent) {
        say("abort after " + std::to_string(sent) + " responses");
        ASC_abortAssociation(assoc);
        outcome = Outcome::Aborted;
        return true;
    }
    if (o.stallAfter == sent) {
        say("stall after " + std::to_string(sent) + " responses");
        outcome = Outcome::Stalled;
        return true;
    }
    return false;
}

Outcome answerEcho(const Options& o, T_ASC_Association* assoc,
                   T_ASC_PresentationContextID presId,
                   const T_DIMSE_C_EchoRQ& request) {
    say("C-ECHO-RQ message id " + std::to_string(request.MessageID));
    Outcome outcome = Outcome::Served;
    if (stopsHere(o, 0, assoc, outcome)) return outcome;
    const auto detail = statusDetail(o);
    const OFCondition cond =
        DIMSE_sendEchoResponse(assoc, presId, &request, o.echoStatus, detail.get());
    say("C-ECHO-RSP status " + hex4(o.echoStatus));
    return cond.good() ? Outcome::Served : Outcome::Failed;
}

Outcome answerFind(const Options& o,
                   const std::vector<std::unique_ptr<DcmDataset>>& responses,
                   T_ASC_Association* assoc, T_ASC_PresentationContextID presId,
                   T_DIMSE_C_FindRQ& request) {
    DcmDataset* raw = nullptr;
    T_ASC_PresentationContextID dataPresId = presId;
    OFCondition cond = DIMSE_receiveDataSetInMemory(
        assoc, DIMSE_BLOCKING, 0, &dataPresId, &raw, nullptr, nullptr);
    const std::unique_ptr<DcmDataset> identifier(raw);
    say("C-FIND-RQ message id " + std::to_string(request.MessageID) +
        " priority " + std::to_string(request.Priority) + " sop class " +
        request.AffectedSOPClassUID);
    if (cond.bad()) {
        say(std::string("identifier not received: ") + cond.text());
        return Outcome::Failed;
    }
    say("identifier:");
    identifier->print(std::cout);
    say("end of identifier");

    const long total = static_cast<long>(responses.size()) + o.generate;
    Outcome outcome = Outcome::Served;
    for (long sent = 0; sent < total; ++sent) {
        if (stopsHere(o, sent, assoc, outcome)) return outcome;
        std::unique_ptr<DcmDataset> generated;
        DcmDataset* ds = nullptr;
        if (sent < static_cast<long>(responses.size())) {
            ds = responses[static_cast<size_t>(sent)].get();
        } else {
            generated = generatedResponse(sent - static_cast<long>(responses.size()) + 1,
                                          o.distinctTexts);
            ds = generated.get();
        }
        T_DIMSE_C_FindRSP response{};
        response.DimseStatus = o.pendingStatus;
        cond = DIMSE_sendFindResponse(assoc, presId, &request, &response, ds,
                                      nullptr);
        if (cond.bad()) {
            say(std::string("sending a response failed: ") + cond.text());
            return Outcome::Failed;
        }
    }
    if (stopsHere(o, total, assoc, outcome)) return outcome;
    T_DIMSE_C_FindRSP response{};
    response.DimseStatus = o.finalStatus;
    const auto detail = statusDetail(o);
    cond = DIMSE_sendFindResponse(assoc, presId, &request, &response, nullptr,
                                  detail.get());
    say("C-FIND-RSP " + std::to_string(total) + " pending, final status " +
        hex4(o.finalStatus));
    return cond.good() ? Outcome::Served : Outcome::Failed;
}

// Accepts each proposed context with the first of its transfer syntaxes
// that this peer speaks, or refuses it when the script says so.
void negotiateContexts(const Options& o, T_ASC_Parameters* params) {
    const int count = ASC_countPresentationContexts(params);
    for (int i = 0; i < count; ++i) {
        T_ASC_PresentationContext pc;
        ASC_getPresentationContext(params, i, &pc);
        std::string line = "context " + std::to_string(pc.presentationContextID) +
                           " " + pc.abstractSyntax + ":";
        const char* chosen = nullptr;
        for (int t = 0; t < pc.transferSyntaxCount; ++t) {
            line += std::string(" ") + pc.proposedTransferSyntaxes[t];
            for (const char* known : kTransferSyntaxes)
                if (chosen == nullptr &&
                    std::strcmp(known, pc.proposedTransferSyntaxes[t]) == 0)
                    chosen = known;
        }
        if (o.refuseContext || chosen == nullptr) {
            ASC_refusePresentationContext(params, pc.presentationContextID,
                                          ASC_P_ABSTRACTSYNTAXNOTSUPPORTED);
            say(line + " -> refused");
        } else {
            ASC_acceptPresentationContext(params, pc.presentationContextID,
                                          chosen);
            say(line + " -> accepted " + chosen);
        }
    }
}

void serve(const Options& o,
           const std::vector<std::unique_ptr<DcmDataset>>& responses,
           zwltest::PeerListener& listener) {
    zwltest::PeerAssociation peerAssoc;
    OFCondition cond = listener.receive(peerAssoc);
    // A connection that closes without a request (a readiness probe) is
    // not worth a line.
    if (cond.bad()) return;
    T_ASC_Association* const assoc = peerAssoc.get();
    T_ASC_Parameters* params = assoc->params;
    DIC_AE calling, called;
    ASC_getAPTitles(params, calling, sizeof calling, called, sizeof called,
                    nullptr, 0);
    say(std::string("A-ASSOCIATE-RQ calling ") + calling + " called " + called);

    T_ASC_RejectParameters rejection = o.rejection;
    bool reject = o.reject;
    if (!reject && !o.calledAE.empty() && o.calledAE != called) {
        reject = true;
        rejection = {ASC_RESULT_REJECTEDPERMANENT, ASC_SOURCE_SERVICEUSER,
                     ASC_REASON_SU_CALLEDAETITLENOTRECOGNIZED};
    }
    if (reject) {
        ASC_rejectAssociation(assoc, &rejection);
        say("A-ASSOCIATE-RJ " + std::to_string(rejection.result) + " " +
            std::to_string(rejection.source) + " " +
            std::to_string(rejection.reason & 0xff));
        return;
    }
    negotiateContexts(o, params);
    cond = ASC_acknowledgeAssociation(assoc);
    if (cond.bad()) {
        say(std::string("A-ASSOCIATE-AC failed: ") + cond.text());
        return;
    }
    say("A-ASSOCIATE-AC");

    for (;;) {
        T_ASC_PresentationContextID presId = 0;
        T_DIMSE_Message message{};
        cond = DIMSE_receiveCommand(assoc, DIMSE_BLOCKING, 0, &presId,
                                    &message, nullptr);
        if (cond == DUL_PEERREQUESTEDRELEASE) {
            ASC_acknowledgeRelease(assoc);
            say("A-RELEASE");
            return;
        }
        if (cond == DUL_PEERABORTEDASSOCIATION) {
            say("A-ABORT from peer");
            return;
        }
        if (cond.bad()) {
            say(std::string("receive failed: ") + cond.text());
            return;
        }
        Outcome outcome = Outcome::Failed;
        switch (message.CommandField) {
        case DIMSE_C_ECHO_RQ:
            outcome = answerEcho(o, assoc, presId, message.msg.CEchoRQ);
            break;
        case DIMSE_C_FIND_RQ:
            outcome = answerFind(o, responses, assoc, presId,
                                 message.msg.CFindRQ);
            break;
        default:
            say("unexpected command " + hex4(message.CommandField));
            ASC_abortAssociation(assoc);
            return;
        }
        if (outcome == Outcome::Aborted || outcome == Outcome::Failed) return;
        // Served or stalled: wait for what the requestor does next.
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    PeerArgs args("zwl-wlpeer", argc, argv, "");
    g_args = &args;
    const Options o = parse(args);
    std::vector<std::unique_ptr<DcmDataset>> responses;
    for (const std::string& path : o.responseFiles)
        responses.push_back(loadResponse(path));

    // DCMTK would listen on every interface; the listener keeps the peer
    // on the loopback address.
    std::unique_ptr<zwltest::PeerListener> listening;
    try {
        listening = std::make_unique<zwltest::PeerListener>("127.0.0.1", o.port, o.tls);
    } catch (const std::exception& e) {
        usage(e.what());
    }
    zwltest::PeerListener& listener = *listening;
    say("zwl-wlpeer listening on 127.0.0.1:" + std::to_string(listener.port()));
    for (;;) serve(o, responses, listener);
}
