#include "drive/SCSIDevice.h"

#include <cstdio>

namespace corvana {
namespace {

struct NamedCommand {
    std::uint8_t code;
    const char* name;  // padded to 22 characters
};

constexpr NamedCommand kNamedCommands[] = {
    {0x00, "TEST UNIT READY       "}, {0x01, "REWIND UNIT           "}, {0x03, "REQUEST SENSE         "},
    {0x04, "FORMAT UNIT           "}, {0x12, "INQUIRY               "}, {0x1B, "START STOP UNIT       "},
    {0x1E, "PREVENT/ALLOW REMOVAL "}, {0x23, "READ FORMAT CAPACITIES"}, {0x25, "READ CAPACITY         "},
    {0x28, "READ (10)             "}, {0x2A, "WRITE (10)            "}, {0x2B, "SEEK (10)             "},
    {0x2E, "WRITE AND VERIFY (10) "}, {0x2F, "VERIFY (10)           "}, {0x35, "SYNCHRONIZE CACHE     "},
    {0x42, "READ SUB-CHANNEL      "}, {0x43, "READ TOC/PMA/ATIP     "}, {0x45, "PLAY AUDIO (10)       "},
    {0x46, "GET CONFIGURATION     "}, {0x47, "PLAY AUDIO MSF        "}, {0x4A, "GET EVENT/STATUS NOTIF"},
    {0x4B, "PAUSE/RESUME          "}, {0x4E, "STOP PLAY/SCAN        "}, {0x51, "READ DISC INFORMATION "},
    {0x52, "READ TRACK INFORMATION"}, {0x53, "RESERVE TRACK         "}, {0x54, "SEND OPC INFORMATION  "},
    {0x55, "MODE SELECT (10)      "}, {0x58, "REPAIR TRACK          "}, {0x5A, "MODE SENSE (10)       "},
    {0x5B, "CLOSE TRACK/SESSION   "}, {0x5C, "READ BUFFER CAPACITY  "}, {0x5D, "SEND CUE SHEET        "},
    {0xA1, "BLANK                 "}, {0xA2, "SEND EVENT            "}, {0xA3, "SEND KEY              "},
    {0xA4, "REPORT KEY            "}, {0xA5, "PLAY AUDIO (12)       "}, {0xA6, "LOAD/UNLOAD CD/DVD    "},
    {0xA7, "SET READ AHEAD        "}, {0xA8, "READ (12)             "}, {0xAA, "WRITE (12)            "},
    {0xAC, "GET PERFORMANCE       "}, {0xAD, "READ DVD STRUCTURE    "}, {0xB6, "SET STREAMING         "},
    {0xB9, "READ CD MSF           "}, {0xBA, "SCAN                  "}, {0xBB, "SET CD SPEED          "},
    {0xBD, "MECHANISM STATUS      "}, {0xBE, "READ CD               "}, {0xBF, "SEND DVD STRUCTURE    "},
};

std::array<std::string, 255> BuildCommandNames() {
    std::array<std::string, 255> names;
    for (std::size_t code = 0; code < names.size(); ++code) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02X", static_cast<unsigned>(code));
        names[code] = hex;
    }
    for (const NamedCommand& c : kNamedCommands) names[c.code] = c.name;
    return names;
}

}  // namespace

const std::array<std::string, 255>& CommandNames() {
    static const std::array<std::string, 255> names = BuildCommandNames();
    return names;
}

const std::string& CommandName(std::uint8_t opcode) {
    static const std::string ff = "FF";
    return opcode < CommandNames().size() ? CommandNames()[opcode] : ff;
}

const std::array<std::string, 16>& MediaTypeNames() {
    static const std::array<std::string, 16> names = {"UNKNOWN",  "CD-ROM",   "CD-R",   "CD-RW",  "DVD-ROM", "DVD-R",
                                                      "DVD-RAM",  "DVD-RW",   "DVD-RW", "DVD-RW", "DVD+RW",  "DVD+R",
                                                      "DVD+R DL", "DDCD-ROM", "DDCD-R", "DDCD-RW"};
    return names;
}

}  // namespace corvana
