// Fixtures of the drive-object tests: the transport runs over a fake system
// (pass-through layer) or a fake ASPI manager that routes requests to drives.
#pragma once

#include "FakeDrives.h"
#include "drive/SCSIDevice.h"
#include "transport/Transport.h"
#include "transport/TransportSeams.h"

#include <gtest/gtest.h>

#include <map>
#include <tuple>

namespace corvana::testing {

// An ASPI manager in the test: host adapter inquiry, execute (routed to
// drives by address), abort. Tests may take over execute requests.
class AspiRouter {
public:
    // The loader offers the default ASPI library name and passes every request to Handle.
    FakeAspi loader;
    // Keyed by adapter, target and LUN, the same triple that an execute request carries.
    std::map<std::tuple<int, int, int>, vrec::VirtualDrive*> drives;
    // Reported as HaCount. An inquiry for an HaId at or above this count gets SS_INVALID_HA.
    int adapterCount = 1;
    std::vector<CommandRequest> requests;  // execute requests as they arrived
    std::vector<AbortRequest> aborts;
    // When set, this takes each execute request before any drive lookup, and its return value is
    // the result.
    std::function<std::uint32_t(CommandRequest&)> intercept;
    std::function<void()> onSend;  // runs at every request

    AspiRouter() {
        loader.loadable = {DefaultAspiLibrary()};
        loader.send = [this](void* r) { return Handle(r); };
    }

    // Dispatches on byte 0 of the request header, the command code.
    std::uint32_t Handle(void* raw) {
        if (onSend) onSend();
        auto* header = static_cast<std::uint8_t*>(raw);
        switch (header[0]) {
        case SC_HA_INQUIRY: {
            auto& r = *static_cast<HostAdapterInquiryRequest*>(raw);
            r.HaCount = static_cast<std::uint8_t>(adapterCount);
            std::memcpy(r.HaManagerId, "ROUTER", 6);
            std::memcpy(r.HaIdentifier, " VIRTUAL  ", 10);
            return r.Status = r.HaId < adapterCount ? SS_COMP : SS_INVALID_HA;
        }
        case SC_EXEC_SCSI_CMD: {
            auto& r = *static_cast<CommandRequest*>(raw);
            // Recorded before interception, as a copy, so tests see every request even when a
            // drive or intercept changes it later.
            requests.push_back(r);
            if (intercept) return intercept(r);
            auto it = drives.find({r.HaId, r.Target, r.Lun});
            if (it == drives.end()) return r.Status = SS_NO_DEVICE;
            vrec::Direction dir = vrec::Direction::None;
            // When both direction bits are set, Out wins because it is tested last.
            if (r.Flags & SRB_DIR_IN) dir = vrec::Direction::In;
            if (r.Flags & SRB_DIR_OUT) dir = vrec::Direction::Out;
            const vrec::ScsiReply reply = it->second->Execute(r.CDBByte, r.CDBLen, dir, r.BufPointer, r.BufLen);
            if (reply.status == 0) return r.Status = SS_COMP;
            r.TargStat = reply.status;
            // Copies the sense up to the smaller of the request's SenseLen and the size of the
            // reply's sense.
            std::memcpy(r.SenseArea, reply.sense, std::min<std::size_t>(r.SenseLen, sizeof reply.sense));
            return r.Status = SS_ERR;
        }
        case SC_ABORT_SRB: {
            auto& r = *static_cast<AbortRequest*>(raw);
            aborts.push_back(r);
            return r.Status = SS_COMP;
        }
        default:
            // For an unknown command, SS_ERR is written into byte 1 of the header and also
            // returned.
            return header[1] = SS_ERR;
        }
    }
};

struct Message {
    std::string text;
    int type;
    bool operator==(const Message&) const = default;
};

inline void PrintTo(const Message& m, std::ostream* os) { *os << m.type << ": " << m.text; }

// Exposes RunCommand, records each debug message, and offers SelectAddress, which sets the address
// without identifying or probing the drive.
class TestDevice : public TSCSIDevice {
public:
    using TSCSIDevice::RunCommand;
    std::vector<Message> messages;
    TestDevice() {
        OnDebugMessage = [this](TSCSIDevice* sender, const std::string& text, std::uint8_t type) {
            EXPECT_EQ(sender, this);
            messages.push_back({text, type});
        };
    }
    void SelectAddress(std::uint8_t adapter, std::uint8_t target, std::uint8_t lun) {
        Adapter = adapter;
        Target = target;
        Lun = lun;
    }
};

// The fake system and loader are installed before each test. At the end the transport is shut down
// before the two are removed.
class TransportFixture : public ::testing::Test {
protected:
    void SetUp() override {
        SetPassThroughSystem(&system);
        SetLibraryLoader(&router.loader);
    }
    void TearDown() override {
        ShutdownTransport();
        SetPassThroughSystem(nullptr);
        SetLibraryLoader(nullptr);
    }
    FakeSystem system;
    AspiRouter router;
};

}  // namespace corvana::testing
