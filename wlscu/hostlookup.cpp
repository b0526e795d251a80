// SPDX-License-Identifier: Apache-2.0
#include "hostlookup.h"

#include "exchange.h"

#include "dcmtk/ofstd/ofstd.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <system_error>
#include <thread>

namespace wlscu {

namespace {

// One lookup, shared by the waiting exchange and the helper thread; the
// last of them to let go frees it.
struct PendingLookup {
    explicit PendingLookup(std::string name)
        : host(std::move(name)), signal(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~PendingLookup() {
        if (signal >= 0) ::close(signal);
    }
    PendingLookup(const PendingLookup&) = delete;
    PendingLookup& operator=(const PendingLookup&) = delete;

    void run() {
        OFStandard::getAddressByHostname(host.c_str(), address);
        finished.store(true, std::memory_order_release);
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(signal, &one, sizeof one);
    }

    const std::string host;
    const int signal;  // readable once the lookup finished
    OFSockAddr address;
    std::atomic<bool> finished{false};
};

LookupResult resultOf(const OFSockAddr& found, OFSockAddr& address) {
    if (found.getFamily() == 0) return LookupResult::Unknown;
    address = found;
    return LookupResult::Found;
}

}  // namespace

LookupResult lookUpHost(const std::string& host, OFSockAddr& address, WaitControl& waits) {
    const auto pending = std::make_shared<PendingLookup>(host);
    bool started = pending->signal >= 0;
    if (started) {
        try {
            std::thread([pending] { pending->run(); }).detach();
        } catch (const std::system_error&) {
            started = false;
        }
    }
    // Without a thread to spare, the lookup runs here as it always could.
    if (!started) {
        pending->run();
        return resultOf(pending->address, address);
    }
    while (!pending->finished.load(std::memory_order_acquire))
        if (waits.waitReadable(pending->signal, -1) != WaitControl::Result::Ready)
            return LookupResult::Interrupted;
    return resultOf(pending->address, address);
}

}  // namespace wlscu
