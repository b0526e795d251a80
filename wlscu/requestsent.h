// Whether the request of the last MPPS operation may have reached the
// provider. A failure before the request is written (no association, a
// refused one, a cancel during the negotiation) leaves the provider
// untouched; after the first byte of it went out, a failure may hide a step
// the provider created or ended, and the caller must treat it as uncertain.
#pragma once

namespace wlscu {

// Set when an N-service request starts to be written; cleared by
// WLSCU::createMMPS and WLSCU::updateMMPS before they start.
bool requestMayHaveReachedPeer();
void noteRequestWriting(bool writing);

}  // namespace wlscu
