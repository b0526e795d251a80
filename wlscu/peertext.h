// SPDX-License-Identifier: Apache-2.0
// Text that a peer chose, made safe to show: on the console, in a condition
// and in the window's status bar it must stay one line of a bounded length
// and must not be able to forge lines of the program's own.
#pragma once

#include <cstddef>
#include <string>

namespace wlscu {

constexpr std::size_t kMaxPeerTextChars = 256;

// Control characters (newlines included) and the byte 0x7F become \n, \r,
// \t or \xHH; a text longer than maxChars is cut there and ends with
// "... (N bytes)", N being its whole length. Other bytes (the peer's
// character set) pass unchanged.
std::string printablePeerText(const std::string& text, std::size_t maxChars = kMaxPeerTextChars);

// Why a UID cannot be used ("" when it can): at most 64 characters, digits
// and dots only, no empty component, no leading zero in a component.
std::string uidProblem(const std::string& uid);

}  // namespace wlscu
