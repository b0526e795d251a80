// SPDX-License-Identifier: Apache-2.0
// The messages not yet delivered, in order, in memory and in a private
// file, so that a message survives a repository that is down and a program
// that ends before it returns. The file holds the messages octet-counted,
// one after the other; it never holds more than the limit: the oldest
// messages make room for a new one, and the note says so.
//
// Not synchronised: its owner holds a lock around every call.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <string>

namespace audit {

class Spool {
public:
    using Note = std::function<void(const std::string&)>;

    // Opens (or makes, mode 0600) the file at path and takes up what it
    // holds. A symbolic link, anything but a regular file, a file with more
    // than one name or another user's file is refused: the messages are
    // then kept in memory only, and note says why. An empty path keeps them
    // in memory only without a note.
    Spool(const std::string& path, size_t limitBytes, Note note);
    ~Spool();
    Spool(const Spool&) = delete;
    Spool& operator=(const Spool&) = delete;

    void push(const std::string& message);
    bool empty() const { return m_messages.empty(); }
    size_t size() const { return m_messages.size(); }
    const std::string& front() const { return m_messages.front(); }
    // The front message was delivered.
    void pop();

private:
    void open(const std::string& path);
    void load();
    void rewrite();
    void append(const std::string& frame);

    std::string m_path;
    size_t m_limit;
    Note m_note;
    int m_fd = -1;
    std::deque<std::string> m_messages;
    size_t m_bytes = 0;           // framed size of m_messages
    size_t m_deliveredBytes = 0;  // framed size still in the file though delivered
};

}  // namespace audit
