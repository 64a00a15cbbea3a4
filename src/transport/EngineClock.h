// The engine clock lives in src/common; this name is kept for existing includes.
#pragma once

#include "common/EngineClock.h"
