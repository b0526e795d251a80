// SPDX-License-Identifier: Apache-2.0
// The one-command-at-a-time rule of the main window, without a window.
#include "commandguard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// What arrives while a command runs, and what the guard makes of it.
enum class Arrives { Nothing, Command, Close, CloseTwice, CommandThenClose };

struct Case {
    const char* name;
    Arrives arrives;
    int closesAfterwards;
};

}  // namespace

TEST(CommandGuard, ACommandNeverRunsInsideAnotherAndACloseWaitsForItsEnd) {
    const Case cases[] = {
        {"nothing", Arrives::Nothing, 0},
        {"a second command", Arrives::Command, 0},
        {"a close", Arrives::Close, 1},
        {"two closes", Arrives::CloseTwice, 1},
        {"a command, then a close", Arrives::CommandThenClose, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> events;
        CommandGuard guard([&] { events.push_back("close"); }, [&] { events.push_back("ended"); });
        bool secondRan = false;
        {
            const CommandGuard::Scope first = guard.enter();
            ASSERT_TRUE(first);
            EXPECT_TRUE(guard.running());
            if (c.arrives == Arrives::Command || c.arrives == Arrives::CommandThenClose) {
                const CommandGuard::Scope second = guard.enter();
                secondRan = static_cast<bool>(second);
            }
            if (c.arrives != Arrives::Nothing && c.arrives != Arrives::Command)
                EXPECT_FALSE(guard.closeNow());
            if (c.arrives == Arrives::CloseTwice) EXPECT_FALSE(guard.closeNow());
            EXPECT_TRUE(guard.running());
            EXPECT_TRUE(events.empty());
        }
        EXPECT_FALSE(secondRan);
        EXPECT_FALSE(guard.running());
        EXPECT_FALSE(guard.closePending());
        // Once, for the command that ran; the close after it.
        const std::vector<std::string> expected =
            c.closesAfterwards == 1 ? std::vector<std::string>{"ended", "close"}
                                    : std::vector<std::string>{"ended"};
        EXPECT_EQ(events, expected);
        // Afterwards the window closes at once and commands run again.
        EXPECT_TRUE(guard.closeNow());
        EXPECT_TRUE(guard.enter());
    }
}

// A refused command leaves the running one's hold as it was.
TEST(CommandGuard, ARefusedScopeReleasesNothing) {
    int closes = 0;
    CommandGuard guard([&] { ++closes; });
    CommandGuard::Scope first = guard.enter();
    { const CommandGuard::Scope refused = guard.enter(); }
    EXPECT_TRUE(guard.running());
    EXPECT_FALSE(guard.closeNow());
    CommandGuard::Scope moved(std::move(first));
    EXPECT_TRUE(guard.running());
    EXPECT_EQ(closes, 0);
    { const CommandGuard::Scope gone(std::move(moved)); }
    EXPECT_FALSE(guard.running());
    EXPECT_EQ(closes, 1);
}
