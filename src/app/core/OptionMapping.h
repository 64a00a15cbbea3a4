// The write options a project file carries, mapped both ways, once for every
// front end: what a project file loads into the write options, and what of
// the write options a saved project keeps.
#pragma once

#include "app/ProjectFile.h"
#include "app/flows/FlowPort.h"

namespace corvana::app {

// Loads the project file's options into the write options. A boot image
// named by the file (not the floppy) is marked as such: the write shows it
// and asks before anything is written, since a project file can name any
// file of the system.
void ApplyProjectOptions(const ProjectOptions& from, BurnOptions& to);

// The write options a project file keeps.
ProjectOptions ProjectOptionsOf(const BurnOptions& from);

}  // namespace corvana::app
