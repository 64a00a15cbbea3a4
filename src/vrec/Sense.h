// Sense keys and the additional sense codes the recorder reports: the shared
// list of sense triples, under the recorder's names.
#pragma once

#include "common/SenseCodes.h"

namespace corvana::vrec {

using Sense = mmc::SenseCode;
namespace sense = mmc::sense;

}  // namespace corvana::vrec
