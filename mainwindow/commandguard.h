// SPDX-License-Identifier: Apache-2.0
// One command of the main window at a time. Every command enters the guard
// before it can hand out events (a Yield, a modal dialog, the network
// client's waiting hook): a command that arrives meanwhile is refused, and
// a close of the window waits until the running command has ended, because
// a window destroyed under its running handler is a crash.
#pragma once

#include <functional>

class CommandGuard {
public:
    // ended is called whenever a command ends; closeWindow carries out a
    // close that had to wait, after the command that held it up.
    explicit CommandGuard(std::function<void()> closeWindow,
                          std::function<void()> ended = std::function<void()>());
    CommandGuard(const CommandGuard&) = delete;
    CommandGuard& operator=(const CommandGuard&) = delete;

    // Held while a command runs; an empty one when the command was refused.
    class Scope {
    public:
        Scope(Scope&& other) noexcept : m_guard(other.m_guard) { other.m_guard = nullptr; }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
        Scope& operator=(Scope&&) = delete;
        ~Scope();
        explicit operator bool() const { return m_guard != nullptr; }

    private:
        friend class CommandGuard;
        explicit Scope(CommandGuard* guard) : m_guard(guard) {}
        CommandGuard* m_guard;
    };

    // The command may run while the scope lives, unless another one runs.
    [[nodiscard]] Scope enter();
    bool running() const { return m_running; }

    // A close of the window: true when it may happen now; false when a
    // command runs, and the close is carried out once it has ended.
    bool closeNow();
    bool closePending() const { return m_closePending; }

private:
    void leave();

    std::function<void()> m_closeWindow;
    std::function<void()> m_ended;
    bool m_running = false;
    bool m_closePending = false;
};
