// SPDX-License-Identifier: Apache-2.0
#include "messagehistory.h"

void MessageHistory::add(const wxString& text) {
    if (text.empty()) return;
    // With "Sent" in front, "Sent, not saved" or another "Sent" replaces it; the shorter text
    // arriving after the longer one is added.
    if (!m_messages.empty() && text.StartsWith(m_messages.front())) m_messages.pop_front();
    m_messages.push_front(text);
    while (m_messages.size() > m_capacity) m_messages.pop_back();
}

wxString MessageHistory::text() const {
    wxString all;
    for (const wxString& message : m_messages) all << message << wxT('\n');
    return all;
}
