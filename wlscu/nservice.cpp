// SPDX-License-Identifier: Apache-2.0
// DIMSE-N requests on the client's association: one request out, its
// response back, with the N-EVENT-REPORTs a peer may slip in between.
#include "exchange.h"
#include "dimsestatus.h"
#include "nrequest.h"
#include "peertext.h"
#include "wlscu.h"

#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcelem.h"
#include "dcmtk/dcmnet/cond.h"
#include "dcmtk/dcmnet/diutil.h"
#include "dcmtk/oflog/oflog.h"
#include "dcmtk/ofstd/ofstd.h"

#include <cstdio>
#include <memory>

namespace {

// The N-service messages go to the logger that DCMTK's presentation state
// module dumps them to, reached by its name: linking that module for one
// logger would load it and the nine libraries it needs into every process.
const OFLogger& dumpLogger() {
    static const OFLogger logger = OFLog::getLogger("dcmtk.dcmpstat.dump");
    return logger;
}

// Stores the data set type in a request and reads its Message ID.
template <class Request>
DIC_US prepare(Request& request, T_DIMSE_DataSetType dataSetType) {
    request.DataSetType = dataSetType;
    return request.MessageID;
}

// Fills in the data set type of a DIMSE-N request and says which response
// it waits for; false for anything that is not a DIMSE-N request.
bool prepareRequest(T_DIMSE_Message& request, T_DIMSE_DataSetType dataSetType,
                    DIC_US& messageId, T_DIMSE_Command& expected) {
    switch (request.CommandField) {
    case DIMSE_N_GET_RQ:
        messageId = prepare(request.msg.NGetRQ, dataSetType);
        expected = DIMSE_N_GET_RSP;
        return true;
    case DIMSE_N_SET_RQ:
        messageId = prepare(request.msg.NSetRQ, dataSetType);
        expected = DIMSE_N_SET_RSP;
        return true;
    case DIMSE_N_ACTION_RQ:
        messageId = prepare(request.msg.NActionRQ, dataSetType);
        expected = DIMSE_N_ACTION_RSP;
        return true;
    case DIMSE_N_CREATE_RQ:
        messageId = prepare(request.msg.NCreateRQ, dataSetType);
        expected = DIMSE_N_CREATE_RSP;
        return true;
    case DIMSE_N_DELETE_RQ:
        messageId = prepare(request.msg.NDeleteRQ, dataSetType);
        expected = DIMSE_N_DELETE_RSP;
        return true;
    default:
        return false;
    }
}

template <class Response>
void readResponse(const Response& response, DIC_US& respondedTo,
                  T_DIMSE_DataSetType& dataSetType) {
    respondedTo = response.MessageIDBeingRespondedTo;
    dataSetType = response.DataSetType;
}

// Message ID Being Responded To and data set type of a DIMSE-N response
// whose command field has already been checked.
void responseFields(const T_DIMSE_Message& response, DIC_US& respondedTo,
                    T_DIMSE_DataSetType& dataSetType) {
    switch (response.CommandField) {
    case DIMSE_N_GET_RSP:
        readResponse(response.msg.NGetRSP, respondedTo, dataSetType);
        break;
    case DIMSE_N_SET_RSP:
        readResponse(response.msg.NSetRSP, respondedTo, dataSetType);
        break;
    case DIMSE_N_ACTION_RSP:
        readResponse(response.msg.NActionRSP, respondedTo, dataSetType);
        break;
    case DIMSE_N_CREATE_RSP:
        readResponse(response.msg.NCreateRSP, respondedTo, dataSetType);
        break;
    default:
        readResponse(response.msg.NDeleteRSP, respondedTo, dataSetType);
        break;
    }
}

wlscu::Awaiting awaitedResponse(T_DIMSE_Command response) {
    switch (response) {
    case DIMSE_N_CREATE_RSP:
        return wlscu::Awaiting::NCreateResponse;
    case DIMSE_N_SET_RSP:
        return wlscu::Awaiting::NSetResponse;
    default:
        return wlscu::Awaiting::NGetResponse;
    }
}

OFCondition unexpectedResponse(unsigned commandField) {
    char text[256];
    std::snprintf(text, sizeof text,
                  "DIMSE: Unexpected Response Command Field: 0x%x",
                  commandField);
    return makeOFCondition(OFM_dcmnet, DIMSEC_UNEXPECTEDRESPONSE, OF_error,
                           text);
}

// Copies a UID into one of the message's fixed fields, cut to 64 characters.
void copyUid(DIC_UI& field, const char* uid) {
    OFStandard::strlcpy(field, uid != nullptr ? uid : "", sizeof field);
}

DIC_US nextMessageId(wlscu::Association& association) {
    return association.handle()->nextMsgID++;
}

// What every builder needs before it can look up a presentation context.
OFCondition checkRequest(const wlscu::Association* association, const char* sopClassUid) {
    if (association == nullptr || association->handle() == nullptr)
        return DIMSE_ILLEGALASSOCIATION;
    if (sopClassUid == nullptr) return DIMSE_NULLKEY;
    return EC_Normal;
}

// The bytes of a value as the peer sent them, without the pad byte of an
// odd length (DCMTK's own reading of it normalises).
std::string rawValue(DcmDataset* dataset, const DcmTagKey& tag) {
    DcmElement* element = nullptr;
    char* value = nullptr;
    Uint32 length = 0;
    if (dataset == nullptr || dataset->findAndGetElement(tag, element).bad() ||
        element == nullptr || element->getString(value, length).bad() || value == nullptr)
        return std::string();
    std::string text(value, length);
    while (!text.empty() && (text.back() == '\0' || text.back() == ' ')) text.pop_back();
    return text;
}

// The status detail's Error Comment (empty without one), then the detail
// itself is dropped: nothing else in it is of use to the client.
OFString takeErrorComment(DcmDataset*& statusDetail) {
    OFString comment;
    if (statusDetail != nullptr)
        statusDetail->findAndGetOFString(DCM_ErrorComment, comment);
    delete statusDetail;
    statusDetail = nullptr;
    return comment;
}

}  // namespace

void WLSCU::dumpNMessage(T_DIMSE_Message& message, DcmItem* dataset,
                         OFBool outgoing) {
    // Formatting a dump costs as much as the message is large and deep;
    // only a reader of the dump logger pays for it.
    if (!dumpLogger().isEnabledFor(OFLogger::DEBUG_LOG_LEVEL)) return;
    OFString text;
    DIMSE_dumpMessage(text, message, outgoing ? DIMSE_OUTGOING : DIMSE_INCOMING,
                      dataset, 0);
    OFLOG_DEBUG(dumpLogger(), text);
}

namespace {

// sendNRequest, also handing over the response's command set (when
// commandSet is given): DCMTK cuts or drops the values it parses into the
// response structure, the client must see them as they came.
OFCondition exchangeNRequest(wlscu::Association* association,
                             T_ASC_PresentationContextID presId, T_DIMSE_Message& request,
                             DcmDataset* requestDataset, T_DIMSE_Message& response,
                             DcmDataset*& statusDetail, DcmDataset*& responseDataset,
                             std::unique_ptr<DcmDataset>* commandSet) {
    using W = WLSCU;
    if (association == nullptr || association->handle() == nullptr)
        return DIMSE_ILLEGALASSOCIATION;
    T_ASC_Association* const assoc = association->handle();
    wlscu::WaitControl& waits = association->waits();
    const wlscu::Limits& limits = association->limits();
    // Every wait is bounded by the connection's deadline; DCMTK's own limit
    // only backs it up.
    const T_DIMSE_BlockingMode blockMode = DIMSE_NONBLOCKING;

    // An empty dataset is announced as none and not sent at all.
    DcmDataset* const dataset =
        requestDataset != nullptr && requestDataset->card() > 0 ? requestDataset
                                                                 : nullptr;
    DIC_US messageId = 0;
    T_DIMSE_Command expected = DIMSE_NOTHING;
    if (!prepareRequest(request,
                        dataset != nullptr ? DIMSE_DATASET_PRESENT
                                           : DIMSE_DATASET_NULL,
                        messageId, expected))
        return DIMSE_BADCOMMANDTYPE;

    // One deadline for the whole request: writing it, the event reports
    // that come first and their answers, and the response.
    waits.expect(awaitedResponse(expected), limits.timeouts.nResponseMs);
    const int timeout = wlscu::toolkitSeconds(limits.timeouts.nResponseMs);

    W::dumpNMessage(request, dataset, OFTrue);
    waits.requestSent();
    OFCondition cond = DIMSE_sendMessageUsingMemoryData(
        assoc, presId, &request, nullptr, dataset, nullptr, nullptr);
    if (cond.bad()) return cond;

    std::size_t events = 0;
    for (;;) {
        T_ASC_PresentationContextID receivedOn = presId;
        statusDetail = nullptr;
        DcmDataset* rawCommand = nullptr;
        cond = DIMSE_receiveCommand(assoc, blockMode, timeout, &receivedOn,
                                    &response, &statusDetail,
                                    commandSet != nullptr ? &rawCommand : nullptr);
        if (commandSet != nullptr) commandSet->reset(rawCommand);
        if (cond.bad()) return cond;
        responseDataset = nullptr;
        if (response.CommandField != DIMSE_N_EVENT_REPORT_RQ) break;

        // The peer reports an event before it answers: take it, reply, and
        // keep waiting for the response; but not without end.
        if (++events > limits.maxEventReports) {
            const std::string text = "Peer broke the protocol: more than " +
                                     std::to_string(limits.maxEventReports) +
                                     " N-EVENT-REPORTs before the " +
                                     wlscu::awaitingName(awaitedResponse(expected));
            DCMNET_ERROR(text);
            waits.brokeProtocol(text);
            delete statusDetail;
            statusDetail = nullptr;
            return wlscu::clientCondition(wlscu::kProtocolCode, text);
        }
        T_DIMSE_N_EventReportRQ& event = response.msg.NEventReportRQ;
        if (event.DataSetType == DIMSE_DATASET_PRESENT) {
            cond = DIMSE_receiveDataSetInMemory(assoc, blockMode, timeout,
                                                &receivedOn, &responseDataset,
                                                nullptr, nullptr);
            if (cond.bad()) return cond;
        }
        W::dumpNMessage(response, responseDataset, OFFalse);
        const Uint16 replyStatus =
            W::eventHandler != nullptr
                ? W::eventHandler->handleEvent(event, responseDataset, statusDetail)
                : Uint16{STATUS_Success};
        delete responseDataset;
        responseDataset = nullptr;
        delete statusDetail;
        statusDetail = nullptr;

        T_DIMSE_Message reply{};
        reply.CommandField = DIMSE_N_EVENT_REPORT_RSP;
        T_DIMSE_N_EventReportRSP& rsp = reply.msg.NEventReportRSP;
        rsp.MessageIDBeingRespondedTo = event.MessageID;
        rsp.EventTypeID = event.EventTypeID;
        rsp.DimseStatus = replyStatus;
        rsp.DataSetType = DIMSE_DATASET_NULL;
        rsp.opts = O_NEVENTREPORT_EVENTTYPEID;
        W::dumpNMessage(reply, nullptr, OFTrue);
        cond = DIMSE_sendMessageUsingMemoryData(assoc, receivedOn, &reply,
                                                nullptr, nullptr, nullptr,
                                                nullptr);
        if (cond.bad()) return cond;
    }

    if (response.CommandField != expected)
        return unexpectedResponse(response.CommandField);
    DIC_US respondedTo = 0;
    T_DIMSE_DataSetType responseType = DIMSE_DATASET_NULL;
    responseFields(response, respondedTo, responseType);
    if (respondedTo != messageId) return unexpectedResponse(response.CommandField);

    if (responseType == DIMSE_DATASET_PRESENT) {
        T_ASC_PresentationContextID receivedOn = presId;
        cond = DIMSE_receiveDataSetInMemory(assoc, blockMode, timeout,
                                            &receivedOn, &responseDataset,
                                            nullptr, nullptr);
        if (cond.bad()) return cond;
    }
    W::dumpNMessage(response, responseDataset, OFFalse);
    return EC_Normal;
}

}  // namespace

OFCondition WLSCU::sendNRequest(T_ASC_PresentationContextID presId,
                                T_DIMSE_Message& request,
                                DcmDataset* requestDataset,
                                T_DIMSE_Message& response,
                                DcmDataset*& statusDetail,
                                DcmDataset*& responseDataset) {
    return exchangeNRequest(wlscu::heldAssociation(), presId, request, requestDataset, response,
                            statusDetail, responseDataset, nullptr);
}

OFCondition wlscu::createRequest(Association* association, const char* sopClassUid,
                                 OFString& sopInstanceUid,
                                 DcmDataset* attributeList, Uint16& status,
                                 OFString& errorComment,
                                 DcmDataset*& attributeListOut) {
    const OFCondition usable = checkRequest(association, sopClassUid);
    if (usable.bad()) return usable;
    const T_ASC_PresentationContextID presId =
        ASC_findAcceptedPresentationContextID(association->handle(), sopClassUid);
    if (presId == 0) {
        DCMNET_ERROR("No presentation context for abstract syntax: "
                     << sopClassUid);
        return DIMSE_NOVALIDPRESENTATIONCONTEXTID;
    }

    T_DIMSE_Message request{};
    request.CommandField = DIMSE_N_CREATE_RQ;
    T_DIMSE_N_CreateRQ& rq = request.msg.NCreateRQ;
    rq.MessageID = nextMessageId(*association);
    copyUid(rq.AffectedSOPClassUID, sopClassUid);
    if (!sopInstanceUid.empty()) {
        copyUid(rq.AffectedSOPInstanceUID, sopInstanceUid.c_str());
        rq.opts = O_NCREATE_AFFECTEDSOPINSTANCEUID;
    }

    T_DIMSE_Message response{};
    DcmDataset* statusDetail = nullptr;
    std::unique_ptr<DcmDataset> command;
    const OFCondition cond = exchangeNRequest(association, presId, request, attributeList,
                                              response, statusDetail, attributeListOut,
                                              &command);
    errorComment = takeErrorComment(statusDetail);
    if (cond.good()) {
        const T_DIMSE_N_CreateRSP& rsp = response.msg.NCreateRSP;
        status = rsp.DimseStatus;
        if (status != STATUS_Success)
            DCMNET_ERROR("Error sending Create RQ, status: " << status);
        // The UID as it came, not as DCMTK cut or dropped it: one the client
        // cannot send back in the N-SET makes the start a failure.
        const std::string given = rawValue(command.get(), DCM_AffectedSOPInstanceUID);
        if (!given.empty()) {
            const std::string problem = wlscu::uidProblem(given);
            if (!problem.empty())
                return wlscu::clientCondition(
                    wlscu::kBadUidCode,
                    "N-CREATE: the MPPS provider gave an unusable SOP Instance UID \"" +
                        wlscu::printablePeerText(given, 80) + "\": " + problem);
            sopInstanceUid = given.c_str();
        } else if (rsp.opts & O_NCREATE_AFFECTEDSOPINSTANCEUID) {
            sopInstanceUid = rsp.AffectedSOPInstanceUID;
        }
    }
    return cond;
}

OFCondition wlscu::setRequest(Association* association, const char* sopClassUid,
                              const char* sopInstanceUid,
                              DcmDataset* modificationList, Uint16& status,
                              OFString& errorComment,
                              DcmDataset*& attributeListOut) {
    const OFCondition usable = checkRequest(association, sopClassUid);
    if (usable.bad()) return usable;
    const T_ASC_PresentationContextID presId =
        ASC_findAcceptedPresentationContextID(association->handle(), sopClassUid);
    if (presId == 0) {
        DCMNET_ERROR("No presentation context");
        return DIMSE_NOVALIDPRESENTATIONCONTEXTID;
    }

    T_DIMSE_Message request{};
    request.CommandField = DIMSE_N_SET_RQ;
    T_DIMSE_N_SetRQ& rq = request.msg.NSetRQ;
    rq.MessageID = nextMessageId(*association);
    copyUid(rq.RequestedSOPClassUID, sopClassUid);
    copyUid(rq.RequestedSOPInstanceUID, sopInstanceUid);

    T_DIMSE_Message response{};
    DcmDataset* statusDetail = nullptr;
    const OFCondition cond = exchangeNRequest(association, presId, request, modificationList,
                                              response, statusDetail, attributeListOut,
                                              nullptr);
    errorComment = takeErrorComment(statusDetail);
    if (cond.good()) status = response.msg.NSetRSP.DimseStatus;
    return cond;
}

OFCondition wlscu::getRequest(Association* association, const char* sopClassUid,
                              const char* sopInstanceUid,
                              const Uint16* attributeIdentifierList, size_t wordCount,
                              Uint16& status, DcmDataset*& attributeListOut) {
    const OFCondition usable = checkRequest(association, sopClassUid);
    if (usable.bad()) return usable;
    const T_ASC_PresentationContextID presId =
        ASC_findAcceptedPresentationContextID(association->handle(), sopClassUid);
    if (presId == 0) return DIMSE_NOVALIDPRESENTATIONCONTEXTID;

    T_DIMSE_Message request{};
    request.CommandField = DIMSE_N_GET_RQ;
    T_DIMSE_N_GetRQ& rq = request.msg.NGetRQ;
    rq.MessageID = nextMessageId(*association);
    copyUid(rq.RequestedSOPClassUID, sopClassUid);
    copyUid(rq.RequestedSOPInstanceUID, sopInstanceUid);
    // DCMTK only reads the list; its field is not const.
    rq.AttributeIdentifierList = const_cast<DIC_US*>(attributeIdentifierList);
    rq.ListCount =
        attributeIdentifierList != nullptr ? static_cast<int>(wordCount) : 0;

    T_DIMSE_Message response{};
    DcmDataset* statusDetail = nullptr;
    const OFCondition cond = exchangeNRequest(association, presId, request, nullptr, response,
                                              statusDetail, attributeListOut, nullptr);
    if (cond.good()) {
        status = response.msg.NGetRSP.DimseStatus;
        if (status != STATUS_Success)
            OFLOG_DEBUG(dumpLogger(), "Error sending Get RQ, status: " << status);
    }
    delete statusDetail;
    return cond;
}

// The public builders work on the association that WLSCU's own
// negotiateAssociation holds.

OFCondition WLSCU::createRQ(const char* sopClassUid, OFString& sopInstanceUid,
                            DcmDataset* attributeList, Uint16& status,
                            DcmDataset*& attributeListOut) {
    OFString errorComment;
    return wlscu::createRequest(wlscu::heldAssociation(), sopClassUid, sopInstanceUid,
                                attributeList, status, errorComment, attributeListOut);
}

OFCondition WLSCU::setRQ(const char* sopClassUid, const char* sopInstanceUid,
                         DcmDataset* modificationList, Uint16& status,
                         DcmDataset*& attributeListOut) {
    OFString errorComment;
    return wlscu::setRequest(wlscu::heldAssociation(), sopClassUid, sopInstanceUid,
                             modificationList, status, errorComment, attributeListOut);
}

OFCondition WLSCU::getRQ(const char* sopClassUid, const char* sopInstanceUid,
                         const Uint16* attributeIdentifierList,
                         size_t wordCount, Uint16& status,
                         DcmDataset*& attributeListOut) {
    return wlscu::getRequest(wlscu::heldAssociation(), sopClassUid, sopInstanceUid,
                             attributeIdentifierList, wordCount, status, attributeListOut);
}
