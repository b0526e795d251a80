// SPDX-License-Identifier: Apache-2.0
// DCMTK reads, prints and frees a data set recursively: its reader takes
// about 1.5 KB of stack per level of sequence nesting, so some 5,000 levels
// fill the 8 MB stack of the GUI thread. A message of
// kMaxIncomingMessageBytes (guardedtransport.h) holds at most 16,383 levels
// (16 bytes each: a sequence header and an item header), about 25 MB of
// stack; the exchanges therefore run on a stack sized for that bound while
// the calling thread waits for them.
#pragma once

#include <cstddef>
#include <functional>

namespace wlscu {

// Ten times the deepest nesting of a bounded message, for the printer, the
// destructor and the larger frames of a sanitizer build. Reserved, not
// committed: only the pages that a deep message touches are ever used.
constexpr size_t kLargeStackBytes = size_t{256} << 20;

// Runs work to its end on a thread with a stack of kLargeStackBytes and
// returns when it has ended (an exception it throws is rethrown here). The
// caller's thread only calls whileWaiting (when given) every intervalMs
// meanwhile, so work may touch whatever the caller could. Without the
// resources for such a thread, work runs on the caller's own stack.
void runWithLargeStack(const std::function<void()>& work,
                       const std::function<void()>& whileWaiting = {},
                       int intervalMs = 50);

}  // namespace wlscu
