// SPDX-License-Identifier: Apache-2.0
// The Performed Series texts as the settings hold them (wide texts), made
// into the 8-bit values the N-SET carries.
#pragma once

#include "mppsdata.h"

#include <wx/string.h>

namespace mpps {

// Plain ASCII texts are converted with the locale's conversion. When any of
// them is not plain ASCII, all three become UTF-8: the locale may not be
// able to express them, and the N-SET then declares UTF-8 (nSetModifications).
SeriesTexts encodeSeriesTexts(const wxString& protocolName,
                              const wxString& performingPhysicianName,
                              const wxString& operatorsName);

}  // namespace mpps
