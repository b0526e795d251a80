// SPDX-License-Identifier: Apache-2.0
// The main window after a provider that broke the protocol: the query
// fails visibly, and the very next query against a sound provider fills
// the grids as if nothing had happened.
#include "capture.h"
#include "pdu.h"
#include "rawpeer.h"
#include "window.h"

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdatset.h"
#include "dcmtk/dcmdata/dcdeftag.h"

#include <gtest/gtest.h>

using namespace rawpdu;
using namespace zwltest;

namespace {

// Drives the main window against a scripted peer that breaks off or goes wrong, then against a
// generated worklist. A script is text with one command a line, and send() turns raw PDU bytes
// into such a line. Both queries of a case share one window, so whatever the failed one leaves
// behind meets the next.
std::string send(const Bytes& bytes) { return "send " + toHex(bytes) + "\n"; }

}  // namespace

TEST(HostilePeerWindow, TheWindowWorksOnAfterABrokenProvider) {
    DcmDataset identifier;
    identifier.putAndInsertString(DCM_PatientName, "Broken^Peer");
    const Bytes pending = findRsp(1, 0xff00, 0x0001) + pdata(dataset(identifier), false);
    // Each case starts with a pending response (0xff00). Then comes an abort, a PDU of type 0x09,
    // which the DICOM upper layer does not define, or zero bytes in place of the identifier.
    const std::string cases[] = {
        send(pending + abortPdu()),
        send(pending + header(0x09, 4) + Bytes(4, '\0')) + "recv\n" + send(releaseRp()),
        send(findRsp(1, 0xff00, 0x0001) + pdata(Bytes(20000, '\0'), false, 40000)) + "recv\n" +
            send(releaseRp()),
    };
    for (const std::string& broken : cases) {
        MainWindow window;
        RawPeer peer("recv\nac\nrecv\nrecv\n" + broken + "drain\n");
        ASSERT_TRUE(peer.listening());
        window.useWorklistPeer(peer.port());
        {
            StreamCapture cap;
            window.query();
            EXPECT_NE(cap.out().find("Query error\n"), std::string::npos) << cap.out();
        }
        EXPECT_TRUE(window.status().StartsWith(wxT("Query failed: "))) << window.status();

        auto sound = serve(window, {"--generate", "2"});
        StreamCapture cap;
        window.query();
        EXPECT_EQ(window->gridRP()->GetCellValue(0, 0), wxT("Patient, 1"));
        EXPECT_EQ(window->gridRP()->GetCellValue(1, 0), wxT("Patient, 2"));
        // The first query's failure text must have been replaced by now.
        EXPECT_FALSE(window.status().StartsWith(wxT("Query failed: "))) << window.status();
    }
}
