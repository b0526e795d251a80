// The sequences of the MPPS messages, from the selected record and from
// the settings as last saved.
#include "AppDelegate.h"

#include "DefaultsController.h"
#include "mppsdata.h"

DcmSequenceOfItems* AppDelegate::getSequence_0040_0270_ssa(int index) {
    return mpps::scheduledStepAttributes(m_records[index]).release();
}

// Read on every call, so what the preferences saved applies to the next N-SET.
DcmSequenceOfItems* AppDelegate::getSequence_0040_0340_ps() {
    DefaultsController* store = DefaultsController::Instance();
    const mpps::SeriesTexts texts = mpps::encodeSeriesTexts(
        store->getString("ProtocolName", "PROTOCOL UNDEFINED"),
        store->getString("PerformingPhysicianName", "Phys.Name"),
        store->getString("OperatorsName", "Op.Name"));
    return mpps::performedSeries(texts, mpps::newSeriesInstanceUid()).release();
}
