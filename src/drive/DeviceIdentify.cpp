// Loading the transport, listing and selecting drives, identification,
// capabilities, write-type probing and the per-model quirks.
#include "drive/SCSIDevice.h"

#include "common/ByteOrder.h"
#include "drive/SenseClass.h"
#include "transport/EngineClock.h"

#include <algorithm>
#include <cstring>
#include <exception>

namespace corvana {
namespace {

// This is the single text ReportMessage gets, at level 0, whenever a selection is refused.
const char* const kNotACdDrive = "Устройство - CD или DVD привод";
// This is the poll step while a drive is becoming ready, and also the amount added to the waited
// total on each round.
constexpr std::uint32_t kBecomingReadyPollMs = 1000;

// Blanks and control characters at both ends go.
std::string Trim(const std::string& s) {
    // Every byte at or below 20h counts as blank, so control characters and zero bytes are trimmed
    // too. An all-blank string yields an empty string.
    auto isSpace = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
    const auto first = std::find_if_not(s.begin(), s.end(), isSpace);
    const auto last = std::find_if_not(s.rbegin(), s.rend(), isSpace).base();
    return first < last ? std::string(first, last) : std::string();
}

// Text up to the first zero byte of a fixed field.
std::string FieldText(const std::uint8_t* field, std::size_t size) {
    const auto* end = std::find(field, field + size, 0);
    return std::string(reinterpret_cast<const char*>(field), reinterpret_cast<const char*>(end));
}

// Reads a decimal number up to the terminator; false for an empty or
// oversized number or a stray character.
bool ReadNumber(const std::string& s, std::size_t& pos, char terminator, std::uint8_t& out) {
    unsigned value = 0;
    const std::size_t start = pos;
    // Example for "12:0:3,x: ...": 12 stops at ':' and pos moves past the colon. The value is
    // checked after each digit, so "256" fails on its third digit.
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
        value = value * 10 + static_cast<unsigned>(s[pos] - '0');
        if (value > 255) return false;
        ++pos;
    }
    if (pos == start) return false;
    if (pos < s.size()) {
        if (s[pos] != terminator) return false;
        ++pos;
    } else if (terminator == ':') {
        return false;
    }
    out = static_cast<std::uint8_t>(value);
    return true;
}

// Where a mode page starts in a MODE SENSE (10) answer: behind the 8-byte
// header, behind an 8-byte block descriptor too, or one byte early on drives
// that get the header length wrong. Only the page code bits are compared; the
// savable bit may be set.
int FindPage(const std::uint8_t* answer, std::uint8_t page) {
    // The answer needs at least 17 bytes. The first offset that matches wins, so offset 16 is
    // preferred over 8.
    for (int offset : {16, 8, 7}) {
        if ((answer[offset] & 0x3F) == page) return offset;
    }
    return -1;
}

}  // namespace

bool TSCSIDevice::InitializeTransport(bool PreferPassThrough, const std::string& DllPath) {
    try {
        // A transport that throws fails the same way as one that returns false. Adapter 0's answer
        // sets HostAdapterCount, and that count bounds the scan.
        if (!corvana::InitializeTransport(PreferPassThrough, DllPath)) return false;
        HostAdapterInquiry(0);
        ScanDevices();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

void TSCSIDevice::HostAdapterInquiry(std::uint8_t adapter) {
    HostAdapterInquiryRequest request{};
    request.Cmd = SC_HA_INQUIRY;
    request.HaId = adapter;
    HostAdapterRequest.fill(0);
    std::memcpy(HostAdapterRequest.data(), &request, sizeof request);
    SendTransportCommand(HostAdapterRequest.data());
    std::memcpy(&request, HostAdapterRequest.data(), sizeof request);
    std::uint32_t maxTransfer = 0;
    if (request.Status == SS_COMP) {
        // A count of 0 is read as 7. The maximum transfer is little-endian in HaUnique[4..7]:
        // bytes 00 00 01 00 give 65536.
        HostAdapterCount = request.HaCount == 0 ? 7 : request.HaCount;
        for (int i = 3; i >= 0; --i) maxTransfer = maxTransfer << 8 | request.HaUnique[4 + i];
    } else {
        // A count of -1 makes ScanDevices try no adapter at all.
        HostAdapterCount = -1;
    }
    adapterMaxTransfer_[adapter] = maxTransfer;
}

std::uint32_t TSCSIDevice::MaxTransfer() const {
    const std::uint8_t adapter = Adapter;
    return adapter == kNoDevice ? 0 : adapterMaxTransfer_[adapter].load();
}

void TSCSIDevice::ScanDevices() {
    DeviceList.clear();
    // The loop below moves Adapter, Target and Lun through every address. They are saved first and
    // restored at the end, so the selection is left as it was.
    const std::uint8_t savedAdapter = Adapter, savedTarget = Target, savedLun = Lun;
    Lun = 0;
    if (DoDebug) ReportMessage(">>> " + TransportName(), 1);
    // The count is captured once here, because each HostAdapterInquiry call inside the loop
    // rewrites HostAdapterCount.
    const int adapters = HostAdapterCount;
    for (int a = 0; a < adapters && a < kNoDevice; ++a) {
        HostAdapterInquiry(static_cast<std::uint8_t>(a));
        HostAdapterInquiryRequest inquiry;
        std::memcpy(&inquiry, HostAdapterRequest.data(), sizeof inquiry);
        const std::string adapterId = Trim(FieldText(inquiry.HaIdentifier, sizeof inquiry.HaIdentifier));
        if (DoDebug) {
            ReportMessage(">>> " + FieldText(inquiry.HaManagerId, sizeof inquiry.HaManagerId) + " (" + adapterId + ")",
                          1);
        }
        for (std::uint8_t t = 0; t < 8; ++t) {
            for (std::uint8_t l = 0; l < 8; ++l) {
                Adapter = static_cast<std::uint8_t>(a);
                Target = t;
                Lun = l;
                InquiryData.fill(0);
                if (!Inquiry() || (InquiryData[0] != 5 && InquiryData[0] != 4)) continue;
                const std::string name = GetDriveLetter();
                // Entries take the form "a:t:l,name: " followed by 28 raw inquiry bytes from
                // offset 8. This is the form SelectDevice parses.
                std::string entry = std::to_string(a) + ":" + std::to_string(t) + ":" + std::to_string(l) + "," +
                                    (name.empty() ? std::string("?") : name) + ": ";
                entry.append(reinterpret_cast<const char*>(&InquiryData[8]), 28);
                if (InquiryData[0] == 4) entry += " (not supported)";
                DeviceList.push_back(entry);
            }
        }
    }
    Adapter = savedAdapter;
    Target = savedTarget;
    Lun = savedLun;
    // Clears the last error text so that no error text from the probed addresses outlives the
    // scan.
    SetLastErrorText({});
}

std::string TSCSIDevice::GetDriveLetter() { return corvana::GetDriveLetter(DeviceAddress{Adapter, Target, Lun}); }

void TSCSIDevice::Deselect() {
    Adapter = Target = Lun = kNoDevice;
    SelectedDevice.clear();
    DeviceName.clear();
}

void TSCSIDevice::SelectDevice(const std::string& s) {
    // The empty string deselects silently; other short strings also report the message.
    if (s.size() < 5) {
        if (!s.empty()) ReportMessage(kNotACdDrive, 0);
        Deselect();
        return;
    }
    try {
        // "adapter:target:lun,name: ..." with whole decimal numbers: host
        // numbers of 10 and more are common.
        std::size_t pos = 0;
        std::uint8_t adapter = 0, target = 0, lun = 0;
        if (!ReadNumber(s, pos, ':', adapter) || !ReadNumber(s, pos, ':', target) || !ReadNumber(s, pos, ',', lun)) {
            ReportMessage(kNotACdDrive, 0);
            Deselect();
            return;
        }
        Adapter = adapter;
        Target = target;
        Lun = lun;
        SelectedDevice = s;
        // Identify zeroes InquiryData, so a failed INQUIRY leaves type 0 and ends in the else
        // branch.
        Identify();
        if (InquiryData[0] == 5 || InquiryData[0] == 4) {
            std::string product = Trim(std::string(reinterpret_cast<const char*>(&InquiryData[16]), 16));
            std::string vendor = Trim(std::string(reinterpret_cast<const char*>(&InquiryData[8]), 8));
            // With five blanks as the vendor, no vendor prefix test in ApplyQuirks can match.
            if (vendor.size() < 3) vendor = "     ";
            ApplyQuirks(vendor, product);
            if (OnDeviceChange) OnDeviceChange(this);
            ProbeWriteTypes();
        } else {
            ReportMessage(kNotACdDrive, 0);
            Deselect();
        }
    } catch (...) {
        ReportMessage(kNotACdDrive, 0);
        Deselect();
    }
}

void TSCSIDevice::ApplyQuirks(const std::string& vendor, const std::string& product) {
    // The DVR pair is compared on all 16 raw bytes, trailing blanks included; Identify has already
    // turned control characters into spaces.
    const std::string rawProduct(reinterpret_cast<const char*>(&InquiryData[16]), 16);
    ForceUnderrunProtection = product == "CD-W512EB";
    SetLinkSizeValid = product == "CRX175E" || product == "CD-RW  CRX800E";
    SlowReadyDrive = product.rfind("UJDA", 0) == 0 || vendor.rfind("TDK", 0) == 0;
    ImmediateClose = product != "CDRW321040X";
    PollReadyFirst = rawProduct == "DVD-RW  DVR-103 " || rawProduct == "DVD-RW  DVR-104 ";
}

void TSCSIDevice::Identify() {
    // Capabilities are read before INQUIRY, and this read may wait for a drive that is becoming
    // ready.
    ReadCapabilities(true);
    // A failed INQUIRY must not leave the data of an earlier device behind.
    InquiryData.fill(0);
    if (!Inquiry()) {
        DeviceName = LastErrorText();
        return;
    }
    for (std::size_t i = 8; i <= 55; ++i) {
        if (InquiryData[i] < 0x20) InquiryData[i] = ' ';
    }
    const char* d = reinterpret_cast<const char*>(InquiryData.data());
    // DeviceName holds the vendor, product and revision fields untrimmed, joined by single spaces.
    DeviceName = std::string(d + 8, 8) + " " + std::string(d + 16, 16) + " " + std::string(d + 32, 4);
}

std::uint16_t TSCSIDevice::CapabilitiesWord(std::size_t offset) const {
    std::uint16_t value = 0;
    // Reads in host byte order, as ReadCapabilities leaves the page. A word running past the page
    // end gives 0.
    if (offset + 2 <= CapabilitiesPage.size()) std::memcpy(&value, &CapabilitiesPage[offset], sizeof value);
    return value;
}

bool TSCSIDevice::SenseDefaultCapabilities(bool waitForReady) {
    std::uint8_t* buffer = CapabilitiesBuffer.data();
    const auto clearLength = static_cast<std::uint16_t>(CapabilitiesBuffer.size() - 1);
    std::uint32_t waited = 0;
    int attentions = 0;
    for (;;) {
        if (ModeSense(0x2A, buffer, true, 255, clearLength)) return true;
        const SenseClass why = ClassifySense(LastSense().data());
        // A drive whose disc changed answers the first command with a unit
        // attention; the capabilities are asked again, or a recorder would
        // look like a reader.
        if (why == SenseClass::Attention && ++attentions < 3) continue;
        // A drive just switched on, or still spinning up a disc, answers NOT
        // READY for a while: waited for on the engine clock, within a limit.
        if (!waitForReady || !WaitAtStart(why) || waited >= BecomingReadyLimitMs) return false;
        // OnWaitForReady can end the wait early by returning false.
        if (OnWaitForReady && !OnWaitForReady(this, waited, BecomingReadyLimitMs)) return false;
        Clock().SleepMs(kBecomingReadyPollMs);
        // Example with a 5000 ms limit: the loop sleeps at waited 0 through 4000, then returns
        // false on the next not-ready answer. A third unit attention in a row goes on to the same
        // not-ready test.
        waited += kBecomingReadyPollMs;
    }
}

bool TSCSIDevice::ReadCapabilities(bool waitForReady) {
    DeviceCapabilities = 0;
    DeviceMaxWriteSpeed = 0;
    DeviceMaxReadSpeed = 0;
    CapabilitiesPage.fill(0);
    std::uint8_t* buffer = CapabilitiesBuffer.data();
    const std::size_t bufferSize = CapabilitiesBuffer.size();

    // Offset 15 is used only if the defaults fail and the current answer shows the page at no
    // tried offset.
    int pageAt = 15;
    if (SenseDefaultCapabilities(waitForReady)) {
        pageAt = FindPage(buffer, 0x2A);
        if (pageAt < 0) pageAt = 8;
        std::memcpy(CapabilitiesPage.data(), buffer + pageAt, bufferSize - pageAt);
        const std::uint8_t* page = CapabilitiesPage.data();

        std::uint32_t caps = 0;
        if (page[2] & 0x01) caps |= CapReadCDR;
        if (page[2] & 0x02) caps |= CapReadCDRW;
        if (page[2] & 0x04) caps |= CapReadMethod2;
        if (page[2] & 0x08) caps |= CapReadDVDROM;
        // A single DVD-R bit in the page grants both DVD-R and DVD-RW.
        if (page[2] & 0x10) caps |= CapReadDVDR | CapReadDVDRW;
        if (page[2] & 0x20) caps |= CapReadDVDRAM;
        if (page[3] & 0x01) caps |= CapWriteCDR;
        if (page[3] & 0x02) caps |= CapWriteCDRW;
        if (page[3] & 0x04) caps |= CapTestWrite;
        if (page[3] & 0x10) caps |= CapWriteDVDR | CapWriteDVDRW;
        if (page[3] & 0x20) caps |= CapWriteDVDRAM;
        if (page[4] & 0x80) caps |= CapUnderrunProtection;
        DeviceCapabilities = caps;
        // IsVendorPage30Ready overwrites CapabilitiesBuffer, but only after the page has already
        // been copied out of it.
        if (IsVendorPage30Ready() || ForceUnderrunProtection) DeviceCapabilities |= CapUnderrunProtection;

        const std::uint16_t fallback = (page[3] & 0x20) ? 1 : 0;
        const std::uint16_t maxWrite = Be16(page + 18);
        const std::uint16_t maxRead = Be16(page + 8);
        // A zero speed field becomes 1 only when byte 3 bit 5 is set.
        DeviceMaxWriteSpeed = maxWrite != 0 ? maxWrite : fallback;
        DeviceMaxReadSpeed = maxRead != 0 ? maxRead : fallback;

        struct FeatureBits {
            std::uint16_t feature;
            std::uint32_t read;
            std::uint32_t write;
        };
        static constexpr FeatureBits kFeatures[] = {
            {0x002A, CapReadDVDPlusRW | CapReadDVDPlusR, CapWriteDVDPlusRW | CapWriteDVDPlusR},
            {0x003B, CapReadDVDPlusRDL, CapWriteDVDPlusRDL},
            {0x002F, CapReadDVDR | CapReadDVDRW, CapWriteDVDR | CapWriteDVDRW},
        };
        for (const FeatureBits& f : kFeatures) {
            ConfigurationBuffer.fill(0);
            if (!GetConfiguration(2, f.feature, static_cast<std::uint16_t>(ConfigurationBuffer.size()),
                                  ConfigurationBuffer.data())) {
                continue;
            }
            // A feature counts only if the answer echoes its code at byte 8. Its write bits also
            // need byte 12 to equal 1, and a failed request changes no bits.
            if (Be16(&ConfigurationBuffer[8]) != f.feature) continue;
            DeviceCapabilities |= f.read;
            if (ConfigurationBuffer[12] == 1) DeviceCapabilities |= f.write;
        }
    }

    // A failed current-values read returns false, but the capability bits taken from the defaults
    // stay set.
    if (!ModeSense(0x2A, buffer, false, 128, static_cast<std::uint16_t>(bufferSize - 1))) return false;
    const int currentAt = FindPage(buffer, 0x2A);
    if (currentAt >= 0) pageAt = currentAt;
    CapabilitiesPage.fill(0);
    std::memcpy(CapabilitiesPage.data(), buffer + pageAt, bufferSize - pageAt);
    std::uint8_t* page = CapabilitiesPage.data();
    // A zero speed word is replaced while still big-endian, so the write maximum below is never
    // under 1385.
    if (Be16(page + 20) == 0) page[20] = 1385 >> 8, page[21] = 1385 & 0xFF;
    if (Be16(page + 18) == 0) page[18] = 1385 >> 8, page[19] = 1385 & 0xFF;
    // Converts each listed word in place to host order. Example: bytes 05 69 at offset 18 become
    // 1385.
    for (std::size_t offset : {20, 18, 14, 8, 12}) {
        const std::uint16_t value = Be16(page + offset);
        std::memcpy(page + offset, &value, sizeof value);
    }
    DeviceMaxWriteSpeed = std::max(DeviceMaxWriteSpeed, CapabilitiesWord(18));
    DeviceMaxReadSpeed = std::max(DeviceMaxReadSpeed, CapabilitiesWord(8));
    return true;
}

// Each getter rereads the whole page and gives 0 if that read fails.
std::uint16_t TSCSIDevice::GetMaxWriteSpeed() { return ReadCapabilities() ? CapabilitiesWord(18) : 0; }

std::uint16_t TSCSIDevice::GetMaxReadSpeed() { return ReadCapabilities() ? CapabilitiesWord(8) : 0; }

std::uint16_t TSCSIDevice::GetCurrentWriteSpeed() { return ReadCapabilities() ? CapabilitiesWord(20) : 0; }

bool TSCSIDevice::IsVendorPage30Ready() {
    std::uint8_t* buffer = CapabilitiesBuffer.data();
    if (!ModeSense(0x30, buffer, false, 128, static_cast<std::uint16_t>(CapabilitiesBuffer.size() - 1))) {
        return false;
    }
    return FindPage(buffer, 0x30) >= 0;
}

void TSCSIDevice::ProbeWriteTypes() {
    // RAW, session-at-once, track-at-once; the drive keeps the last page it took.
    static constexpr std::uint8_t kWriteTypes[] = {3, 2, 1};
    // Each pass senses page 5 again, so fields left by the previous select carry into the next
    // pass. The result of ModeSelect is not checked.
    for (std::uint8_t writeType : kWriteTypes) {
        if (!ModeSense(0x05, WriteParamsSense.data(), false, 512,
                       static_cast<std::uint16_t>(WriteParamsSense.size() - 1))) {
            continue;
        }
        const std::size_t header = (WriteParamsSense[16] & 0x3F) == 0x05 ? 16 : 8;
        std::memcpy(WriteParametersPage.data(), &WriteParamsSense[header], WriteParametersPage.size());
        std::uint8_t* page = WriteParametersPage.data();
        page[4] = writeType == 3 ? 1 : 0;
        page[2] = writeType;
        page[3] = 0;
        page[8] = 0;
        page[9] = 0;
        page[14] = 0;
        page[15] = 150;

        WriteParamsSelect.fill(0);
        // The page goes out behind an all-zero header; bytes from 61 minus the
        // header length on are sent as zero.
        const std::size_t kept = std::min<std::size_t>(WriteParametersPage.size(), 61 - header);
        // Example: a 16-byte header keeps 45 page bytes, and an 8-byte header keeps 53.
        std::memcpy(&WriteParamsSelect[8], page, kept);
        // The length counts page[1], the two page header bytes and the 8-byte parameter header, so
        // page[1] = 50 gives 60.
        const auto length = static_cast<std::uint16_t>(page[1] + 10);
        ModeSelect(WriteParamsSelect.data(), length);
    }
}

// Only the flag is passed on; the selected address is not.
void TSCSIDevice::SetExclusive(bool on) { corvana::SetExclusive(on); }

}  // namespace corvana
