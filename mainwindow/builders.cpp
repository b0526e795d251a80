#include "AppDelegate.h"

DcmSequenceOfItems* AppDelegate::getSequence_0040_0270_ssa(int) { return nullptr; }
DcmSequenceOfItems* AppDelegate::getSequence_0040_0340_ps() { return nullptr; }
