// The fake drive of the tests: a SCSI device that the test scripts, made for
// the transport, the drive object and the recording component alike.
//   - handlers answer chosen operation codes (On);
//   - a hook before every command may answer it instead, a hook after it may
//     change the answer (SetBefore, SetAfter);
//   - everything else goes to the inner drive, usually a virtual recorder of
//     this process; without one INQUIRY and TEST UNIT READY get standard
//     answers and any other command ILLEGAL REQUEST / INVALID COMMAND
//     OPERATION CODE.
// Every command is logged with its outgoing data and its answer. The log and
// the hooks may be used from any thread; handlers and inquiry are set up
// before the drive gets commands.
#pragma once

#include "vrec/VirtualRecorder.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace corvana::testsupport {

// A CHECK CONDITION answer with fixed-format sense data.
inline vrec::ScsiReply CheckCondition(std::uint8_t key, std::uint8_t asc, std::uint8_t ascq) {
    vrec::ScsiReply r;
    r.status = 0x02;
    r.sense[0] = 0x70;
    r.sense[2] = key;
    r.sense[7] = 10;
    r.sense[12] = asc;
    r.sense[13] = ascq;
    return r;
}

// The standard INQUIRY answer of a drive (type 5: CD/DVD).
inline std::vector<std::uint8_t> InquiryAnswer(const std::string& vendor8, const std::string& product16,
                                               const std::string& revision4, std::uint8_t type = 5) {
    std::vector<std::uint8_t> d(96, 0);
    d[0] = type;
    d[1] = 0x80;
    d[3] = 0x02;
    d[4] = 91;
    auto put = [&](std::size_t at, const std::string& s, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) d[at + i] = i < s.size() ? static_cast<std::uint8_t>(s[i]) : ' ';
    };
    put(8, vendor8, 8);
    put(16, product16, 16);
    put(32, revision4, 4);
    return d;
}

// One command as the drive received it, with its answer.
struct SentCommand {
    std::vector<std::uint8_t> cdb;
    vrec::Direction direction = vrec::Direction::None;
    std::vector<std::uint8_t> dataOut;
    std::uint32_t length = 0;  // of the data phase
    std::uint8_t status = 0;
    std::uint8_t asc = 0;  // of a CHECK CONDITION
    std::uint8_t Op() const { return cdb.empty() ? 0xFF : cdb[0]; }
};

class FakeDrive : public vrec::VirtualDrive {
public:
    using Handler = std::function<vrec::ScsiReply(const std::uint8_t* cdb, std::uint8_t* data, std::uint32_t length)>;
    // Returns true when it answered the command itself (in reply).
    using Before =
        std::function<bool(const std::uint8_t* cdb, std::uint8_t* data, std::uint32_t length, vrec::ScsiReply& reply)>;
    // May change the answer.
    using After =
        std::function<void(const std::uint8_t* cdb, std::uint8_t* data, std::uint32_t length, vrec::ScsiReply& reply)>;

    // INQUIRY data when no handler and no inner drive answers it.
    std::vector<std::uint8_t> inquiry = InquiryAnswer("VENDOR", "MODEL", "1.00");
    // Where unscripted commands go (not owned); may be null.
    vrec::VirtualDrive* inner = nullptr;

    void On(std::uint8_t opcode, Handler handler) { handlers_[opcode] = std::move(handler); }

    // Copies an answer into the data phase, cut to the allocation length.
    static vrec::ScsiReply Answer(const std::vector<std::uint8_t>& answer, std::uint8_t* data, std::uint32_t length) {
        vrec::ScsiReply r;
        r.transferred = static_cast<std::uint32_t>(std::min<std::size_t>(answer.size(), length));
        if (data != nullptr) std::memcpy(data, answer.data(), r.transferred);
        return r;
    }

    vrec::ScsiReply Execute(const std::uint8_t* cdb, std::size_t cdbLength, vrec::Direction direction,
                            std::uint8_t* data, std::uint32_t length) override {
        Before before;
        After after;
        {
            std::lock_guard lock(mutex_);
            before = before_;
            after = after_;
        }
        SentCommand entry;
        entry.cdb.assign(cdb, cdb + cdbLength);
        entry.direction = direction;
        entry.length = length;
        if (direction == vrec::Direction::Out && data != nullptr) entry.dataOut.assign(data, data + length);
        vrec::ScsiReply reply;
        if (!(before && before(cdb, data, length, reply))) {
            reply = Answer(cdb, cdbLength, direction, data, length);
            if (after) after(cdb, data, length, reply);
        }
        entry.status = reply.status;
        entry.asc = reply.status == 0x02 ? reply.sense[12] : 0;
        std::lock_guard lock(mutex_);
        sent_.push_back(std::move(entry));
        return reply;
    }

    void SetBefore(Before f) {
        std::lock_guard lock(mutex_);
        before_ = std::move(f);
    }
    void SetAfter(After f) {
        std::lock_guard lock(mutex_);
        after_ = std::move(f);
    }

    // The log, oldest first.
    std::vector<SentCommand> Sent() const {
        std::lock_guard lock(mutex_);
        return sent_;
    }
    void Clear() {
        std::lock_guard lock(mutex_);
        sent_.clear();
    }
    std::vector<SentCommand> SentWith(std::uint8_t op) const {
        std::vector<SentCommand> out;
        for (SentCommand& c : Sent())
            if (c.Op() == op) out.push_back(std::move(c));
        return out;
    }
    std::size_t Count(std::uint8_t op) const { return SentWith(op).size(); }
    // Operation codes in order, without the ones listed in skip.
    std::vector<std::uint8_t> Ops(std::initializer_list<std::uint8_t> skip = {}) const {
        std::vector<std::uint8_t> ops;
        for (const SentCommand& c : Sent())
            if (std::find(skip.begin(), skip.end(), c.Op()) == skip.end()) ops.push_back(c.Op());
        return ops;
    }

private:
    vrec::ScsiReply Answer(const std::uint8_t* cdb, std::size_t cdbLength, vrec::Direction direction,
                           std::uint8_t* data, std::uint32_t length) {
        if (auto it = handlers_.find(cdb[0]); it != handlers_.end()) return it->second(cdb, data, length);
        if (inner != nullptr) return inner->Execute(cdb, cdbLength, direction, data, length);
        if (cdb[0] == 0x12) return Answer(inquiry, data, length);
        if (cdb[0] == 0x00) return vrec::ScsiReply{};
        return CheckCondition(5, 0x20, 0x00);
    }

    mutable std::mutex mutex_;
    std::map<std::uint8_t, Handler> handlers_;
    Before before_;
    After after_;
    std::vector<SentCommand> sent_;
};

}  // namespace corvana::testsupport
