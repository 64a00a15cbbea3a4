/*
 * Turns the armed faults into one readable line each, in a fixed order: the drive-wide faults
 * first, then every command fault, then the read-range faults, then the tray and disc flags. The
 * result is text only and changes nothing in the faults.
 */
#include "vrec/Faults.h"

#include <cstdio>

namespace corvana::vrec {

std::vector<std::string> DescribeFaults(const Faults& f) {
    std::vector<std::string> out;
    // `snprintf` truncates anything longer than this buffer instead of writing past it, so a long
    // description is cut short.
    char line[160];
    if (f.writeBusyEvery) {
        std::snprintf(line, sizeof line, "write-busy: every %u. WRITE refused %u times with %s", f.writeBusyEvery,
                      f.writeBusyPolls, f.writeBusyStatus ? "BUSY status" : "LONG WRITE IN PROGRESS");
        out.emplace_back(line);
    }
    if (f.powerOnReset) out.emplace_back("power-on: the next command answers POWER ON, RESET (6/29/00)");
    if (f.notReadyPolls) {
        std::snprintf(line, sizeof line, "not-ready: the next %u commands answer BECOMING READY", f.notReadyPolls);
        out.emplace_back(line);
    }
    for (const CommandFault& c : f.commands) {
        // A count of 0 arms the fault for every execution, so it reads as "every time" rather than
        // "0 time(s)".
        std::string count = c.count == 0 ? std::string("every time") : std::to_string(c.count) + " time(s)";
        // The branches mirror the precedence of the fault fields: `hang` is shown before `lost`,
        // and the sense triple only when neither is set, since its key, ASC and ASCQ then say what
        // the command answers.
        if (c.hang)
            std::snprintf(line, sizeof line, "hang: opcode %02Xh never completes, %s after %u", c.opcode, count.c_str(),
                          c.skip);
        else if (c.lost)
            std::snprintf(line, sizeof line, "lost: opcode %02Xh finds no drive at the adapter, %s after %u", c.opcode,
                          count.c_str(), c.skip);
        else
            std::snprintf(line, sizeof line, "fail: opcode %02Xh answers %X/%02X/%02X, %s after %u", c.opcode,
                          c.sense.key, c.sense.asc, c.sense.ascq, count.c_str(), c.skip);
        out.emplace_back(line);
    }
    for (const ReadFault& r : f.unreadable) {
        // Both ends are inclusive, as in `Faults::Unreadable`, so a range with equal ends covers
        // one block.
        std::snprintf(line, sizeof line, "unreadable: LBA %d-%d", r.first, r.last);
        out.emplace_back(line);
    }
    for (const ReadFault& r : f.wrongData) {
        std::snprintf(line, sizeof line, "wrong-data: LBA %d-%d stored altered", r.first, r.last);
        out.emplace_back(line);
    }
    if (f.trayOpen) out.emplace_back("tray-open: the drive reports an open tray");
    if (f.noDisc) out.emplace_back("no-disc: the drive reports no disc");
    return out;
}

}  // namespace corvana::vrec
