/*
 * Copies the options a project file carries between ProjectOptions and BurnOptions, field by field
 * in both directions. The two functions mirror each other except for bootFromProjectFile: loading
 * derives it, and saving leaves it out.
 */
#include "app/core/OptionMapping.h"

namespace corvana::app {

void ApplyProjectOptions(const ProjectOptions& from, BurnOptions& to) {
    to.iso9660Only = from.iso9660Only;
    to.rockRidge = from.rockRidge;
    to.portableOwners = from.portableOwners;
    to.bdrSpareAreas = from.bdrSpareAreas;
    to.keepLinks = from.keepLinks;
    to.finalize = from.finalize;
    to.boot = from.boot;
    to.bootFromFloppy = from.bootFromFloppy;
    to.bootImagePath = from.bootImagePath;
    // True only when boot is on, the floppy is not the source and a path is named. For example,
    // boot on, floppy off and path "a.img" gives true, while boot on with an empty path gives
    // false.
    to.bootFromProjectFile = from.boot && !from.bootFromFloppy && !from.bootImagePath.isEmpty();
}

// Only the nine fields copied below reach the project; every other field of the result keeps
// ProjectOptions' defaults.
ProjectOptions ProjectOptionsOf(const BurnOptions& from) {
    ProjectOptions options;
    options.iso9660Only = from.iso9660Only;
    options.rockRidge = from.rockRidge;
    options.portableOwners = from.portableOwners;
    options.bdrSpareAreas = from.bdrSpareAreas;
    options.keepLinks = from.keepLinks;
    options.finalize = from.finalize;
    options.boot = from.boot;
    options.bootFromFloppy = from.bootFromFloppy;
    options.bootImagePath = from.bootImagePath;
    return options;
}

}  // namespace corvana::app
