/*
 * Turns sense data into the classes that tell a sender to wait, resend or give up. Every entry
 * point ends in the code-based ClassifySense, and its order of tests settles which class wins when
 * a sense matches more than one.
 */
#include "drive/SenseClass.h"

namespace corvana {

SenseClass ClassifySense(const mmc::SenseCode& sense) {
    // Polling loops have always looked at the ASC alone: drives that report
    // 04h under another key are still busy.
    if (sense.asc == mmc::kAscNotReady) return SenseClass::NotReady;
    // This is tested after the not-ready test and before 3Ah, so key 6h with ASC 3Ah is Attention,
    // while key 2h with ASC 04h is NotReady.
    if (sense.key == mmc::kKeyUnitAttention) return SenseClass::Attention;
    if (sense.asc == mmc::kAscMediumNotPresent) return SenseClass::NoMedium;
    if (sense.asc == 0) return SenseClass::Clear;
    return SenseClass::Failed;
}

SenseClass ClassifySense(const std::uint8_t* fixedSense) { return ClassifySense(mmc::SenseOf(fixedSense)); }

SenseClass ClassifyCommand(const mmc::SenseCode& sense, bool transportFailed) {
    return transportFailed ? SenseClass::Lost : ClassifySense(sense);
}

SenseClass ClassifyPolledSense(const std::uint8_t* fixedSense, bool answered) {
    constexpr std::uint8_t kValidCurrent = 0xF0;
    if (!answered || fixedSense[0] == kValidCurrent) return SenseClass::NotReady;
    return ClassifySense(fixedSense);
}

bool WriteRetryable(SenseClass sense, bool targetBusy) {
    return targetBusy || sense == SenseClass::NotReady || sense == SenseClass::Clear;
}

}  // namespace corvana
