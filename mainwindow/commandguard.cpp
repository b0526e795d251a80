// SPDX-License-Identifier: Apache-2.0
#include "commandguard.h"

#include <utility>

// Keeps one flag for the running command and one for a waiting close; enter sets the first, and
// the end of its Scope clears it through leave, which then carries out the close.
CommandGuard::CommandGuard(std::function<void()> closeWindow, std::function<void()> ended)
    : m_closeWindow(std::move(closeWindow)), m_ended(std::move(ended)) {}

CommandGuard::Scope::~Scope() {
    if (m_guard != nullptr) m_guard->leave();
}

CommandGuard::Scope CommandGuard::enter() {
    if (m_running) return Scope(nullptr);
    m_running = true;
    return Scope(this);
}

bool CommandGuard::closeNow() {
    if (!m_running) return true;
    m_closePending = true;
    return false;
}

void CommandGuard::leave() {
    m_running = false;
    if (m_ended) m_ended();
    if (!m_closePending) return;
    m_closePending = false;
    // m_running is already false here.
    m_closeWindow();
}
