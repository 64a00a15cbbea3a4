/*
 * Checks that ScopedClock puts a ManualClock behind Clock() for its scope, that the fake advances
 * only by its sleeps, and that Clock() leaves the fake once the scope ends.
 */
#include "common/EngineClock.h"

#include <gtest/gtest.h>

using namespace corvana;

TEST(EngineClock, ManualClockAdvancesOnSleepAndIsInstalledForAScope) {
    ManualClock fake;
    const auto realBefore = Clock().TickMs();
    {
        ScopedClock scope(fake);
        const auto start = Clock().TickMs();
        Clock().SleepMs(120000);
        EXPECT_EQ(Clock().TickMs() - start, 120000u);
        EXPECT_EQ(fake.SleptMs(), 120000u);
    }
    // The real clock's ticks cannot have gone backwards across the scope, so this holds however
    // long the sleep inside it was.
    EXPECT_GE(Clock().TickMs(), realBefore);
    EXPECT_NE(&Clock(), static_cast<EngineClock*>(&fake));
}
