// SPDX-License-Identifier: Apache-2.0
// C-FIND on the Modality Worklist model and the records made of it.
#include "datasetprint.h"
#include "dimsestatus.h"
#include "exchange.h"
#include "logdetail.h"
#include "peertext.h"
#include "responsecodec.h"
#include "wlscu.h"

#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcitem.h"
#include "dcmtk/dcmdata/dcsequen.h"
#include "dcmtk/dcmnet/diutil.h"
#include "dcmtk/ofstd/ofstd.h"

#include <iostream>
#include <memory>
#include <streambuf>
#include <string>

namespace {

// Handed to the toolkit with every response: the exchange counts them,
// re-arms the deadline and ends the query at the record bound.
struct FindContext {
    T_ASC_Association* association;
    T_ASC_PresentationContextID presentationContextId;
    const wlscu::Exchange* exchange;
    OFVector<WLSCU::rpResults>* records;  // where the records go
};

// DCMTK pads a value of odd length with a zero byte; like the blank that
// fills a value up to an even length, it is no part of the value.
OFString withoutZeroPadding(OFString value) {
    while (!value.empty() && value[value.size() - 1] == '\0') value.erase(value.size() - 1);
    return value;
}

// Value 0 of a top-level attribute; absent or empty gives "".
OFString firstValue(DcmItem& item, const DcmTagKey& tag) {
    OFString value;
    if (item.findAndGetOFString(tag, value, 0, OFFalse).bad()) value.clear();
    return withoutZeroPadding(value);
}

// Value 0 (or all values, joined by '\') of an attribute of a step item.
OFString stepValue(DcmItem& item, const DcmTagKey& tag, bool allValues) {
    OFString value;
    DcmElement* element = nullptr;
    if (item.findAndGetElement(tag, element, OFFalse).good() &&
        element != nullptr) {
        const OFCondition cond = allValues
                                     ? element->getOFStringArray(value, OFTrue)
                                     : element->getOFString(value, 0, OFTrue);
        if (cond.bad()) value.clear();
    }
    return withoutZeroPadding(value);
}

// Collects what is written to it and hands it on to a stream in blocks,
// whatever flushes the writer asks for in between; the stream is flushed
// once, when the buffer goes. Used where the writer flushes or writes piece
// by piece: the toolkit ends every printed line of a dataset with
// std::endl (one write to standard output per line), and std::clog is
// unbuffered (one write per field of the summary). The bytes, and their
// order with respect to what the other streams get afterwards, stay the
// same; memory stays bounded however large the dataset.
class BlockBuffer : public std::streambuf {
public:
    explicit BlockBuffer(std::ostream& target) : m_target(target) {}
    ~BlockBuffer() override {
        pass();
        m_target.flush();
    }
    BlockBuffer(const BlockBuffer&) = delete;
    BlockBuffer& operator=(const BlockBuffer&) = delete;

protected:
    std::streamsize xsputn(const char* text, std::streamsize count) override {
        m_block.append(text, static_cast<size_t>(count));
        if (m_block.size() >= kBlockSize) pass();
        return count;
    }
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        const char ch = traits_type::to_char_type(c);
        xsputn(&ch, 1);
        return c;
    }

private:
    static constexpr size_t kBlockSize = 64 * 1024;

    void pass() {
        m_target.write(m_block.data(), static_cast<std::streamsize>(m_block.size()));
        m_block.clear();
    }

    std::ostream& m_target;
    std::string m_block;
};

// The dump of a dataset as the toolkit prints it, with the values that
// hold control bytes escaped: a provider's value cannot start a line of
// its own on the console or in the log file.
void printToStdout(DcmDataset& dataset) {
    BlockBuffer buffer(std::cout);
    std::ostream out(&buffer);
    wlscu::printDataset(out, dataset, wlscu::PeerValues::Escaped);
}

// The debug log's dump of a response, escaped the same way.
struct EscapedDump {
    DcmDataset& dataset;
};

std::ostream& operator<<(std::ostream& out, const EscapedDump& dump) {
    wlscu::printDataset(out, dump.dataset, wlscu::PeerValues::Escaped);
    return out;
}

void logRecords(const OFVector<WLSCU::rpResults>& records) {
    const wlscu::ConsoleDetail detail;
    BlockBuffer buffer(std::clog);
    std::ostream text(&buffer);
    // The values are the provider's: one line each, of bounded length.
    const auto v = [](const OFString& value) { return wlscu::printablePeerText(value.c_str()); };
    for (const WLSCU::rpResults& r : records) {
        text << v(r.PatientName) << "\t <" << v(r.StudyInstanceUID) << ">"
             << "\t SPS(\n\t mod: " << v(r.sps.Modality)
             << "\n\t station AE: " << v(r.sps.ScheduledStationAETitle)
             << "\n\t date: " << v(r.sps.ScheduledProcedureStepStartDate)
             << ", time: " << v(r.sps.ScheduledProcedureStepStartTime)
             << "\n\t descr: " << v(r.sps.ScheduledProcedureStepDescription)
             << "\n\t ID: " << v(r.sps.ScheduledProcedureStepID) << ")"
             << "\n";
    }
}

}  // namespace

WLSCU::rpResults WLSCU::readRecord(DcmItem& identifier) {
    rpResults record;
    record.AccessionNumber = firstValue(identifier, DCM_AccessionNumber);
    record.PatientName = firstValue(identifier, DCM_PatientName);
    record.PatientID = firstValue(identifier, DCM_PatientID);
    record.IssuerOfPatientID = firstValue(identifier, DCM_IssuerOfPatientID);
    record.StudyInstanceUID = firstValue(identifier, DCM_StudyInstanceUID);
    record.RequestedProcedureDescription =
        firstValue(identifier, DCM_RequestedProcedureDescription);
    record.RequestedProcedureID =
        firstValue(identifier, DCM_RequestedProcedureID);
    // The character set has several values when code extensions are used;
    // the reader of the names needs all of them.
    record.SpecificCharacterSet =
        stepValue(identifier, DCM_SpecificCharacterSet, true);

    DcmSequenceOfItems* steps = nullptr;
    if (identifier.findAndGetSequence(DCM_ScheduledProcedureStepSequence, steps)
            .good() &&
        steps != nullptr && steps->card() > 0) {
        DcmItem& first = *steps->getItem(0);
        spsResult& sps = record.sps;
        sps.Modality = stepValue(first, DCM_Modality, false);
        sps.ScheduledProcedureStepStartDate =
            stepValue(first, DCM_ScheduledProcedureStepStartDate, false);
        sps.ScheduledProcedureStepStartTime =
            stepValue(first, DCM_ScheduledProcedureStepStartTime, false);
        sps.ScheduledProcedureStepID =
            stepValue(first, DCM_ScheduledProcedureStepID, false);
        sps.ScheduledProcedureStepDescription =
            stepValue(first, DCM_ScheduledProcedureStepDescription, false);
        sps.ScheduledStationAETitle =
            stepValue(first, DCM_ScheduledStationAETitle, true);
    }
    return record;
}

void WLSCU::progressCallback(void* callbackData,
                             T_DIMSE_C_FindRQ* /*request*/, int responseNumber,
                             T_DIMSE_C_FindRSP* response,
                             DcmDataset* responseIdentifier) {
    DCMNET_INFO("Response " << responseNumber << " [status: "
                            << DU_cfindStatusString(response->DimseStatus)
                            << "]");
    const FindContext* context = static_cast<const FindContext*>(callbackData);
    // Without a context of a query, the records go where WLSCU's own
    // callers look for them.
    OFVector<rpResults>& records =
        context != nullptr && context->records != nullptr ? *context->records : queryResults;
    if (context != nullptr) {
        const wlscu::Exchange& exchange = *context->exchange;
        exchange.waits().countResponse();
        // Past the bound the query ends (see WLSCU::query); what arrived so
        // far stays.
        if (records.size() >= exchange.parameters().limits.maxFindRecords) {
            exchange.waits().stop();
            return;
        }
    }
    // A pending response without an identifier still stands for one entry
    // of the worklist; it only has nothing to read.
    if (responseIdentifier == nullptr) {
        records.push_back(rpResults());
    } else {
        DCMNET_DEBUG(EscapedDump{*responseIdentifier});
        {
            const wlscu::ConsoleDetail detail;
            printToStdout(*responseIdentifier);
        }
        wlscu::logNote("query", "Response " + std::to_string(responseNumber) +
                                    ": a worklist entry of " +
                                    std::to_string(responseIdentifier->card()) + " attributes");
        records.push_back(readRecord(*responseIdentifier));
        records.back().EncodedResponse = wlscu::encodeResponse(*responseIdentifier);
    }
    // Every response has its own deadline, counted from when the client
    // starts waiting for it.
    if (context != nullptr)
        context->exchange->expect(wlscu::Awaiting::FindResponse,
                                  context->exchange->timeouts().findMessageMs);
}

namespace {

// Ends a query that the operator cancelled or that reached the record
// bound: a C-CANCEL, whatever the provider still sends within a short grace
// read and dropped, then the abort (a provider that keeps sending is not
// waited for).
void cancelFind(wlscu::Exchange& exchange, T_ASC_PresentationContextID presId,
                DIC_US messageId) {
    exchange.waits().settle();
    T_ASC_Association* const association = exchange.association().handle();
    // The grace bounds the C-CANCEL's write as well as what follows it.
    const int seconds =
        exchange.expect(wlscu::Awaiting::FindCancel, exchange.timeouts().cancelGraceMs);
    if (DIMSE_sendCancelRequest(association, presId, messageId).good()) {
        for (;;) {
            T_DIMSE_Message response{};
            T_ASC_PresentationContextID receivedOn = presId;
            DcmDataset* detail = nullptr;
            if (DIMSE_receiveCommand(association, DIMSE_NONBLOCKING, seconds, &receivedOn,
                                     &response, &detail)
                    .bad())
                break;
            delete detail;
            if (response.CommandField != DIMSE_C_FIND_RSP) break;
            const T_DIMSE_C_FindRSP& rsp = response.msg.CFindRSP;
            if (rsp.DataSetType != DIMSE_DATASET_NULL) {
                DcmDataset* identifier = nullptr;
                const OFCondition read = DIMSE_receiveDataSetInMemory(
                    association, DIMSE_NONBLOCKING, seconds, &receivedOn, &identifier,
                    nullptr, nullptr);
                delete identifier;
                if (read.bad()) break;
            }
            if (!DICOM_PENDING_STATUS(rsp.DimseStatus)) break;
        }
    }
    exchange.close(wlscu::ExchangeOutcome::Cancelled);
}

}  // namespace

OFCondition WLSCU::query(DcmDataset* identifier, const char* callingAETitle,
                         const char* calledAETitle, const char* peerHost,
                         int peerPort) {
    return query(identifier, callingAETitle, calledAETitle, peerHost, peerPort,
                 wlscu::Limits{});
}

OFCondition WLSCU::query(DcmDataset* identifier, const char* callingAETitle,
                         const char* calledAETitle, const char* peerHost, int peerPort,
                         const wlscu::Limits& limits) {
    return wlscu::query(identifier, wlscu::parametersFor(callingAETitle, calledAETitle,
                                                         peerHost, peerPort, "", limits));
}

OFCondition wlscu::query(DcmDataset* identifier, AssociationParameters parameters) {
    WLSCU::queryResults.clear();
    return queryInto(identifier, std::move(parameters), WLSCU::queryResults);
}

wlscu::QueryResult wlscu::queryWorklist(DcmDataset* identifier, AssociationParameters parameters) {
    QueryResult result;
    result.condition =
        queryInto(identifier, std::move(parameters), result.records, &result.report);
    return result;
}

OFCondition wlscu::queryInto(DcmDataset* identifier, AssociationParameters parameters,
                             OFVector<WLSCU::rpResults>& records, ExchangeReport* report) {
    parameters.abstractSyntax = kWorklistFindSopClass;
    return wlscu::runExchange(parameters, wlscu::Service::Find, [identifier, &records](wlscu::Exchange& exchange) {
        OFCondition cond = exchange.open();
        if (cond.bad()) return cond;

        T_ASC_Association* const assoc = exchange.association().handle();
        const T_ASC_PresentationContextID presId =
            ASC_findAcceptedPresentationContextID(assoc, wlscu::kWorklistFindSopClass);
        if (presId == 0) {
            DCMNET_ERROR("No presentation context");
            return OFCondition(DIMSE_NOVALIDPRESENTATIONCONTEXTID);
        }

        T_DIMSE_C_FindRQ request{};
        request.MessageID = assoc->nextMsgID++;
        OFStandard::strlcpy(request.AffectedSOPClassUID, wlscu::kWorklistFindSopClass,
                            sizeof request.AffectedSOPClassUID);
        request.Priority = DIMSE_PRIORITY_LOW;
        request.DataSetType = DIMSE_DATASET_PRESENT;

        FindContext context{assoc, presId, &exchange, &records};
        T_DIMSE_C_FindRSP finalResponse{};
        int responseCount = 0;
        DcmDataset* rawDetail = nullptr;
        const int seconds =
            exchange.expect(wlscu::Awaiting::FindResponse, exchange.timeouts().findMessageMs);
        exchange.waits().requestSent();
        const OFCondition sent = DIMSE_findUser(assoc, presId, &request, identifier,
                                                responseCount, WLSCU::progressCallback, &context,
                                                DIMSE_NONBLOCKING, seconds, &finalResponse,
                                                &rawDetail);
        const std::unique_ptr<DcmDataset> detail(rawDetail);
        cond = exchange.condition(sent);
        if (detail) {
            std::cout << "DIMSE_findUser(): status: \n";
            printToStdout(*detail);
        }

        const wlscu::WaitControl& waits = exchange.waits();
        if (waits.stopped() || waits.cancelled()) {
            cancelFind(exchange, presId, request.MessageID);
            if (!waits.cancelled()) {
                const std::string bound =
                    std::to_string(exchange.parameters().limits.maxFindRecords);
                cond = wlscu::clientCondition(
                    wlscu::kTooManyRecordsCode,
                    "C-FIND stopped after " + bound +
                        " records, the most one query keeps: narrow the query "
                        "(modality, station) to see the rest");
            }
        } else {
            exchange.close(exchange.outcome(sent));
        }
        logRecords(records);
        // The list grew by doubling as the responses came: up to as much
        // again unused, kept for as long as the records are. What it holds
        // stays as it is.
        records.shrink_to_fit();

        // A refused or cancelled query must not pass for the whole worklist;
        // the records of the responses that did arrive stay in the list.
        const Uint16 status = finalResponse.DimseStatus;
        const wlscu::StatusClass meaning = wlscu::classifyStatus(wlscu::Service::Find, status);
        if (cond.good() &&
            (meaning == wlscu::StatusClass::Failure || meaning == wlscu::StatusClass::Cancel)) {
            return wlscu::statusCondition(wlscu::kFindStatusCode, "C-FIND", status,
                                          DU_cfindStatusString(status));
        }
        return cond;
    }, report);
}
