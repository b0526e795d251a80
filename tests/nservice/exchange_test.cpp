// SPDX-License-Identifier: Apache-2.0
// The DIMSE-N exchange and its request builders, against the project's
// MPPS provider on an association that each test opens itself.
#include "capture.h"
#include "nservice.h"

#include "dcmtk/dcmnet/cond.h"

#include <functional>
#include <memory>

using namespace zwltest;

namespace {

// No test creates a step with this UID, so the provider answers a request for it with "no such
// instance".
const char* const kUnknownUid = "1.2.826.0.1.3680043.9.7777.1";

// Each test starts its own provider and association, so Message IDs begin at 1 and no steps are
// left over from another test. The usual order is open(), some requests, then received(), which
// ends the association.
class Exchange : public ::testing::Test {
protected:
    // The provider has to be up before the association is requested. A failed ASSERT here leaves
    // only this helper, not the test that called it.
    void open(const std::vector<std::string>& options = {}) {
        provider = std::make_unique<MppsProvider>(options);
        ASSERT_TRUE(associate(*provider).good());
    }
    // Also runs when a failed ASSERT left the test before received(), so an open association is
    // not carried into the next test.
    void TearDown() override { WLSCU::abortAssociation(); }

    // Ends the association and returns what the provider received on it.
    std::vector<ProviderMessage> received() {
        EXPECT_TRUE(WLSCU::releaseAssociation().good());
        // The provider writes this line after acknowledging the release, so the release can return
        // here before the log is complete. Reading the messages without waiting could miss the
        // last ones.
        EXPECT_TRUE(provider->waitForLog("> association released"));
        return provider->messages();
    }

    // N-CREATE of a started step; returns the UID the provider assigned.
    OFString createStep() {
        DcmDataset step;
        fillStartedStep(step);
        OFString uid;
        // Starts with a value that is not success, so the check below fails if createRQ() leaves
        // it untouched.
        Uint16 status = 0xffff;
        DcmDataset* out = nullptr;
        EXPECT_TRUE(WLSCU::createRQ(wlscu::kMppsSopClass, uid, &step, status,
                                    out)
                        .good());
        EXPECT_EQ(status, STATUS_Success);
        delete out;
        return uid;
    }

    std::unique_ptr<MppsProvider> provider;
};

// Uses no fixture because it needs the state before any association is opened. All four entry
// points must report the same condition, and the output dataset must stay null.
TEST(ExchangeWithoutAssociation, SendsNothing) {
    T_DIMSE_Message request{};
    request.CommandField = DIMSE_N_CREATE_RQ;
    T_DIMSE_Message response{};
    DcmDataset* detail = nullptr;
    DcmDataset* out = nullptr;
    OFString uid;
    Uint16 status = 0;
    EXPECT_EQ(WLSCU::sendNRequest(1, request, nullptr, response, detail, out),
              DIMSE_ILLEGALASSOCIATION);
    EXPECT_EQ(WLSCU::createRQ(wlscu::kMppsSopClass, uid, nullptr, status, out),
              DIMSE_ILLEGALASSOCIATION);
    EXPECT_EQ(WLSCU::setRQ(wlscu::kMppsSopClass, kUnknownUid, nullptr, status,
                           out),
              DIMSE_ILLEGALASSOCIATION);
    EXPECT_EQ(WLSCU::getRQ(wlscu::kMppsSopClass, kUnknownUid, nullptr, 0,
                           status, out),
              DIMSE_ILLEGALASSOCIATION);
    EXPECT_EQ(out, nullptr);
}

TEST_F(Exchange, RefusesUnusableRequestsWithoutSending) {
    open();
    Uint16 status = 0;
    DcmDataset* out = nullptr;
    OFString uid;
    const struct {
        const char* name;
        // The calls are wrapped in functions so that they run inside the loop, with the capture in
        // place, and not while the table is built.
        std::function<OFCondition()> call;
        OFConditionConst const& expected;
        const char* err;
    } cases[] = {
        {"C-ECHO-RQ given to the exchange",
         [&] {
             T_DIMSE_Message request{}, response{};
             request.CommandField = DIMSE_C_ECHO_RQ;
             DcmDataset* detail = nullptr;
             return WLSCU::sendNRequest(1, request, nullptr, response, detail,
                                        out);
         },
         DIMSE_BADCOMMANDTYPE, ""},
        {"N-CREATE-RSP given to the exchange",
         [&] {
             T_DIMSE_Message request{}, response{};
             request.CommandField = DIMSE_N_CREATE_RSP;
             DcmDataset* detail = nullptr;
             return WLSCU::sendNRequest(1, request, nullptr, response, detail,
                                        out);
         },
         DIMSE_BADCOMMANDTYPE, ""},
        {"N-CREATE without SOP class",
         [&] { return WLSCU::createRQ(nullptr, uid, nullptr, status, out); },
         DIMSE_NULLKEY, ""},
        {"N-CREATE of a class not negotiated",
         [&] {
             // The provider would accept Verification, so this case rests on the test's
             // association not proposing it.
             return WLSCU::createRQ(wlscu::kVerificationSopClass, uid, nullptr,
                                    status, out);
         },
         DIMSE_NOVALIDPRESENTATIONCONTEXTID,
         "E: No presentation context for abstract syntax: 1.2.840.10008.1.1\n"},
        {"N-SET of a class not negotiated",
         [&] {
             return WLSCU::setRQ(wlscu::kVerificationSopClass, kUnknownUid,
                                 nullptr, status, out);
         },
         DIMSE_NOVALIDPRESENTATIONCONTEXTID, "E: No presentation context\n"},
        {"N-GET of a class not negotiated",
         [&] {
             return WLSCU::getRQ(wlscu::kVerificationSopClass, kUnknownUid,
                                 nullptr, 0, status, out);
         },
         DIMSE_NOVALIDPRESENTATIONCONTEXTID, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StreamCapture capture;
        EXPECT_EQ(c.call(), c.expected);
        // Compares the whole error output, so a case with an empty text also demands that nothing
        // is logged.
        EXPECT_EQ(capture.err(), c.err);
    }
    // The real proof that nothing was sent: the provider logs each message before acting on it,
    // and its log has none.
    EXPECT_TRUE(received().empty());
}

// One association, three requests: the data set type follows the
// dataset's content, and the Message IDs count up.
TEST_F(Exchange, AnnouncesDatasetOnlyWithElementsAndCountsMessageIds) {
    open();
    DcmDataset empty;
    DcmDataset step;
    fillStartedStep(step);
    // 0x0001 announces a dataset and 0x0101 none. The last two steps reach the provider without a
    // Performed Procedure Step Status, which it refuses with 0x0121, printed here in decimal as
    // 289.
    const struct {
        DcmDataset* dataset;
        const char* type;
        const char* err;  // the provider refuses a step without status
    } cases[] = {
        {&step, "0x0001", ""},
        {&empty, "0x0101", "E: Error sending Create RQ, status: 289\n"},
        {nullptr, "0x0101", "E: Error sending Create RQ, status: 289\n"},
    };
    for (const auto& c : cases) {
        StreamCapture capture;
        OFString uid;
        Uint16 status = 0;
        DcmDataset* out = nullptr;
        // The condition is good even for the two refused steps: it tells whether the exchange
        // worked, while the provider's verdict is in status.
        EXPECT_TRUE(WLSCU::createRQ(wlscu::kMppsSopClass, uid, c.dataset,
                                    status, out)
                        .good());
        EXPECT_EQ(capture.err(), c.err);
        delete out;
    }
    const std::vector<ProviderMessage> messages = received();
    // Has to be an ASSERT, since the loop indexes cases by message and the line after it reads
    // messages[0].
    ASSERT_EQ(messages.size(), 3u);
    for (size_t i = 0; i < messages.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(messages[i].type, "N-CREATE-RQ");
        // Message IDs count from 1 on a new association, so the three requests carry 1, 2 and 3,
        // whether or not they were refused.
        EXPECT_EQ(messages[i].field("MessageID"), std::to_string(i + 1));
        EXPECT_EQ(messages[i].field("CommandDataSetType"), cases[i].type);
        EXPECT_EQ(messages[i].hasDataset, cases[i].dataset == &step);
    }
    EXPECT_NE(messages[0].dataset.find("[IN PROGRESS]"), std::string::npos);
}

class EventReport : public Exchange,
                    public ::testing::WithParamInterface<const char*> {};

// The provider puts an event between the N-CREATE and its response. createStep() checks that the
// response is still found afterwards; the log then shows how the event was answered, and the
// captured debug output shows all four messages.
TEST_P(EventReport, IsAnsweredAndTheResponseStillProcessed) {
    open({GetParam()});
    // The message dumps searched for below appear at debug level, so the level must be raised
    // before the step is created.
    setDcmtkLogLevel("DEBUG");
    StreamCapture capture;
    const OFString uid = createStep();
    EXPECT_FALSE(uid.empty());

    const std::vector<ProviderMessage> messages = received();
    // The provider logs what it receives, hence two records and not four: the request and the
    // reply to the event.
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].type, "N-CREATE-RQ");
    const ProviderMessage& reply = messages[1];
    EXPECT_EQ(reply.type, "N-EVENT-REPORT-RSP");
    // The provider numbers its events from 1001, so this shows that the reply refers to the event
    // and not to the N-CREATE, which has Message ID 1.
    EXPECT_EQ(reply.field("MessageIDBeingRespondedTo"), "1001");
    EXPECT_EQ(reply.field("EventTypeID"), "1");
    EXPECT_EQ(reply.field("Status"), "0x0000");
    EXPECT_EQ(reply.field("CommandDataSetType"), "0x0101");
    EXPECT_EQ(reply.field("AffectedSOPInstanceUID"), "");
    EXPECT_FALSE(reply.hasDataset);

    // Request, event, event reply and response all pass through the dump.
    const std::string err = capture.err();
    for (const char* type : {"N-CREATE RQ", "N-EVENT-REPORT RQ",
                             "N-EVENT-REPORT RSP", "N-CREATE RSP"})
        EXPECT_NE(err.find(std::string("Message Type                  : ") +
                           type),
                  std::string::npos)
            << type << "\n"
            << err;
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutDataset, EventReport,
                         ::testing::Values("--event", "--event-dataset"));

// The slot is empty in the program; a handler put there decides the reply.
TEST_F(Exchange, InstalledEventHandlerChoosesTheReplyStatus) {
    // Records what it was handed, so the test can check that the event's dataset reaches the
    // handler, and returns a status unlike the default success, so the reply shows where it came
    // from.
    struct Handler : WLSCU::NEventReportHandler {
        Uint16 handleEvent(T_DIMSE_N_EventReportRQ& request,
                           DcmDataset* eventDataset, DcmDataset*) override {
            eventType = request.EventTypeID;
            OFString value;
            if (eventDataset != nullptr)
                eventDataset->findAndGetOFString(
                    DCM_PerformedProcedureStepStatus, value);
            stepStatus = value.c_str();
            return STATUS_N_NoSuchEventType;
        }
        Uint16 eventType = 0;
        std::string stepStatus;
    } handler;
    open({"--event-dataset"});
    WLSCU::eventHandler = &handler;
    createStep();
    // The slot outlives this test and the handler does not, so it is emptied before anything can
    // leave the function. createStep() uses EXPECT, which does not skip this line.
    WLSCU::eventHandler = nullptr;
    EXPECT_EQ(handler.eventType, 1);
    EXPECT_EQ(handler.stepStatus, "IN PROGRESS");
    const std::vector<ProviderMessage> messages = received();
    ASSERT_EQ(messages.size(), 2u);
    // 0x0113 is the handler's STATUS_N_NoSuchEventType. It concerns the event alone: createStep()
    // has already checked that the N-CREATE itself succeeded.
    EXPECT_EQ(messages[1].field("Status"), "0x0113");
}

TEST_F(Exchange, GetSendsTheAttributeListOnlyWhenGiven) {
    open();
    const OFString uid = createStep();
    const Uint16 modality[] = {0x0008, 0x0060};
    // The first case asks for one tag in two words. The second gives a count of 4 with a null
    // list: the count must be ignored, no list is sent, and the provider returns the whole step.
    const struct {
        const char* uid;
        const Uint16* list;
        size_t words;
        const char* logged;     // AttributeIdentifierList as received
        bool modalityOnly;      // else the whole instance comes back
    } cases[] = {
        {uid.c_str(), modality, 2, "(0008,0060)", true},
        {uid.c_str(), nullptr, 4, "", false},
    };
    for (const auto& c : cases) {
        Uint16 status = 0xffff;
        DcmDataset* out = nullptr;
        ASSERT_TRUE(WLSCU::getRQ(wlscu::kMppsSopClass, c.uid, c.list, c.words,
                                 status, out)
                        .good());
        // Takes ownership before the ASSERT below, which may leave the test.
        std::unique_ptr<DcmDataset> returned(out);
        EXPECT_EQ(status, STATUS_Success);
        ASSERT_NE(out, nullptr);
        EXPECT_TRUE(out->tagExists(DCM_Modality));
        EXPECT_EQ(out->tagExists(DCM_PerformedProcedureStepStatus),
                  !c.modalityOnly);
    }
    const std::vector<ProviderMessage> messages = received();
    ASSERT_EQ(messages.size(), 3u);
    for (size_t i = 0; i < 2; ++i) {
        // The record at index 0 is the N-CREATE from createStep(), so the N-GET of case i is at i
        // + 1.
        EXPECT_EQ(messages[i + 1].type, "N-GET-RQ");
        EXPECT_EQ(messages[i + 1].field("AttributeIdentifierList"),
                  cases[i].logged);
        EXPECT_EQ(messages[i + 1].field("RequestedSOPInstanceUID"),
                  cases[i].uid);
    }
}

// A refused N-GET is a completed exchange: the condition is good and the refusal shows in status.
// 274 is the decimal form of 0x0112, the provider's answer for an unknown instance.
TEST_F(Exchange, GetLogsARefusalAtDebugLevel) {
    open();
    setDcmtkLogLevel("DEBUG");
    StreamCapture capture;
    Uint16 status = 0;
    DcmDataset* out = nullptr;
    EXPECT_TRUE(WLSCU::getRQ(wlscu::kMppsSopClass, kUnknownUid, nullptr, 0,
                             status, out)
                    .good());
    EXPECT_EQ(status, STATUS_N_NoSuchSOPInstance);
    EXPECT_NE(capture.err().find("D: Error sending Get RQ, status: 274\n"),
              std::string::npos)
        << capture.err();
}

}  // namespace

namespace {

// What an N-GET on the open association returns for these attributes
// (all of them when keys is empty).
std::unique_ptr<DcmDataset> getAttributes(const OFString& uid, std::vector<Uint16> keys) {
    Uint16 status = 0xffff;
    DcmDataset* out = nullptr;
    EXPECT_TRUE(WLSCU::getRQ(wlscu::kMppsSopClass, uid.c_str(), keys.empty() ? nullptr : keys.data(),
                             keys.size(), status, out)
                    .good());
    EXPECT_EQ(status, STATUS_Success);
    return std::unique_ptr<DcmDataset>(out);
}

// Gives an empty string for a null dataset as well as for a missing attribute, so the table below
// can state absence as "".
std::string valueOf(DcmDataset* dataset, const DcmTagKey& key) {
    OFString value;
    if (dataset != nullptr) dataset->findAndGetOFStringArray(key, value);
    return value.c_str();
}

}  // namespace

// The provider keeps each attribute in the character set of the message
// that brought it: an N-SET declaring UTF-8 leaves the Latin-1 name of the
// N-CREATE readable, and a reply that mixes both is converted to UTF-8.
TEST_F(Exchange, TheProviderKeepsEachAttributeInItsCharacterSet) {
    open();
    DcmDataset step;
    fillStartedStep(step);
    step.putAndInsertString(DCM_SpecificCharacterSet, "ISO_IR 100");
    // The byte fc is the u umlaut in Latin-1; UTF-8 writes it as c3 bc, which is how the mixed
    // reply must return it. A hex escape runs on over any following hex digits, so take care when
    // changing the letter after one.
    step.putAndInsertString(DCM_PatientName, "M\xfcller^J\xfcrgen");
    OFString uid;
    Uint16 status = 0xffff;
    DcmDataset* out = nullptr;
    ASSERT_TRUE(WLSCU::createRQ(wlscu::kMppsSopClass, uid, &step, status, out).good());
    delete out;
    // Carries no step status, so the step stays IN PROGRESS, and no patient name, so the Latin-1
    // one is kept as it was stored.
    DcmDataset changes;
    changes.putAndInsertString(DCM_SpecificCharacterSet, "ISO_IR 192");
    changes.putAndInsertString(DCM_OperatorsName, "J\xc3\xa4ger^Anna");
    ASSERT_TRUE(WLSCU::setRQ(wlscu::kMppsSopClass, uid.c_str(), &changes, status, out).good());
    delete out;

    struct Case {
        const char* name;
        std::vector<Uint16> keys;
        std::string characterSet, patientName, operatorsName;
    };
    // A single attribute comes back in its own bytes and character set. With no keys the reply
    // holds attributes from both messages, so the name is converted and the operator, already
    // UTF-8, reads the same as before.
    const Case cases[] = {
        {"the name alone", {0x0010, 0x0010}, "ISO_IR 100", "M\xfcller^J\xfcrgen", ""},
        {"the operator alone", {0x0008, 0x1070}, "ISO_IR 192", "", "J\xc3\xa4ger^Anna"},
        {"both", {}, "ISO_IR 192", "M\xc3\xbcller^J\xc3\xbcrgen", "J\xc3\xa4ger^Anna"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::unique_ptr<DcmDataset> got = getAttributes(uid, c.keys);
        EXPECT_EQ(valueOf(got.get(), DCM_SpecificCharacterSet), c.characterSet);
        EXPECT_EQ(valueOf(got.get(), DCM_PatientName), c.patientName);
        EXPECT_EQ(valueOf(got.get(), DCM_OperatorsName), c.operatorsName);
    }
    // Called for its checks of an orderly release; the messages themselves are not needed here.
    received();
}
