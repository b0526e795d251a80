// SPDX-License-Identifier: Apache-2.0
#include "stalledresolver.h"

#include <dlfcn.h>
#include <netdb.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>

namespace zwltest::stalledresolver {

namespace {

std::mutex g_mutex;
std::condition_variable g_changed;
unsigned g_generation = 0;  // how many times the waiting ones were let go
int g_waiting = 0;

// A stalled lookup ends by itself after this, as a resolver gives up in
// the end; no test waits that long.
constexpr auto kGiveUp = std::chrono::seconds(60);

bool stalls(const char* name) {
    if (name == nullptr) return false;
    const std::size_t length = std::strlen(name);
    const std::size_t suffix = std::strlen(kDomain);
    return length > suffix && std::strcmp(name + length - suffix, kDomain) == 0;
}

}  // namespace

int waiting() {
    const std::lock_guard<std::mutex> lock(g_mutex);
    return g_waiting;
}

void release() {
    const std::lock_guard<std::mutex> lock(g_mutex);
    ++g_generation;
    g_waiting = 0;
    g_changed.notify_all();
}

}  // namespace zwltest::stalledresolver

extern "C" int getaddrinfo(const char* node, const char* service, const addrinfo* hints,
                           addrinfo** result) {
    using namespace zwltest::stalledresolver;
    using Real = int (*)(const char*, const char*, const addrinfo*, addrinfo**);
    static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "getaddrinfo"));
    if (stalls(node)) {
        std::unique_lock<std::mutex> lock(g_mutex);
        const unsigned generation = g_generation;
        ++g_waiting;
        if (!g_changed.wait_for(lock, kGiveUp, [&] { return g_generation != generation; })) {
            --g_waiting;
            return EAI_NONAME;
        }
        node = "127.0.0.1";
    }
    return real(node, service, hints, result);
}
