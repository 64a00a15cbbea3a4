// Byte-order helpers for ISO 9660 structures: the program's own set.
#pragma once

#include "common/ByteOrder.h"

namespace corvana::iso {

using corvana::Le16;
using corvana::Le32;
using corvana::PutBe16;
using corvana::PutBe32;
using corvana::PutBoth16;
using corvana::PutBoth32;
using corvana::PutLe16;
using corvana::PutLe32;

}  // namespace corvana::iso
