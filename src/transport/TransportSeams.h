// Replacing the system underneath the transport (tests; nullptr restores the
// real one). Install before InitializeTransport; the object must outlive its use.
#pragma once

#include "transport/AspiLoader.h"
#include "transport/PassThroughLayer.h"

namespace corvana {

void SetPassThroughSystem(PassThroughSystem* system);
void SetLibraryLoader(LibraryLoader* loader);
// True while a replaced system or loader is in place: its drives exist only
// in this process.
bool TransportSeamActive();

// The process-wide pass-through layer (its table, for diagnostics and tests).
PassThroughLayer& ProcessPassThroughLayer();

}  // namespace corvana
