// SPDX-License-Identifier: Apache-2.0
#include "seriestexts.h"

#include "peer.h"

namespace mpps {

// Picks one conversion for all three texts at once, so the returned struct never mixes two
// encodings.
SeriesTexts encodeSeriesTexts(const wxString& protocolName,
                              const wxString& performingPhysicianName,
                              const wxString& operatorsName) {
    if (isAscii(protocolName) && isAscii(performingPhysicianName) &&
        isAscii(operatorsName))
        return SeriesTexts{toLocal8(protocolName), toLocal8(performingPhysicianName),
                           toLocal8(operatorsName)};
    // With "CT head" and "Müller" both texts come through here; the ASCII one has the same bytes
    // in UTF-8.
    return SeriesTexts{toUtf8(protocolName), toUtf8(performingPhysicianName),
                       toUtf8(operatorsName)};
}

}  // namespace mpps
