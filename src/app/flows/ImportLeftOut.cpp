/*
 * Turns what one session's import left out into entries of the left-out list, each starting with a
 * session prefix. Every noted place comes first, with its own reason. Then, for each kind of gap,
 * the part of the import's count that the noted places do not cover becomes one summary entry
 * carrying that number. Flags for an unreadable tree, a directory budget or a cancel add entries
 * on the root "/". ReasonOf gives both passes the same mapping from gap kinds to reasons.
 */
#include "app/flows/ImportLeftOut.h"

#include <array>
#include <utility>

#include "app/Texts.h"

namespace corvana::app {

namespace {

// Maps each import gap kind to the reason the left-out list shows for it.
LeftOutReason ReasonOf(ImportGapKind kind) {
    switch (kind) {
    case ImportGapKind::UnreadableSector:
        return LeftOutReason::DiscUnreadable;
    case ImportGapKind::TooDeep:
        return LeftOutReason::DiscTooDeep;
    case ImportGapKind::RepeatedFolder:
        return LeftOutReason::DiscLoop;
    case ImportGapKind::DamagedRecord:
        return LeftOutReason::DiscDamaged;
    case ImportGapKind::LongName:
        return LeftOutReason::NameTooLong;
    case ImportGapKind::SameName:
        return LeftOutReason::SameName;
    case ImportGapKind::RefusedName:
        return LeftOutReason::DiscRefusedName;
    case ImportGapKind::OverLimit:
        return LeftOutReason::FileLimit;
    case ImportGapKind::PastEnd:
        return LeftOutReason::DiscPastEnd;
    }
    // Reached only for a kind value that none of the cases names.
    return LeftOutReason::DiscDamaged;
}

}  // namespace

LeftOutList ImportGapsLeftOut(const ImportGaps& gaps, int session) {
    LeftOutList list;
    const QString prefix = Texts::tr("Сессия %1: ").arg(session);
    // One tree missing means every name of the session came from the other tree, so the whole root
    // is listed once for each flag that is set.
    if (gaps.jolietUnreadable) list.push_back({prefix + QStringLiteral("/"), LeftOutReason::DiscIsoNames});
    if (gaps.isoUnreadable) list.push_back({prefix + QStringLiteral("/"), LeftOutReason::DiscJolietOnly});
    // The order of this table sets the order of the summary entries.
    const std::array<std::pair<ImportGapKind, std::uint32_t>, 9> counted{{
        {ImportGapKind::UnreadableSector, gaps.unreadableSectors},
        {ImportGapKind::TooDeep, gaps.tooDeep},
        {ImportGapKind::RepeatedFolder, gaps.repeatedFolders},
        {ImportGapKind::DamagedRecord, gaps.damagedRecords},
        {ImportGapKind::LongName, gaps.longNames},
        {ImportGapKind::SameName, gaps.sameNames},
        {ImportGapKind::RefusedName, gaps.refusedNames},
        {ImportGapKind::OverLimit, gaps.overLimit},
        {ImportGapKind::PastEnd, gaps.pastEnd},
    }};
    for (const ImportGapPlace& place : gaps.places)
        list.push_back({prefix + QString::fromStdString(place.path), ReasonOf(place.kind)});
    // Only the surplus of a count over its noted places is listed. Example: unreadableSectors 5
    // with 2 places of that kind gives the 2 place entries plus one "ещё 3" entry carrying 3. A
    // count equal to or below the noted places adds nothing.
    for (const auto& [kind, count] : counted) {
        std::uint32_t noted = 0;
        for (const ImportGapPlace& place : gaps.places) noted += place.kind == kind ? 1 : 0;
        if (count > noted)
            list.push_back({prefix + Texts::tr("ещё %1").arg(count - noted), ReasonOf(kind), count - noted});
    }
    // Either flag means the directory reading ended early, so the root is marked as not fully
    // read.
    if (gaps.directoryBudget || gaps.cancelled)
        list.push_back({prefix + QStringLiteral("/"), LeftOutReason::DiscReadStopped});
    return list;
}

}  // namespace corvana::app
