// SPDX-License-Identifier: Apache-2.0
// Preloaded into DCMTK's wlmscpfs by scripts/demo-providers: wlmscpfs has
// no option to choose its listening address and binds to every interface.
// This turns a bind() to the wildcard address into a bind() to the
// loopback address, so that the demo worklist provider answers on
// 127.0.0.1 only. Any other bind() goes through unchanged.
#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

namespace {

using BindFunction = int (*)(int, const sockaddr*, socklen_t);

BindFunction realBind() {
    static const BindFunction function =
        reinterpret_cast<BindFunction>(dlsym(RTLD_NEXT, "bind"));
    return function;
}

}  // namespace

extern "C" int bind(int fd, const sockaddr* address, socklen_t length) {
    if (address != nullptr && address->sa_family == AF_INET &&
        length >= sizeof(sockaddr_in)) {
        sockaddr_in v4;
        std::memcpy(&v4, address, sizeof v4);
        if (v4.sin_addr.s_addr == htonl(INADDR_ANY)) {
            v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            return realBind()(fd, reinterpret_cast<const sockaddr*>(&v4),
                              sizeof v4);
        }
    } else if (address != nullptr && address->sa_family == AF_INET6 &&
               length >= sizeof(sockaddr_in6)) {
        sockaddr_in6 v6;
        std::memcpy(&v6, address, sizeof v6);
        if (IN6_IS_ADDR_UNSPECIFIED(&v6.sin6_addr)) {
            v6.sin6_addr = in6addr_loopback;
            return realBind()(fd, reinterpret_cast<const sockaddr*>(&v6),
                              sizeof v6);
        }
    }
    return realBind()(fd, address, length);
}
