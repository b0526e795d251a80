// SPDX-License-Identifier: Apache-2.0
// The sequences of the MPPS messages, from the selected record and from
// the settings as last saved.
#include "AppDelegate.h"

#include "settings.h"
#include "seriestexts.h"

DcmSequenceOfItems* AppDelegate::getSequence_0040_0270_ssa(int index) {
    return mpps::scheduledStepAttributes(m_worklist.record(index)).release();
}

// Read on every call, so what the preferences saved applies to the next N-SET.
DcmSequenceOfItems* AppDelegate::getSequence_0040_0340_ps() {
    return getSequence_0040_0340_ps(mpps::newSeriesInstanceUid());
}

DcmSequenceOfItems* AppDelegate::getSequence_0040_0340_ps(const std::string& seriesInstanceUid) {
    const mpps::SeriesTexts texts = mpps::encodeSeriesTexts(
        settings::read(settings::protocolName),
        settings::read(settings::performingPhysicianName),
        settings::read(settings::operatorsName));
    return mpps::performedSeries(texts, seriesInstanceUid).release();
}
