/*
 * Turns operation codes and media type codes into fixed text for traces. A table of named commands
 * is laid over a 255-slot array in which every slot starts as its code's two hex digits. The array
 * is built once, on first use, into a function-local static. Opcode FFh falls past the array and
 * gets a literal "FF". Media codes index a list of 20 names, and any code past that list reads as
 * UNKNOWN.
 */
#include "drive/SCSIDevice.h"

#include "common/MmcOpcodes.h"

#include <cstdio>

namespace corvana {
namespace {

struct NamedCommand {
    std::uint8_t code;
    const char* name;  // padded to 22 characters
};

// Every name is exactly 22 characters so that trace columns line up, which is why one name is cut
// short. If two entries share a code, the later one wins in BuildCommandNames.
constexpr NamedCommand kNamedCommands[] = {
    {mmc::kTestUnitReady, "TEST UNIT READY       "},
    {mmc::kRezeroUnit, "REWIND UNIT           "},
    {mmc::kRequestSense, "REQUEST SENSE         "},
    {mmc::kFormatUnit, "FORMAT UNIT           "},
    {mmc::kInquiry, "INQUIRY               "},
    {mmc::kStartStopUnit, "START STOP UNIT       "},
    {mmc::kPreventAllowMediumRemoval, "PREVENT/ALLOW REMOVAL "},
    {mmc::kReadFormatCapacities, "READ FORMAT CAPACITIES"},
    {mmc::kReadCapacity, "READ CAPACITY         "},
    {mmc::kRead10, "READ (10)             "},
    {mmc::kWrite10, "WRITE (10)            "},
    {mmc::kSeek10, "SEEK (10)             "},
    {mmc::kWriteAndVerify10, "WRITE AND VERIFY (10) "},
    {mmc::kVerify10, "VERIFY (10)           "},
    {mmc::kSynchronizeCache, "SYNCHRONIZE CACHE     "},
    {mmc::kReadSubChannel, "READ SUB-CHANNEL      "},
    {mmc::kReadTocPmaAtip, "READ TOC/PMA/ATIP     "},
    {mmc::kPlayAudio10, "PLAY AUDIO (10)       "},
    {mmc::kGetConfiguration, "GET CONFIGURATION     "},
    {mmc::kPlayAudioMsf, "PLAY AUDIO MSF        "},
    {mmc::kGetEventStatusNotification, "GET EVENT/STATUS NOTIF"},
    {mmc::kPauseResume, "PAUSE/RESUME          "},
    {mmc::kStopPlayScan, "STOP PLAY/SCAN        "},
    {mmc::kReadDiscInformation, "READ DISC INFORMATION "},
    {mmc::kReadTrackInformation, "READ TRACK INFORMATION"},
    {mmc::kReserveTrack, "RESERVE TRACK         "},
    {mmc::kSendOpcInformation, "SEND OPC INFORMATION  "},
    {mmc::kModeSelect10, "MODE SELECT (10)      "},
    {mmc::kRepairTrack, "REPAIR TRACK          "},
    {mmc::kModeSense10, "MODE SENSE (10)       "},
    {mmc::kCloseTrackSession, "CLOSE TRACK/SESSION   "},
    {mmc::kReadBufferCapacity, "READ BUFFER CAPACITY  "},
    {mmc::kSendCueSheet, "SEND CUE SHEET        "},
    {mmc::kBlank, "BLANK                 "},
    {mmc::kSendEvent, "SEND EVENT            "},
    {mmc::kSendKey, "SEND KEY              "},
    {mmc::kReportKey, "REPORT KEY            "},
    {mmc::kPlayAudio12, "PLAY AUDIO (12)       "},
    {mmc::kLoadUnloadMedium, "LOAD/UNLOAD CD/DVD    "},
    {mmc::kSetReadAhead, "SET READ AHEAD        "},
    {mmc::kRead12, "READ (12)             "},
    {mmc::kWrite12, "WRITE (12)            "},
    {mmc::kGetPerformance, "GET PERFORMANCE       "},
    {mmc::kReadDvdStructure, "READ DVD STRUCTURE    "},
    {mmc::kSetStreaming, "SET STREAMING         "},
    {mmc::kReadCdMsf, "READ CD MSF           "},
    {mmc::kScan, "SCAN                  "},
    {mmc::kSetCdSpeed, "SET CD SPEED          "},
    {mmc::kMechanismStatus, "MECHANISM STATUS      "},
    {mmc::kReadCd, "READ CD               "},
    {mmc::kSendDvdStructure, "SEND DVD STRUCTURE    "},
};

// Example: code 5Fh has no entry and keeps "5F", while 5Ah is overwritten with "MODE SENSE (10)"
// padded with blanks.
std::array<std::string, 255> BuildCommandNames() {
    std::array<std::string, 255> names;
    for (std::size_t code = 0; code < names.size(); ++code) {
        char hex[3];
        // hex holds two digits plus the terminator; codes stop at 254, so the text always fits.
        std::snprintf(hex, sizeof hex, "%02X", static_cast<unsigned>(code));
        names[code] = hex;
    }
    for (const NamedCommand& c : kNamedCommands) names[c.code] = c.name;
    return names;
}

}  // namespace

const std::array<std::string, 255>& CommandNames() {
    // The static is initialized once, on the first call; C++ makes that initialization
    // thread-safe.
    static const std::array<std::string, 255> names = BuildCommandNames();
    return names;
}

const std::string& CommandName(std::uint8_t opcode) {
    static const std::string ff = "FF";
    // Only 255 can fail the bound check, and "FF" matches what the hex fill would have produced
    // for it.
    return opcode < CommandNames().size() ? CommandNames()[opcode] : ff;
}

const std::array<std::string, 20>& MediaTypeNames() {
    // Codes 7, 8 and 9 all read DVD-RW.
    static const std::array<std::string, 20> names = {
        "UNKNOWN", "CD-ROM", "CD-R",     "CD-RW",    "DVD-ROM", "DVD-R",   "DVD-RAM", "DVD-RW", "DVD-RW", "DVD-RW",
        "DVD+RW",  "DVD+R",  "DVD+R DL", "DDCD-ROM", "DDCD-R",  "DDCD-RW", "BD-ROM",  "BD-R",   "BD-RE",  "BD-R DL"};
    return names;
}

const std::string& MediaTypeName(unsigned code) {
    // Every code from 20 upwards falls back to entry 0.
    return code < MediaTypeNames().size() ? MediaTypeNames()[code] : MediaTypeNames()[0];
}

}  // namespace corvana
