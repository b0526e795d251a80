// SPDX-License-Identifier: Apache-2.0
// The last texts of the status bar, for the operator who missed one or
// could not read it whole: the status bar shows one line and cuts it.
#pragma once

#include <wx/string.h>

#include <cstddef>
#include <deque>

class MessageHistory {
public:
    static constexpr std::size_t kDefaultCapacity = 20;

    explicit MessageHistory(std::size_t capacity = kDefaultCapacity) : m_capacity(capacity) {}

    // An empty text is no message. A text that only adds to the last one
    // (a note appended to a failure) takes its place, and a repeat of the
    // last one is kept once.
    void add(const wxString& text);

    // Newest first.
    const std::deque<wxString>& messages() const { return m_messages; }

    // One message a line, newest first.
    wxString text() const;

private:
    std::size_t m_capacity;
    std::deque<wxString> m_messages;
};
