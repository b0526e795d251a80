// SPDX-License-Identifier: Apache-2.0
#include "environment.h"

#include "wlscu.h"

#include "dcmtk/oflog/oflog.h"

#include <gtest/gtest.h>

#include <utility>

namespace zwltest {

namespace {

// Puts process-wide state back after each test case through a Google Test listener. The DCMTK log
// level to return to is the one found when the listener is constructed, so isolateTestCases has to
// run before the tests and before anything else changes that level. The caller's extra hook runs
// last, once the client's own state is reset.
class ResetAfterEachCase : public testing::EmptyTestEventListener {
public:
    explicit ResetAfterEachCase(std::function<void()> extra)
        : m_extra(std::move(extra)),
          m_logLevel(OFLog::getLogger("dcmtk").getChainedLogLevel()) {}

    void OnTestEnd(const testing::TestInfo&) override {
        // Reconfiguring replaces the console appender too; only a case that
        // changed the level (and so reconfigured already) gets it again.
        if (OFLog::getLogger("dcmtk").getChainedLogLevel() != m_logLevel)
            OFLog::configure(m_logLevel);
        WLSCU::abortAssociation();
        WLSCU::eventHandler = nullptr;
        WLSCU::queryResults.clear();
        wlscu::setWaitHook({});
        if (m_extra) m_extra();
    }

private:
    std::function<void()> m_extra;
    OFLogger::LogLevel m_logLevel;
};

}  // namespace

void isolateTestCases(std::function<void()> extra) {
    // The listener list takes ownership of the object and deletes it.
    testing::UnitTest::GetInstance()->listeners().Append(
        new ResetAfterEachCase(std::move(extra)));
}

wlscu::Limits shortLimits(int milliseconds) {
    wlscu::Limits limits;
    wlscu::Timeouts& t = limits.timeouts;
    t.associateMs = t.echoMs = t.findMessageMs = t.nResponseMs = t.closingMs = milliseconds;
    // The default of 500 gives a grace of 250.
    t.cancelGraceMs = milliseconds / 2;
    return limits;
}

void expectIdle() {
    EXPECT_EQ(WLSCU::assoc, nullptr);
    EXPECT_EQ(WLSCU::net, nullptr);
}

}  // namespace zwltest
