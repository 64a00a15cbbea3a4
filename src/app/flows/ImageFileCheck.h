// Checks of an image file about to be written to a disc: a regular file with
// content that fits the disc. A file without an ISO 9660 volume is written
// only when the user confirms; a size that is not whole sectors is padded
// with zeros, and the user is told.
#pragma once

#include <cstdint>

#include <QString>

#include "app/flows/FlowContext.h"

namespace corvana::app {

// False (with the message shown) when the file must not be written.
// freeBlocks 0 means the free space is not known.
bool CheckImageFileToWrite(FlowContext& ctx, const QString& path, std::uint32_t freeBlocks);

}  // namespace corvana::app
