#include "loopback.h"

#include "dcmtk/oflog/oflog.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <streambuf>

namespace zwlfuzz {

namespace {

void put16(Bytes& b, uint32_t v) {
    b.push_back(static_cast<char>(v >> 8));
    b.push_back(static_cast<char>(v));
}

void put32(Bytes& b, uint32_t v) {
    put16(b, v >> 16);
    put16(b, v);
}

// An item or sub-item of an association PDU: type, reserved, length.
Bytes item(unsigned type, const Bytes& content) {
    Bytes b;
    b.push_back(static_cast<char>(type));
    b.push_back(0);
    put16(b, static_cast<uint32_t>(content.size()));
    return b + content;
}

Bytes title(const char* text) {
    Bytes t(text);
    t.resize(16, ' ');
    return t;
}

class NullBuffer : public std::streambuf {
protected:
    int overflow(int c) override { return c == traits_type::eof() ? 0 : c; }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

}  // namespace

LoopbackPeer& sharedPeer() {
    static LoopbackPeer peer;
    return peer;
}

Bytes pdu(unsigned type, const Bytes& body) {
    Bytes b;
    b.push_back(static_cast<char>(type));
    b.push_back(0);
    put32(b, static_cast<uint32_t>(body.size()));
    return b + body;
}

const char* const kTransferSyntaxes[3] = {"1.2.840.10008.1.2", "1.2.840.10008.1.2.1",
                                          "1.2.840.10008.1.2.2"};

LoopbackPeer::LoopbackPeer() {
    // A client that writes after this side has gone must see an error, not
    // end the process.
    std::signal(SIGPIPE, SIG_IGN);
    m_listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (m_listener < 0 || bind(m_listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        listen(m_listener, 4) != 0 ||
        getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        std::abort();
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { serve(); });
}

LoopbackPeer::~LoopbackPeer() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    shutdown(m_listener, SHUT_RDWR);  // ends the accept
    m_thread.join();
    close(m_listener);
}

void LoopbackPeer::answerWith(Bytes bytes) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_answer = std::move(bytes);
}

void LoopbackPeer::serve() {
    for (;;) {
        const int fd = accept(m_listener, nullptr, nullptr);
        // The answer is sent from where it is: an allocation on this thread
        // that outlived the input would look like a leak to the fuzzer.
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_stopping) {
            if (fd >= 0) close(fd);
            return;
        }
        if (fd < 0) continue;
        // A client that stops reading must not hold this side forever.
        const timeval limit{5, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
        for (size_t sent = 0; sent < m_answer.size();) {
            const ssize_t n =
                send(fd, m_answer.data() + sent, m_answer.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) break;
            sent += static_cast<size_t>(n);
        }
        lock.unlock();
        shutdown(fd, SHUT_WR);
        char sink[4096];
        while (recv(fd, sink, sizeof sink, 0) > 0) {
        }
        close(fd);
    }
}

Bytes associateAc(const char* transferSyntax) {
    Bytes body;
    put16(body, 1);  // protocol version
    put16(body, 0);
    body += title("FUZZ") + title("ZWLFUZZ") + Bytes(32, '\0');
    body += item(0x10, "1.2.840.10008.3.1.1.1");
    body += item(0x21, Bytes{'\x01', '\0', '\0', '\0'} + item(0x40, transferSyntax));
    Bytes maxLength;
    put32(maxLength, 16384);
    body += item(0x50, item(0x51, maxLength));
    return pdu(0x02, body);
}

Bytes pdata(const Bytes& fragment, unsigned control, unsigned contextId) {
    Bytes pdv;
    put32(pdv, static_cast<uint32_t>(fragment.size() + 2));
    pdv.push_back(static_cast<char>(contextId));
    pdv.push_back(static_cast<char>(control));
    return pdu(0x04, pdv + fragment);
}

Bytes echoResponseAndRelease() {
    // Implicit VR Little Endian command elements of group 0000: element
    // number, value; the group length comes first.
    auto element = [](uint16_t number, const Bytes& value) {
        Bytes e{'\0', '\0', static_cast<char>(number), static_cast<char>(number >> 8)};
        const uint32_t length = static_cast<uint32_t>(value.size());
        for (int shift = 0; shift < 32; shift += 8) e.push_back(static_cast<char>(length >> shift));
        return e + value;
    };
    auto us = [](uint16_t v) { return Bytes{static_cast<char>(v), static_cast<char>(v >> 8)}; };
    const Bytes elements = element(0x0002, Bytes("1.2.840.10008.1.1", 18)) +
                           element(0x0100, us(0x8030)) + element(0x0120, us(1)) +
                           element(0x0800, us(0x0101)) + element(0x0900, us(0));
    const uint32_t length = static_cast<uint32_t>(elements.size());
    const Bytes command =
        element(0x0000, us(static_cast<uint16_t>(length)) + us(static_cast<uint16_t>(length >> 16))) +
        elements;
    return pdata(command, 0x03) + pdu(0x06, Bytes(4, '\0'));
}

void silenceConsole() {
    if (std::getenv("ZWL_FUZZ_VERBOSE") != nullptr) return;
    static NullBuffer nowhere;
    std::cout.rdbuf(&nowhere);
    std::cerr.rdbuf(&nowhere);
    std::clog.rdbuf(&nowhere);
    OFLog::configure(OFLogger::OFF_LOG_LEVEL);
}

}  // namespace zwlfuzz
