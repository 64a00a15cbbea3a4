// The one classification of a failed command's sense, and the decisions the
// writer, the waits and the drive probe take from it.
#include <gtest/gtest.h>

#include "drive/SenseClass.h"

namespace corvana {
namespace {

struct Row {
    std::uint8_t key, asc, ascq;
    SenseClass expected;
};

constexpr Row kRows[] = {
    {0x0, 0x00, 0x00, SenseClass::Clear},      // nothing said (transport failure, busy status)
    {0x3, 0x00, 0x00, SenseClass::Clear},      // a key without a reason: as before, no reason to give up
    {0x2, 0x04, 0x00, SenseClass::NotReady},   // not ready, cause not reportable
    {0x2, 0x04, 0x01, SenseClass::NotReady},   // becoming ready
    {0x2, 0x04, 0x04, SenseClass::NotReady},   // format in progress
    {0x2, 0x04, 0x07, SenseClass::NotReady},   // blank / close in progress
    {0x2, 0x04, 0x08, SenseClass::NotReady},   // long write in progress (buffer full)
    {0x0, 0x04, 0x08, SenseClass::NotReady},   // ASC 04h decides, whatever the key
    {0x6, 0x28, 0x00, SenseClass::Attention},  // medium may have changed
    {0x6, 0x29, 0x00, SenseClass::Attention},  // power on, reset
    {0x6, 0x29, 0x01, SenseClass::Attention},  // power on occurred
    {0x6, 0x2A, 0x01, SenseClass::Attention},  // mode parameters changed
    {0x2, 0x3A, 0x00, SenseClass::NoMedium},  {0x2, 0x3A, 0x01, SenseClass::NoMedium},
    {0x2, 0x3A, 0x02, SenseClass::NoMedium},  {0x2, 0x30, 0x00, SenseClass::Failed},  // incompatible medium
    {0x3, 0x0C, 0x00, SenseClass::Failed},                                            // write error
    {0x3, 0x0C, 0x09, SenseClass::Failed},                                            // loss of streaming
    {0x3, 0x11, 0x00, SenseClass::Failed},                                            // unrecovered read error
    {0x5, 0x20, 0x00, SenseClass::Failed},                                            // invalid opcode
    {0x5, 0x21, 0x02, SenseClass::Failed},                                            // invalid address for write
    {0x5, 0x24, 0x00, SenseClass::Failed},    {0x5, 0x2C, 0x00, SenseClass::Failed},
    {0x5, 0x30, 0x05, SenseClass::Failed},    {0x5, 0x72, 0x03, SenseClass::Failed},
    {0x7, 0x27, 0x00, SenseClass::Failed},  // write protected
    {0x4, 0x44, 0x00, SenseClass::Failed},  // internal target failure
};

TEST(SenseClassTest, TableOfSenseTriples) {
    for (const Row& r : kRows) {
        const mmc::SenseCode code{r.key, r.asc, r.ascq};
        EXPECT_EQ(ClassifySense(code), r.expected) << std::hex << int(r.key) << "/" << int(r.asc) << "/" << int(r.ascq);
        // The same triple as fixed-format sense data, with the flag bits of byte 2 set.
        std::uint8_t fixed[18] = {0x70, 0, static_cast<std::uint8_t>(0xE0 | r.key)};
        fixed[7] = 10;
        fixed[12] = r.asc;
        fixed[13] = r.ascq;
        EXPECT_EQ(ClassifySense(fixed), r.expected) << std::hex << int(r.key) << "/" << int(r.asc);
    }
}

TEST(SenseClassTest, PolledRequestSenseWithoutAnswerOrWithF0hIsNotReady) {
    std::uint8_t ready[18] = {0x70};
    EXPECT_EQ(ClassifyPolledSense(ready, true), SenseClass::Clear);
    EXPECT_EQ(ClassifyPolledSense(ready, false), SenseClass::NotReady);
    std::uint8_t valid[18] = {0xF0};
    EXPECT_EQ(ClassifyPolledSense(valid, true), SenseClass::NotReady);
    std::uint8_t noDisc[18] = {0x70, 0, 0x02};
    noDisc[12] = 0x3A;
    EXPECT_EQ(ClassifyPolledSense(noDisc, true), SenseClass::NoMedium);
}

TEST(SenseClassTest, DecisionsOfTheWriterTheWaitsAndTheProbe) {
    struct Case {
        SenseClass sense;
        bool writeRetry, writeRetryBusy, keepWaiting, waitAtStart;
    };
    const Case cases[] = {
        {SenseClass::Clear, true, true, false, false},     {SenseClass::NotReady, true, true, true, true},
        {SenseClass::Attention, false, true, false, true}, {SenseClass::NoMedium, false, true, false, false},
        {SenseClass::Failed, false, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.sense));
        EXPECT_EQ(WriteRetryable(c.sense, false), c.writeRetry);
        EXPECT_EQ(WriteRetryable(c.sense, true), c.writeRetryBusy);
        EXPECT_EQ(KeepWaiting(c.sense), c.keepWaiting);
        EXPECT_EQ(WaitAtStart(c.sense), c.waitAtStart);
    }
}

}  // namespace
}  // namespace corvana
