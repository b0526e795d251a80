// SPDX-License-Identifier: Apache-2.0
// The failure texts of the window's commands, the Verify result's look and
// the message history: plain functions, no display.
#include "messagehistory.h"
#include "outcome.h"

#include "dimsestatus.h"

#include "dcmtk/dcmnet/assoc.h"
#include "dcmtk/dcmnet/cond.h"
#include "dcmtk/dcmnet/dimse.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The expected texts are built from the called title, host and port. The calling title appears in
// none of them, so one fixed value serves all cases.
PeerParams peer(const char* aet, const char* host, int port) {
    PeerParams p;
    p.calledAETitle = aet;
    p.host = host;
    p.port = port;
    p.callingAETitle = "DUZAZURORU";
    return p;
}

// WCAG 2 relative luminance and contrast ratio.
double luminance(const wxColour& colour) {
    // Undoes the sRGB encoding of one channel: linear near black, a power curve above it. The
    // value 128 becomes about 0.22, not 0.5, so averaging raw channel values would misjudge the
    // contrast.
    const auto channel = [](unsigned char value) {
        const double c = value / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    // The weights add up to 1, so black gives 0 and white gives 1.
    return 0.2126 * channel(colour.Red()) + 0.7152 * channel(colour.Green()) +
           0.0722 * channel(colour.Blue());
}

// The order of the arguments does not matter. The ratio runs from 1 for equal luminances to 21 for
// black and white (1.05 / 0.05), and the added 0.05 keeps the divisor above zero.
double contrast(const wxColour& a, const wxColour& b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

}  // namespace

TEST(FailureText, NamesThePeerAndWhatItDid) {
    // The members are filled in order: result, source, reason. A reason code has its meaning only
    // together with its source, so the two rejections differ in both.
    T_ASC_RejectParameters calledAet{ASC_RESULT_REJECTEDPERMANENT, ASC_SOURCE_SERVICEUSER,
                                     ASC_REASON_SU_CALLEDAETITLENOTRECOGNIZED};
    T_ASC_RejectParameters congestion{ASC_RESULT_REJECTEDTRANSIENT,
                                      ASC_SOURCE_SERVICEPROVIDER_PRESENTATION_RELATED,
                                      ASC_REASON_SP_PRES_TEMPORARYCONGESTION};
    struct Case {
        OFCondition condition;
        const char* text;
        PeerAnswer answer;
    };
    // The answer and the wording are checked separately because neither follows from the other.
    // Missing presentation contexts count as Rejected though the text does not say so, and a
    // C-FIND failure status counts as NoAnswer without the words "did not answer". A C-ECHO
    // failure status, by contrast, is Rejected and worded as a refusal.
    const Case cases[] = {
        {wlscu::rejectionCondition(wlscu::rejectReason(calledAet)),
         "OFFIS at pacs.example:104 rejected the association: Called AE Title Not Recognized",
         PeerAnswer::Rejected},
        {wlscu::rejectionCondition(wlscu::rejectReason(congestion)),
         "OFFIS at pacs.example:104 rejected the association: Temporary Congestion",
         PeerAnswer::Rejected},
        // A rejection without its reason still says what happened.
        {DUL_ASSOCIATIONREJECTED,
         "OFFIS at pacs.example:104 rejected the association: DUL Association Rejected",
         PeerAnswer::Rejected},
        {wlscu::statusCondition(wlscu::kEchoStatusCode, "C-ECHO", 0x0122,
                                "Refused: SOP Class Not Supported"),
         "OFFIS at pacs.example:104 refused the verification: status 0x0122: Refused: SOP "
         "Class Not Supported",
         PeerAnswer::Rejected},
        {NET_EC_NoAcceptablePresentationContexts,
         "OFFIS at pacs.example:104: No acceptable Presentation Contexts", PeerAnswer::Rejected},
        {makeOFCondition(OFM_dcmnet, DULC_TCPINITERROR, OF_error,
                         "TCP Initialization Error: Connection refused"),
         "OFFIS at pacs.example:104 did not answer: TCP Initialization Error: Connection refused",
         PeerAnswer::NoAnswer},
        {DIMSE_NODATAAVAILABLE,
         "OFFIS at pacs.example:104 did not answer: DIMSE No data available (timeout in "
         "non-blocking mode)",
         PeerAnswer::NoAnswer},
        {wlscu::statusCondition(wlscu::kFindStatusCode, "C-FIND", 0xa700,
                                "Refused: OutOfResources"),
         "OFFIS at pacs.example:104: C-FIND status 0xa700: Refused: OutOfResources",
         PeerAnswer::NoAnswer},
        {EC_Normal, "", PeerAnswer::Answered},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(peerAnswer(c.condition), c.answer);
        // A good condition has no failure to describe, so only its classification is checked.
        if (c.condition.good()) continue;
        // No report is passed here, so the reason in the text has to come from the condition
        // itself.
        EXPECT_EQ(peerFailureText(peer("OFFIS", "pacs.example", 104), c.condition),
                  wxString(c.text));
    }
}

// The reason of a rejection comes with the exchange's report; the text of
// the condition is not read for it.
TEST(FailureText, TheRejectionReasonComesWithTheReport) {
    wlscu::ExchangeReport report;
    report.rejectionReason = "Temporary Congestion";
    const PeerParams who = peer("OFFIS", "pacs.example", 104);
    // The two reasons differ on purpose: the condition carries "Local Limit Exceeded", the report
    // "Temporary Congestion", and only the report's may appear.
    EXPECT_EQ(peerFailureText(who, wlscu::rejectionCondition("Local Limit Exceeded"), &report),
              wxString("OFFIS at pacs.example:104 rejected the association: Temporary Congestion"));
    // With an empty reason in the report, the text falls back to that of the condition.
    report.rejectionReason.clear();
    EXPECT_EQ(peerFailureText(who, DUL_ASSOCIATIONREJECTED, &report),
              wxString("OFFIS at pacs.example:104 rejected the association: DUL Association Rejected"));
}

// A rejection compares equal to DCMTK's condition whatever reason it
// carries; other conditions carry none.
TEST(FailureText, TheRejectionReasonTravelsInTheCondition) {
    const OFCondition rejected = wlscu::rejectionCondition("Local Limit Exceeded");
    // Code that tests for DUL_ASSOCIATIONREJECTED relies on this equality to recognise a rejection
    // that carries a reason.
    EXPECT_EQ(rejected, DUL_ASSOCIATIONREJECTED);
    EXPECT_STREQ(rejected.text(), "DUL Association Rejected: Local Limit Exceeded");
    // The reason comes back without the "DUL Association Rejected: " that stands before it in the
    // condition's text. DCMTK's plain condition has nothing after its text and gives an empty
    // string.
    EXPECT_EQ(wlscu::rejectionReason(rejected), "Local Limit Exceeded");
    EXPECT_EQ(wlscu::rejectionReason(DUL_ASSOCIATIONREJECTED), "");
    EXPECT_EQ(wlscu::rejectionReason(DIMSE_NODATAAVAILABLE), "");
}

TEST(VerifyResult, EachResultIsAWordReadableOnItsColour) {
    struct Case {
        PeerAnswer answer;
        const char* text;
    };
    for (const Case& c : {Case{PeerAnswer::Answered, "answered"},
                          Case{PeerAnswer::NoAnswer, "no answer"},
                          Case{PeerAnswer::Rejected, "rejected"}}) {
        SCOPED_TRACE(c.text);
        const VerifyResultLook look = verifyResultLook(c.answer);
        EXPECT_EQ(look.text, wxString(c.text));
        // 4.5:1 is the WCAG AA minimum for normal-size text. Both colours come from the look, so
        // changing either one can break this.
        EXPECT_GE(contrast(look.foreground, look.background), 4.5);
    }
}

TEST(MessageHistory, KeepsTheNewestFirstWithinItsCapacity) {
    struct Case {
        std::vector<const char*> added;
        std::vector<const char*> kept;  // newest first
    };
    // With room for three, adding "d" drops "a", the oldest. In the third case the empty text
    // between the two "a" must not keep the second from counting as a repeat. In the last, the
    // longer text begins with the newest entry and takes its place, so two entries remain instead
    // of three.
    const Case cases[] = {
        {{"a", "b", "c"}, {"c", "b", "a"}},
        {{"a", "b", "c", "d"}, {"d", "c", "b"}},
        // Empty texts are no messages; a repeat is kept once.
        {{"a", "", "a"}, {"a"}},
        // A note appended to the last text replaces it.
        {{"a", "Start failed", "Start failed (journal not written)"},
         {"Start failed (journal not written)", "a"}},
    };
    for (const Case& c : cases) {
        MessageHistory history(3);
        for (const char* text : c.added) history.add(text);
        std::vector<wxString> expected(c.kept.begin(), c.kept.end());
        // Both sides are copied into vectors, so the comparison does not depend on the container
        // the history uses.
        EXPECT_EQ(std::vector<wxString>(history.messages().begin(), history.messages().end()),
                  expected);
    }
    MessageHistory history;
    history.add(wxT("one"));
    history.add(wxT("two"));
    // Each message ends with a line break, the last one included, and the newest comes first.
    EXPECT_EQ(history.text(), wxT("two\none\n"));
}
