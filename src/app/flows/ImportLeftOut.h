// What the import of the disc's last session left out, as entries of the
// left-out list the user confirms before a write that continues the disc.
#pragma once

#include "app/LeftOut.h"
#include "isofs/ImportGaps.h"

namespace corvana::app {

// One entry per place the import noted ("Сессия 2: /docs"), one more per
// reason for what lies past the noted places, and one for a reading stopped
// early or a Joliet tree replaced by the ISO 9660 one. Empty when the import
// was whole.
LeftOutList ImportGapsLeftOut(const ImportGaps& gaps, int session);

}  // namespace corvana::app
