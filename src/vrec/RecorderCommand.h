// One command block on its way through the recorder: the CDB, the data phase
// and the answer being built. Shared by the handler files of Recorder.
#pragma once

#include <algorithm>
#include <cstring>

#include "vrec/Bytes.h"
#include "vrec/Recorder.h"

namespace corvana::vrec {

struct Recorder::Command {
    const std::uint8_t* cdb = nullptr;
    std::size_t cdbLength = 0;
    Direction direction = Direction::None;
    std::uint8_t* data = nullptr;
    std::uint32_t length = 0;
    std::uint8_t opcode = 0;
    ScsiReply reply;
    Sense sense;  // set when the command ends with CHECK CONDITION

    void Fail(const Sense& s) {
        sense = s;
        reply.status = 0x02;
        FillSense(reply.sense, s);
    }
    // A failure that names a block (VALID with the INFORMATION field).
    void FailAt(const Sense& s, std::uint32_t information) {
        Fail(s);
        reply.sense[0] |= 0x80;
        Put32(&reply.sense[3], information);
    }
    // NOT READY with the progress indication of a long operation.
    void FailWithProgress(const Sense& s, std::uint16_t progress) {
        Fail(s);
        SetProgress(reply.sense, progress);
    }
    void Busy() { reply.status = 0x08; }
    // The host's buffer is smaller than the transfer the CDB asks for.
    void DataUnderrun() { reply.hostStatus = 0x12; }
    // The adapter finds no drive (selection timeout): no status, no sense.
    void Lost() { reply.hostStatus = 0x11; }
    bool Failed() const { return reply.status != 0 || reply.hostStatus != 0 || reply.hang; }

    // Data in: at most the allocation length and the host's buffer.
    void Respond(const std::uint8_t* bytes, std::size_t size, std::size_t allocation) {
        std::size_t n = std::min<std::size_t>({size, allocation, length});
        if (n > 0 && data && direction == Direction::In)
            std::memcpy(data, bytes, n);
        else
            n = 0;
        reply.transferred = static_cast<std::uint32_t>(n);
    }
    // Data out: the parameter list, or nullptr when the host sent less than `needed`.
    const std::uint8_t* Parameters(std::size_t needed) {
        if (needed == 0) return data;
        if (!data || direction != Direction::Out || length < needed) return nullptr;
        reply.transferred = static_cast<std::uint32_t>(needed);
        return data;
    }

    static void FillSense(std::uint8_t* out, const Sense& s) {
        std::memset(out, 0, 18);
        out[0] = 0x70;
        out[2] = s.key;
        out[7] = 10;
        out[12] = s.asc;
        out[13] = s.ascq;
    }
    static void SetProgress(std::uint8_t* out, std::uint16_t progress) {
        out[15] = 0x80;  // SKSV
        Put16(&out[16], progress);
    }
};

// Allocation lengths and addresses of the common CDB layouts.
inline std::uint32_t Alloc10(const std::uint8_t* cdb) { return Get16(cdb + 7); }
inline std::int32_t Lba(const std::uint8_t* cdb) { return static_cast<std::int32_t>(Get32(cdb + 2)); }

}  // namespace corvana::vrec
