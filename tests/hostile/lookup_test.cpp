// SPDX-License-Identifier: Apache-2.0
// The peer's host name is looked up under the association's deadline and
// the operator's cancel, against a name service that stalls until the test
// lets it answer: the operation ends while the lookup still hangs.
#include "capture.h"
#include "environment.h"
#include "exchange.h"
#include "pdu.h"
#include "rawpeer.h"
#include "stalledresolver.h"
#include "wlscu.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

using namespace rawpdu;
using zwltest::RawPeer;
using zwltest::StreamCapture;
namespace resolver = zwltest::stalledresolver;

namespace {

std::string send(const Bytes& bytes) { return "send " + toHex(bytes) + "\n"; }

// An orderly Verification peer.
const std::string kEcho =
    "recv\nac\nrecv\n" + send(echoRsp(1, 0)) + "recv\n" + send(releaseRp()) + "drain\n";

// Whether a lookup is held by the name service now, or comes to be within
// a while (its thread may start late on a busy machine).
bool lookupHangs() {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (resolver::waiting() == 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return resolver::waiting() == 1;
}

// Lets the stalled lookups go at the end of a case, whatever happened.
struct Released {
    ~Released() {
        resolver::release();
        wlscu::setWaitHook({});
    }
};

}  // namespace

// While the name service stalls, Esc ends the operation, and so does the
// association's deadline; a name service that answers in time is waited
// for, and its address used.
TEST(HostLookup, EndsAtTheCancelOrTheDeadlineWhileTheResolverStalls) {
    const struct {
        const char* name;
        bool cancel;        // Esc once the lookup stalls
        bool answer;        // the name service answers once the lookup stalls
        int associateMs;
        const char* text;   // "{host}" and "{port}" stand for the peer's
    } cases[] = {
        {"Esc", true, false, wlscu::Timeouts{}.associateMs,
         "association request cancelled by the operator"},
        {"deadline", false, false, 500,
         "the host name {host} was not resolved within 0.5 s: the name service did not "
         "answer (check the station's DNS settings, or give the address)"},
        {"answered in time", false, true, wlscu::Timeouts{}.associateMs, "Normal"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Released released;
        RawPeer peer(kEcho);
        ASSERT_TRUE(peer.listening());
        const std::string host = std::string("peer") + resolver::kDomain;
        wlscu::Limits limits;
        limits.timeouts.associateMs = c.associateMs;
        bool stalled = false;
        wlscu::setWaitHook([&](const wlscu::WaitProgress&) {
            if (resolver::waiting() == 0) return wlscu::WaitDecision::Continue;
            stalled = true;
            if (c.answer) resolver::release();
            return c.cancel ? wlscu::WaitDecision::Cancel : wlscu::WaitDecision::Continue;
        });
        StreamCapture cap;
        const OFCondition cond = wlscu::verify(
            wlscu::parametersFor("DUZAZURORU", "RAWPEER", host.c_str(), peer.port(), "", limits));
        wlscu::setWaitHook({});
        // Ended while the lookup still hung, unless it was let go.
        if (c.answer) EXPECT_EQ(resolver::waiting(), 0);
        else EXPECT_TRUE(lookupHangs());
        if (c.cancel) EXPECT_TRUE(stalled);
        std::string text = c.text;
        if (const auto at = text.find("{host}"); at != std::string::npos) text.replace(at, 6, host);
        if (const auto at = text.find("{port}"); at != std::string::npos)
            text.replace(at, 6, std::to_string(peer.port()));
        EXPECT_EQ(cond.text(), text);
        zwltest::expectIdle();
    }
}
