// The state of the one recording operation that runs at a time: kept in one
// object owned by the component instead of process-wide variables.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

namespace corvana {

class TCacheThread;

struct RecordingOperation {
    // Set by CancelOperation, cleared when a write starts, read at every step
    // of its preparation and before every block.
    std::atomic<bool> CancelRequest{false};
    // Media type code of the disc being written (or blanked, or queried last).
    std::atomic<std::uint8_t> MediaTypeCode{0};
    // The read-ahead cache of the running write; owned by the write operation.
    TCacheThread* Cache = nullptr;
    // The write engine thread of the running write.
    std::thread Engine;
    // Track number the closing refers to, kept by the set-up.
    std::uint8_t TrackNumber = 0;
    // READ BUFFER CAPACITY worked at set-up, so it may be polled while writing.
    bool BufferCapacityWorks = false;
};

}  // namespace corvana
