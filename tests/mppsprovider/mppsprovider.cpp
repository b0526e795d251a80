// SPDX-License-Identifier: Apache-2.0
// zwl-mppsprovider: a small Modality Performed Procedure Step provider for
// the tests and for trying the program out. It keeps its instances in
// memory, serves one association at a time until it is terminated, and
// writes every DIMSE message it receives to a log that tests read.
//
// Run it with --help for its options.
//
// The log holds one record per received message:
//   === N-CREATE-RQ
//   CommandField: 0x0140
//   ...                     (every command element, by its attribute name)
//   --- dataset             (only when a dataset came with the message)
//   (0040,0252) CS [IN PROGRESS] ...
//   === end
// Lines starting with "> " say what the provider did.
#include "peerargs.h"
#include "peerlistener.h"

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcelem.h"
#include "dcmtk/dcmdata/dcuid.h"
#include "dcmtk/dcmnet/assoc.h"
#include "dcmtk/dcmnet/dimse.h"
#include "dcmtk/dcmnet/diutil.h"
#include "dcmtk/oflog/oflog.h"
#include "dcmtk/ofstd/ofstd.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// The order is the provider's preference: negotiate() hands this list to DCMTK, which goes through
// it from the top, so implicit little endian wins when a proposed context offers several of these.
const char* kTransferSyntaxes[] = {
    UID_LittleEndianImplicitTransferSyntax,
    UID_LittleEndianExplicitTransferSyntax,
    UID_BigEndianExplicitTransferSyntax,
};
const char* kAbstractSyntaxes[] = {
    UID_ModalityPerformedProcedureStepSOPClass,
    UID_VerificationSOPClass,
};

const char* const kUsage =
    "usage: zwl-mppsprovider [options] PORT\n"
    "  --host HOST            listen on this IPv4 address (default 127.0.0.1)\n"
    "  --aetitle TITLE        own AE title; other called titles are rejected\n"
    "                         (default ZWLMPPS)\n"
    "  --log FILE             write the message log to FILE (default: stdout)\n"
    "  --verbose              also show DCMTK's network log and every response\n"
    "  --no-uid               give no UID to an N-CREATE that comes without one\n"
    "  --own-uid              give every N-CREATE a UID of its own, also one\n"
    "                         that came with a UID\n"
    "Misbehaviour, for the N-CREATE, N-SET and N-GET requests (see --only):\n"
    "  --status S             answer with status S instead of judging the request\n"
    "  --error-comment TEXT   Error Comment (0000,0902) sent with --status\n"
    "  --event                send an N-EVENT-REPORT-RQ (no dataset) first\n"
    "  --event-dataset        send an N-EVENT-REPORT-RQ with a dataset first\n"
    "  --wrong-response       answer with another response command\n"
    "                         (N-SET-RSP to an N-CREATE, N-CREATE-RSP otherwise)\n"
    "  --wrong-message-id     answer to a Message ID one above the request's\n"
    "  --silent               log the request and never answer it\n"
    "  --delay MS             carry the request out, then wait MS milliseconds\n"
    "                         before the answer\n"
    "  --abort                log the request and abort the association\n"
    "  --abort-release        abort the association when asked to release it\n"
    "  --only create|set|get  misbehave on this request kind only\n"
    "  --help                 this text\n"
    "Statuses are decimal or 0x-prefixed hexadecimal.\n"
    "TLS:\n";

std::string usageText() { return std::string(kUsage) + zwltest::kPeerTlsUsage; }

// The defaults describe a well-behaved provider on the loopback address. port starts at -1 so that
// parse() can tell a port that was not given, and forceStatus is kept apart from status because 0
// (success) is itself a status that --status can force.
struct Options {
    std::string host = "127.0.0.1";
    int port = -1;
    std::string aeTitle = "ZWLMPPS";
    std::string logFile;
    bool verbose = false;
    bool assignUid = true;
    bool ownUid = false;
    bool forceStatus = false;
    Uint16 status = STATUS_Success;
    std::string errorComment;
    bool event = false;
    bool eventDataset = false;
    bool wrongResponse = false;
    bool wrongMessageId = false;
    bool silent = false;
    int delayMs = 0;
    bool abort = false;
    bool abortRelease = false;
    T_DIMSE_Command only = DIMSE_NOTHING;  // nothing: every N-request
    zwltest::PeerTls tls;
};

// usage() dereferences this, so main() has to set it before it calls parse() or opens the log.
PeerArgs* g_args = nullptr;

// Callers rely on this not returning: parse() has no fallback after a bad option, and main() would
// go on with an unopened log.
[[noreturn]] void usage(const std::string& problem) { g_args->fail(problem); }

// Walks the arguments once. The first one without a leading dash becomes the port; a second bare
// one finds o.port already set, falls through to the TLS options and ends as an unknown option if
// they do not take it. The order of the branches therefore matters: the TLS options are asked
// last.
Options parse(PeerArgs& args) {
    Options o;
    while (args.next()) {
        const std::string& arg = args.arg();
        if (arg == "--help" || arg == "-h") {
            std::cout << usageText();
            std::exit(0);
        } else if (arg == "--host") o.host = args.value();
        else if (arg == "--aetitle") o.aeTitle = args.value();
        else if (arg == "--log") o.logFile = args.value();
        else if (arg == "--verbose" || arg == "-v") o.verbose = true;
        else if (arg == "--no-uid") o.assignUid = false;
        else if (arg == "--own-uid") o.ownUid = true;
        else if (arg == "--status") {
            // Set as a flag of its own, so that "--status 0" still switches off the judging in
            // create(), set() and get() and does not look like the default.
            o.forceStatus = true;
            o.status = static_cast<Uint16>(args.number());
        } else if (arg == "--error-comment") o.errorComment = args.value();
        else if (arg == "--event") o.event = true;
        else if (arg == "--event-dataset") o.event = o.eventDataset = true;
        else if (arg == "--wrong-response") o.wrongResponse = true;
        else if (arg == "--wrong-message-id") o.wrongMessageId = true;
        else if (arg == "--silent") o.silent = true;
        else if (arg == "--delay") o.delayMs = static_cast<int>(args.number());
        else if (arg == "--abort") o.abort = true;
        else if (arg == "--abort-release") o.abortRelease = true;
        else if (arg == "--only") {
            // The kind is stored as the request's command field, which misbehaves() compares
            // directly with the command that arrived.
            const std::string kind = args.value();
            if (kind == "create") o.only = DIMSE_N_CREATE_RQ;
            else if (kind == "set") o.only = DIMSE_N_SET_RQ;
            else if (kind == "get") o.only = DIMSE_N_GET_RQ;
            else usage("--only takes create, set or get");
        } else if (!arg.empty() && arg[0] != '-' && o.port < 0)
            o.port = static_cast<int>(args.number(arg.c_str()));
        else if (!o.tls.takeOption(args)) usage("unknown option " + arg);
    }
    if (o.port < 0) usage("the port is missing");
    return o;
}

// Points to a stream owned elsewhere: std::cout until main() redirects it to its local ofstream,
// which lives until the program ends.
std::ostream* g_log = &std::cout;
bool g_verbose = false;

// std::endl flushes each line, so a test polling the log file sees the note as soon as the action
// it tells of has happened.
void note(const std::string& line) { *g_log << "> " << line << std::endl; }

// The mask keeps the number to four digits, so the text needs at most 7 of the 8 bytes, terminator
// included. Example: status 289 becomes "0x0121".
std::string hex4(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%04x", value & 0xffff);
    return text;
}

// These names head the log records and appear in the "sending" notes, and tests compare them
// literally, so changing a spelling changes the log format. A command outside the list is logged
// as UNKNOWN and does not stop the logging.
const char* commandName(unsigned commandField) {
    switch (commandField) {
    case DIMSE_C_ECHO_RQ: return "C-ECHO-RQ";
    case DIMSE_C_ECHO_RSP: return "C-ECHO-RSP";
    case DIMSE_N_EVENT_REPORT_RQ: return "N-EVENT-REPORT-RQ";
    case DIMSE_N_EVENT_REPORT_RSP: return "N-EVENT-REPORT-RSP";
    case DIMSE_N_GET_RQ: return "N-GET-RQ";
    case DIMSE_N_GET_RSP: return "N-GET-RSP";
    case DIMSE_N_SET_RQ: return "N-SET-RQ";
    case DIMSE_N_SET_RSP: return "N-SET-RSP";
    case DIMSE_N_ACTION_RQ: return "N-ACTION-RQ";
    case DIMSE_N_ACTION_RSP: return "N-ACTION-RSP";
    case DIMSE_N_CREATE_RQ: return "N-CREATE-RQ";
    case DIMSE_N_CREATE_RSP: return "N-CREATE-RSP";
    case DIMSE_N_DELETE_RQ: return "N-DELETE-RQ";
    case DIMSE_N_DELETE_RSP: return "N-DELETE-RSP";
    default: return "UNKNOWN";
    }
}

// One command element as a log line: US fields that are codes in hex, the
// rest as DCMTK renders them.
std::string commandLine(DcmElement& element) {
    const DcmTagKey key = element.getTag().getXTag();
    OFString value;
    // These three are plain numbers to DCMTK and would be rendered in decimal; hex4() gives them
    // the form the tests look for, such as "CommandDataSetType: 0x0101" for a message without a
    // dataset.
    if (key == DCM_CommandField || key == DCM_CommandDataSetType ||
        key == DCM_Status) {
        Uint16 code = 0;
        element.getUint16(code);
        value = hex4(code).c_str();
    } else {
        element.getOFStringArray(value);
    }
    // getTagName() is not const, since DCMTK looks the name up on demand, hence the copy of the
    // tag.
    return std::string(DcmTag(element.getTag()).getTagName()) + ": " + value.c_str();
}

void logMessage(DcmDataset& commandSet, DcmDataset* dataset) {
    Uint16 commandField = 0;
    commandSet.findAndGetUint16(DCM_CommandField, commandField);
    // The record is put together in memory and written in one go with a flush, so the log gets it
    // as one block and not line by line.
    std::ostringstream record;
    record << "=== " << commandName(commandField) << "\n";
    for (unsigned long i = 0; i < commandSet.card(); ++i) {
        DcmElement* element = commandSet.getElement(i);
        // The group length tells only how many bytes the command takes, which varies with the
        // lengths of the UIDs and says nothing about the request.
        if (element->getTag().getXTag() == DCM_CommandGroupLength) continue;
        record << commandLine(*element) << "\n";
    }
    if (dataset != nullptr) {
        record << "--- dataset\n";
        dataset->print(record);
    }
    record << "=== end\n";
    *g_log << record.str() << std::flush;
}

// What the provider knows about one step. Each attribute is kept as it
// came, with the Specific Character Set of the message that brought it: an
// N-SET that declares another character set than the N-CREATE must not
// relabel the texts the N-CREATE sent.
class Instance {
public:
    // Takes over the attributes of a received dataset (all but its
    // Specific Character Set, which is remembered per attribute).
    void update(DcmDataset* received) {
        // An N-CREATE accepted through --status may come without a dataset; the instance then
        // exists with no attributes.
        if (received == nullptr) return;
        OFString characterSet;
        // Looked up before the loop because it applies to all attributes of this message, wherever
        // it stands among them. It stays empty when the message declares none, and that is
        // remembered too.
        received->findAndGetOFStringArray(DCM_SpecificCharacterSet, characterSet);
        for (unsigned long i = 0; i < received->card(); ++i) {
            DcmElement* element = received->getElement(i);
            const DcmTagKey key = element->getTag().getXTag();
            // Storing it as an attribute would let a later message replace it for all the earlier
            // texts as well. It goes into m_characterSets instead, and select() declares a fitting
            // one in the reply.
            if (key == DCM_SpecificCharacterSet) continue;
            // The received dataset stays with the caller, so a copy is inserted. OFTrue replaces
            // an element with the same tag, and the entry in m_characterSets is overwritten along
            // with it; the two must change together.
            m_attributes.insert(OFstatic_cast(DcmElement*, element->clone()), OFTrue);
            m_characterSets[key] = characterSet.c_str();
        }
    }

    // Empty when the step has no status, which set() treats like a finished step: anything but IN
    // PROGRESS refuses the update.
    OFString stepStatus() {
        OFString status;
        m_attributes.findAndGetOFString(DCM_PerformedProcedureStepStatus, status);
        return status;
    }

    // The attributes asked for (all when keys is empty) as one dataset:
    // in their own character set when they share one, otherwise all
    // converted to UTF-8.
    std::unique_ptr<DcmDataset> select(const std::vector<DcmTagKey>& keys) {
        // Works in two passes: the wanted attributes are first sorted into one dataset per
        // character set, then the groups are merged. Example: a patient name sent as ISO_IR 100
        // and an operator name sent as ISO_IR 192 make two groups, so both are converted and the
        // result declares ISO_IR 192. The name alone makes one group and keeps its original bytes.
        std::map<std::string, std::unique_ptr<DcmDataset>> bySet;
        for (unsigned long i = 0; i < m_attributes.card(); ++i) {
            DcmElement* element = m_attributes.getElement(i);
            const DcmTagKey key = element->getTag().getXTag();
            // A key that the instance does not hold is passed over silently; the reply just lacks
            // that attribute. Only top-level attributes are compared.
            if (!keys.empty() && std::find(keys.begin(), keys.end(), key) == keys.end())
                continue;
            // update() writes an entry for each attribute it stores, so the lookup finds one here.
            // The empty string is a group of its own, for attributes that came without a declared
            // character set.
            std::unique_ptr<DcmDataset>& group = bySet[m_characterSets[key]];
            if (!group) group.reset(new DcmDataset());
            group->insert(OFstatic_cast(DcmElement*, element->clone()), OFTrue);
        }
        auto result = std::make_unique<DcmDataset>();
        const bool mixed = bySet.size() > 1;
        for (auto& [characterSet, group] : bySet) {
            // A group without a declared character set is in the default repertoire, which is
            // ASCII and reads the same as UTF-8, so it needs no conversion.
            if (mixed && !characterSet.empty()) {
                // convertToUTF8() reads the source character set from the dataset itself, so the
                // group has to declare it first.
                group->putAndInsertString(DCM_SpecificCharacterSet, characterSet.c_str());
                if (group->convertToUTF8().bad())
                    note("cannot convert from " + characterSet + " to UTF-8");
                // Taken out again so that the merge below does not carry a declaration over from a
                // group; the result gets a single one at the end. remove() hands the element to
                // the caller, hence the delete.
                delete group->remove(DCM_SpecificCharacterSet);
            }
            // Moves the elements without copying: remove() releases the first one from the group
            // and insert() gives it to the result. The UL suffix selects the overload that takes
            // an index; a plain 0 could also mean a null pointer.
            while (group->card() > 0)
                result->insert(OFstatic_cast(DcmElement*, group->remove(0UL)), OFTrue);
        }
        // Three cases: several groups were converted to UTF-8, one group keeps the character set
        // it came with, and no group at all leaves nothing to declare. An empty name adds no
        // Specific Character Set to the result.
        const std::string declared = mixed ? "ISO_IR 192" : bySet.empty() ? "" : bySet.begin()->first;
        if (!declared.empty()) result->putAndInsertString(DCM_SpecificCharacterSet, declared.c_str());
        return result;
    }

private:
    // Holds no Specific Character Set, since update() leaves it out; each tag in here has its
    // character set in the map below.
    DcmDataset m_attributes;
    std::map<DcmTagKey, std::string> m_characterSets;
};

using Instances = std::map<std::string, Instance>;

// A response before it becomes a DIMSE message.
struct Reply {
    T_DIMSE_Command command = DIMSE_NOTHING;
    DIC_US respondedTo = 0;
    Uint16 status = STATUS_Success;
    std::string sopClass;
    std::string sopInstance;
    std::string errorComment;
    // Its presence decides the data set type that is announced, and answer() sends this same
    // pointer, so the announcement and what follows on the wire agree.
    std::unique_ptr<DcmDataset> dataset;
};

// A template because DCMTK's N response structures share these member names but have no common
// base type.
template <class Response>
void fillNResponse(Response& rsp, const Reply& reply) {
    rsp.MessageIDBeingRespondedTo = reply.respondedTo;
    rsp.DimseStatus = reply.status;
    rsp.DataSetType = reply.dataset ? DIMSE_DATASET_PRESENT : DIMSE_DATASET_NULL;
    // The target arrays have a fixed size; strlcpy cuts a longer text and still terminates it.
    OFStandard::strlcpy(rsp.AffectedSOPClassUID, reply.sopClass.c_str(),
                        sizeof rsp.AffectedSOPClassUID);
    OFStandard::strlcpy(rsp.AffectedSOPInstanceUID, reply.sopInstance.c_str(),
                        sizeof rsp.AffectedSOPInstanceUID);
    // Class and instance carry the same option bits in every N response.
    rsp.opts = (reply.sopClass.empty() ? 0u : 0x0001u) |
               (reply.sopInstance.empty() ? 0u : 0x0002u);
}

// The command in the reply selects the member of DCMTK's message union, so a reply whose command
// was swapped by --wrong-response is written into the structure that belongs to the new command.
// The default branch serves N-DELETE-RSP.
T_DIMSE_Message toMessage(const Reply& reply) {
    T_DIMSE_Message m{};
    m.CommandField = reply.command;
    switch (reply.command) {
    case DIMSE_C_ECHO_RSP: {
        T_DIMSE_C_EchoRSP& rsp = m.msg.CEchoRSP;
        rsp.MessageIDBeingRespondedTo = reply.respondedTo;
        rsp.DimseStatus = reply.status;
        rsp.DataSetType = DIMSE_DATASET_NULL;
        OFStandard::strlcpy(rsp.AffectedSOPClassUID, reply.sopClass.c_str(),
                            sizeof rsp.AffectedSOPClassUID);
        rsp.opts = O_ECHO_AFFECTEDSOPCLASSUID;
        break;
    }
    case DIMSE_N_GET_RSP: fillNResponse(m.msg.NGetRSP, reply); break;
    case DIMSE_N_SET_RSP: fillNResponse(m.msg.NSetRSP, reply); break;
    case DIMSE_N_ACTION_RSP: fillNResponse(m.msg.NActionRSP, reply); break;
    case DIMSE_N_CREATE_RSP: fillNResponse(m.msg.NCreateRSP, reply); break;
    default: fillNResponse(m.msg.NDeleteRSP, reply); break;
    }
    return m;
}

// One Provider serves all associations in turn. The instances and the event counter outlive an
// association, so a step created on one can be updated or read on the next; m_assoc is replaced by
// each call of serve().
class Provider {
public:
    explicit Provider(const Options& o) : m_o(o) {}
    void serve(zwltest::PeerAssociation& assoc);

private:
    bool negotiate(T_ASC_Association* assoc);
    bool receive(T_ASC_PresentationContextID& presId, T_DIMSE_Message& message,
                 std::unique_ptr<DcmDataset>& dataset);
    // Decides whether the misbehaviour options apply to a request. C-ECHO is exempt; without
    // --only all other requests qualify, N-ACTION and N-DELETE included. With "--only set" an
    // N-CREATE is judged and answered normally while an N-SET gets the misbehaviour.
    bool misbehaves(T_DIMSE_Command request) const {
        return request != DIMSE_C_ECHO_RQ &&
               (m_o.only == DIMSE_NOTHING || m_o.only == request);
    }
    bool answer(T_DIMSE_Command request, T_ASC_PresentationContextID presId,
                Reply& reply);
    bool sendEvent(T_ASC_PresentationContextID presId, const Reply& reply);
    void create(const T_DIMSE_N_CreateRQ& rq, DcmDataset* dataset, Reply& reply);
    void set(const T_DIMSE_N_SetRQ& rq, DcmDataset* dataset, Reply& reply);
    void get(const T_DIMSE_N_GetRQ& rq, Reply& reply);
    bool judge(T_DIMSE_Command request, Reply& reply) const;

    // A reference, so the options must outlive the provider; main() keeps both until the end.
    const Options& m_o;
    T_ASC_Association* m_assoc = nullptr;
    Instances m_instances;
    // Starts at 1001 and rises with each event, also across associations. Tests expect 1001 for
    // the first one, which keeps it apart from the low Message IDs of their own requests.
    DIC_US m_nextEventId = 1001;
};

bool Provider::negotiate(T_ASC_Association* assoc) {
    T_ASC_Parameters* params = assoc->params;
    DIC_AE calling, called;
    ASC_getAPTitles(params, calling, sizeof calling, called, sizeof called,
                    nullptr, 0);
    note(std::string("association from ") + calling + " to " + called);
    // The comparison is exact, upper and lower case included. The rejection has to come instead of
    // the acknowledgement, since the peer gets one or the other.
    if (m_o.aeTitle != called) {
        T_ASC_RejectParameters rejection = {
            ASC_RESULT_REJECTEDPERMANENT, ASC_SOURCE_SERVICEUSER,
            ASC_REASON_SU_CALLEDAETITLENOTRECOGNIZED};
        ASC_rejectAssociation(assoc, &rejection);
        note("rejected: called AE title not recognised");
        return false;
    }
    // This only records the choice for each proposed context; the acknowledgement below sends the
    // results to the peer, so it must come second. Contexts for other abstract syntaxes are not
    // accepted.
    ASC_acceptContextsWithPreferredTransferSyntaxes(
        params, kAbstractSyntaxes, DIM_OF(kAbstractSyntaxes), kTransferSyntaxes,
        DIM_OF(kTransferSyntaxes));
    const OFCondition cond = ASC_acknowledgeAssociation(assoc);
    if (cond.bad()) {
        note(std::string("acknowledging failed: ") + cond.text());
        return false;
    }
    return true;
}

// Reads the next command with its dataset and logs both; false when the
// association has ended (released, aborted or broken).
bool Provider::receive(T_ASC_PresentationContextID& presId,
                       T_DIMSE_Message& message,
                       std::unique_ptr<DcmDataset>& dataset) {
    DcmDataset* commandSet = nullptr;
    OFCondition cond = DIMSE_receiveCommand(m_assoc, DIMSE_BLOCKING, 0, &presId,
                                            &message, nullptr, &commandSet);
    // Takes ownership at once, before the checks, so that the command set is freed on each way out
    // of this method.
    std::unique_ptr<DcmDataset> command(commandSet);
    if (cond == DUL_PEERREQUESTEDRELEASE) {
        // This option does not go through misbehaves(): a release is not a request of the kinds
        // that --only selects.
        if (m_o.abortRelease) {
            ASC_abortAssociation(m_assoc);
            note("release answered with an abort");
            return false;
        }
        ASC_acknowledgeRelease(m_assoc);
        note("association released");
        return false;
    }
    // The association is already gone, so there is nothing to acknowledge or abort, unlike in the
    // branch below.
    if (cond == DUL_PEERABORTEDASSOCIATION) {
        note("association aborted by the peer");
        return false;
    }
    if (cond.bad()) {
        note(std::string("receiving failed: ") + cond.text());
        ASC_abortAssociation(m_assoc);
        return false;
    }
    // The default holds if the element is missing. Any value other than 0x0101 announces a
    // dataset, and that dataset must be read now, or its data would be waiting when the next
    // command is expected.
    Uint16 dataSetType = DIMSE_DATASET_NULL;
    command->findAndGetUint16(DCM_CommandDataSetType, dataSetType);
    dataset.reset();
    if (dataSetType != DIMSE_DATASET_NULL) {
        DcmDataset* received = nullptr;
        cond = DIMSE_receiveDataSetInMemory(m_assoc, DIMSE_BLOCKING, 0, &presId,
                                            &received, nullptr, nullptr);
        // Stored before the check, so that whatever was received is freed on failure too.
        dataset.reset(received);
        if (cond.bad()) {
            note(std::string("receiving the dataset failed: ") + cond.text());
            ASC_abortAssociation(m_assoc);
            return false;
        }
    }
    // Logged before the request is acted on, so a request shows up in the log even when --silent
    // or --abort leaves it without an answer.
    logMessage(*command, dataset.get());
    return true;
}

// Runs one association to its end. Each round reads a request, lets the matching method carry it
// out and describe the result in a Reply, and passes that to answer(). A false from receive() or
// answer() means that the association is over, and the loop ends with it.
void Provider::serve(zwltest::PeerAssociation& assoc) {
    m_assoc = assoc.get();
    if (!negotiate(m_assoc)) return;
    for (;;) {
        T_ASC_PresentationContextID presId = 0;
        T_DIMSE_Message message{};
        std::unique_ptr<DcmDataset> dataset;
        if (!receive(presId, message, dataset)) return;

        Reply reply;
        switch (message.CommandField) {
        case DIMSE_C_ECHO_RQ:
            reply.command = DIMSE_C_ECHO_RSP;
            reply.respondedTo = message.msg.CEchoRQ.MessageID;
            reply.sopClass = message.msg.CEchoRQ.AffectedSOPClassUID;
            break;
        case DIMSE_N_CREATE_RQ:
            create(message.msg.NCreateRQ, dataset.get(), reply);
            break;
        case DIMSE_N_SET_RQ:
            set(message.msg.NSetRQ, dataset.get(), reply);
            break;
        case DIMSE_N_GET_RQ:
            get(message.msg.NGetRQ, reply);
            // DCMTK hands the received list over with malloc'ed memory.
            free(message.msg.NGetRQ.AttributeIdentifierList);
            break;
        // N-ACTION and N-DELETE are refused without looking at an instance. The reply names
        // neither class nor instance, so fillNResponse() leaves both option bits off.
        case DIMSE_N_ACTION_RQ:
            reply.command = DIMSE_N_ACTION_RSP;
            reply.respondedTo = message.msg.NActionRQ.MessageID;
            reply.status = STATUS_N_NoSuchAction;
            break;
        case DIMSE_N_DELETE_RQ:
            reply.command = DIMSE_N_DELETE_RSP;
            reply.respondedTo = message.msg.NDeleteRQ.MessageID;
            reply.status = STATUS_N_UnrecognizedOperation;
            break;
        // A response that arrives here answers nothing, since sendEvent() reads the reply to an
        // event itself. With no sensible reply to give, the association is ended.
        default:
            note("not a request; aborting the association");
            ASC_abortAssociation(m_assoc);
            return;
        }
        if (!answer(message.CommandField, presId, reply)) return;
    }
}

// With --status the provider does not judge the request; the operation
// takes effect unless the status says it failed.
bool Provider::judge(T_DIMSE_Command request, Reply& reply) const {
    if (!m_o.forceStatus || !misbehaves(request)) return false;
    reply.status = m_o.status;
    reply.errorComment = m_o.errorComment;
    return true;
}

// Checks in a fixed order: a UID already in use, a missing step status, then a step status other
// than IN PROGRESS. The first one that applies decides the reply, so a duplicate without a status
// is reported as a duplicate. An N-CREATE without a dataset counts as missing the status and gets
// 0x0121.
void Provider::create(const T_DIMSE_N_CreateRQ& rq, DcmDataset* dataset,
                      Reply& reply) {
    reply.command = DIMSE_N_CREATE_RSP;
    reply.respondedTo = rq.MessageID;
    reply.sopClass = rq.AffectedSOPClassUID;
    // The option bit tells whether the request carried a UID at all; without it the array is not
    // consulted.
    std::string uid = (rq.opts & O_NCREATE_AFFECTEDSOPINSTANCEUID)
                          ? rq.AffectedSOPInstanceUID
                          : "";
    if (!judge(DIMSE_N_CREATE_RQ, reply)) {
        OFString stepStatus;
        if (dataset != nullptr)
            dataset->findAndGetOFString(DCM_PerformedProcedureStepStatus,
                                        stepStatus);
        if (!uid.empty() && m_instances.count(uid) != 0) {
            reply.status = STATUS_N_DuplicateSOPInstance;
            reply.errorComment = "SOP Instance already exists";
        } else if (stepStatus.empty()) {
            reply.status = STATUS_N_MissingAttributeValue;
            reply.errorComment = "Performed Procedure Step Status is missing";
        } else if (stepStatus != "IN PROGRESS") {
            reply.status = STATUS_N_InvalidAttributeValue;
            reply.errorComment = "Performed Procedure Step Status must be IN PROGRESS";
        }
    }
    reply.sopInstance = uid;  // a refusal still names what was asked for
    // Warnings are not failures, so a forced warning status still creates the step.
    if (DICOM_FAILURE_STATUS(reply.status)) return;
    // A UID is made up when the request had none, unless --no-uid is given, or in any case with
    // --own-uid, which therefore wins over --no-uid. The duplicate check above has already been
    // made with the UID the requester sent.
    if ((uid.empty() && m_o.assignUid) || m_o.ownUid) {
        char generated[100];
        dcmGenerateUniqueIdentifier(generated, ZWL_PROVIDER_UID_ROOT);
        uid = generated;
    }
    reply.sopInstance = uid;
    // With --no-uid the reply reports success but names no instance, and nothing is stored.
    if (uid.empty()) return;  // nobody could address it anyway
    // Creates the entry if the UID is new. With a forced status the duplicate check was skipped,
    // so the dataset may be merged into an existing step here.
    m_instances[uid].update(dataset);
    note("created " + uid);
}

void Provider::set(const T_DIMSE_N_SetRQ& rq, DcmDataset* dataset,
                   Reply& reply) {
    reply.command = DIMSE_N_SET_RSP;
    reply.respondedTo = rq.MessageID;
    reply.sopClass = rq.RequestedSOPClassUID;
    reply.sopInstance = rq.RequestedSOPInstanceUID;
    const auto found = m_instances.find(reply.sopInstance);
    if (!judge(DIMSE_N_SET_RQ, reply)) {
        // Must be read before the update below: the status that counts is the one stored so far.
        // An N-SET that brings COMPLETED is accepted while the step is IN PROGRESS, and the next
        // N-SET is refused.
        const OFString stepStatus =
            found != m_instances.end() ? found->second.stepStatus() : OFString();
        if (found == m_instances.end()) {
            reply.status = STATUS_N_NoSuchSOPInstance;
        } else if (stepStatus != "IN PROGRESS") {
            reply.status = STATUS_N_ProcessingFailure;
            reply.errorComment =
                "Performed Procedure Step Object may no longer be updated";
        }
    }
    // A forced success for an unknown UID gets this far as well; it is answered as told but has no
    // instance to change, and found must not be dereferenced then.
    if (DICOM_FAILURE_STATUS(reply.status) || found == m_instances.end() ||
        dataset == nullptr)
        return;
    found->second.update(dataset);
    note("updated " + reply.sopInstance);
}

void Provider::get(const T_DIMSE_N_GetRQ& rq, Reply& reply) {
    reply.command = DIMSE_N_GET_RSP;
    reply.respondedTo = rq.MessageID;
    reply.sopClass = rq.RequestedSOPClassUID;
    reply.sopInstance = rq.RequestedSOPInstanceUID;
    const auto found = m_instances.find(reply.sopInstance);
    // judge() is called first so that a forced status stands even for an unknown instance.
    if (!judge(DIMSE_N_GET_RQ, reply) && found == m_instances.end())
        reply.status = STATUS_N_NoSuchSOPInstance;
    if (DICOM_FAILURE_STATUS(reply.status) || found == m_instances.end())
        return;
    std::vector<DcmTagKey> keys;
    // The list holds two words per tag, group then element, and ListCount counts words: 0x0008,
    // 0x0060 gives a count of 2 and one key. Testing i + 1 keeps an odd last word from being read
    // as half a tag. An empty list leaves keys empty, and select() then returns everything.
    for (int i = 0; i + 1 < rq.ListCount; i += 2)
        keys.emplace_back(rq.AttributeIdentifierList[i], rq.AttributeIdentifierList[i + 1]);
    std::unique_ptr<DcmDataset> result = found->second.select(keys);
    // When none of the attributes asked for is known, the reply succeeds without a dataset and
    // does not announce an empty one.
    if (result->card() > 0) reply.dataset = std::move(result);
}

// Sends the event between the request and its response, then waits for one message from the peer.
// False means the exchange cannot go on, and answer() passes that up to serve(). presId is a copy,
// so receive() may overwrite it without changing the context used for the response.
bool Provider::sendEvent(T_ASC_PresentationContextID presId,
                         const Reply& reply) {
    T_DIMSE_Message event{};
    event.CommandField = DIMSE_N_EVENT_REPORT_RQ;
    T_DIMSE_N_EventReportRQ& rq = event.msg.NEventReportRQ;
    rq.MessageID = m_nextEventId++;
    rq.EventTypeID = 1;
    OFStandard::strlcpy(rq.AffectedSOPClassUID,
                        UID_ModalityPerformedProcedureStepSOPClass,
                        sizeof rq.AffectedSOPClassUID);
    // The event needs an instance UID even if the reply has none, as after an N-CREATE under
    // --no-uid; a fixed one is put in then.
    OFStandard::strlcpy(rq.AffectedSOPInstanceUID,
                        reply.sopInstance.empty() ? "1.2.3.4"
                                                  : reply.sopInstance.c_str(),
                        sizeof rq.AffectedSOPInstanceUID);
    DcmDataset information;
    if (m_o.eventDataset)
        information.putAndInsertString(DCM_PerformedProcedureStepStatus,
                                       "IN PROGRESS");
    rq.DataSetType =
        m_o.eventDataset ? DIMSE_DATASET_PRESENT : DIMSE_DATASET_NULL;
    note("sending N-EVENT-REPORT-RQ, Message ID " + std::to_string(rq.MessageID));
    OFCondition cond = DIMSE_sendMessageUsingMemoryData(
        m_assoc, presId, &event, nullptr,
        m_o.eventDataset ? &information : nullptr, nullptr, nullptr);
    if (cond.bad()) {
        note(std::string("sending failed: ") + cond.text());
        return false;
    }
    // The requestor's N-EVENT-REPORT-RSP lands in the log like any message.
    T_DIMSE_Message eventReply{};
    std::unique_ptr<DcmDataset> dataset;
    // The reply is logged by receive() and not examined further; its content is for the test to
    // check.
    return receive(presId, eventReply, dataset);
}

// Called after the request was carried out, so a step exists in memory even if --silent, --abort
// or --delay affects its answer. True means that the association goes on, which includes staying
// silent: the provider then waits for the next message.
bool Provider::answer(T_DIMSE_Command request,
                      T_ASC_PresentationContextID presId, Reply& reply) {
    if (misbehaves(request)) {
        if (m_o.silent) {
            note("staying silent");
            return true;
        }
        if (m_o.abort) {
            note("aborting the association");
            ASC_abortAssociation(m_assoc);
            return false;
        }
        if (m_o.delayMs > 0) {
            note("waiting " + std::to_string(m_o.delayMs) + " ms before the answer");
            std::this_thread::sleep_for(std::chrono::milliseconds(m_o.delayMs));
        }
        // The event goes out before the reply is falsified, so it still names the instance from
        // the genuine reply.
        if (m_o.event && !sendEvent(presId, reply)) return false;
        if (m_o.wrongResponse)
            reply.command = reply.command == DIMSE_N_CREATE_RSP
                                ? DIMSE_N_SET_RSP
                                : DIMSE_N_CREATE_RSP;
        // Example: a request with Message ID 3 is answered as if it had been 4.
        if (m_o.wrongMessageId) ++reply.respondedTo;
    }
    // The Error Comment has no field in DCMTK's response structures; it travels as status detail,
    // which DCMTK adds to the command set. It is sent for the provider's own refusals as well as
    // for --error-comment.
    std::unique_ptr<DcmDataset> detail;
    if (!reply.errorComment.empty()) {
        detail.reset(new DcmDataset());
        detail->putAndInsertString(DCM_ErrorComment, reply.errorComment.c_str());
    }
    // Built after all the changes above, as it copies the command, Message ID and status out of
    // the reply.
    T_DIMSE_Message message = toMessage(reply);
    if (g_verbose) {
        OFString text;
        DIMSE_dumpMessage(text, message, DIMSE_OUTGOING, reply.dataset.get());
        *g_log << text << std::endl;
    }
    note(std::string("sending ") + commandName(reply.command) + ", status " +
         hex4(reply.status) +
         (reply.errorComment.empty() ? "" : ", " + reply.errorComment));
    const OFCondition cond = DIMSE_sendMessageUsingMemoryData(
        m_assoc, presId, &message, detail.get(), reply.dataset.get(), nullptr,
        nullptr);
    if (cond.bad()) {
        note(std::string("sending failed: ") + cond.text());
        ASC_abortAssociation(m_assoc);
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // Writing to a connection that the peer has closed would otherwise kill the process; ignored,
    // it comes back as an error from the send call and the provider carries on.
    std::signal(SIGPIPE, SIG_IGN);
    // A named string, so that the pointer given to args stays valid for as long as args is used; a
    // temporary would be gone after that statement.
    const std::string usageLines = usageText();
    PeerArgs args("zwl-mppsprovider", argc, argv, usageLines.c_str());
    g_args = &args;
    const Options o = parse(args);
    // Declared at this level because g_log points to it for the rest of the run.
    std::ofstream logFile;
    if (!o.logFile.empty()) {
        logFile.open(o.logFile, std::ios::out | std::ios::trunc);
        if (!logFile) usage("cannot write " + o.logFile);
        g_log = &logFile;
    }
    g_verbose = o.verbose;
    OFLog::configure(o.verbose ? OFLogger::INFO_LOG_LEVEL
                               : OFLogger::WARN_LOG_LEVEL);

    try {
        zwltest::PeerListener listener(o.host, o.port, o.tls);
        // The port comes from the listener, and std::endl flushes the line, so whoever started the
        // program can read it to learn that connections are now accepted.
        std::cout << "zwl-mppsprovider listening on " << o.host << ":"
                  << listener.port() << " as " << o.aeTitle << std::endl;
        // Created outside the loop so that the instances last from one association to the next.
        Provider provider(o);
        for (;;) {
            zwltest::PeerAssociation assoc;
            const OFCondition cond = listener.receive(assoc);
            // A connection that does not become an association must not stop the provider; it is
            // mentioned with --verbose and the next one is awaited.
            if (cond.bad()) {
                if (o.verbose) note(std::string("no association: ") + cond.text());
                continue;
            }
            provider.serve(assoc);
        }
    } catch (const std::exception& e) {
        usage(e.what());
    }
}
