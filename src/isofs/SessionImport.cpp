#include "isofs/SessionImport.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "isofs/IsoBytes.h"
#include "isofs/Names.h"
#include "isofs/RockRidgeReader.h"

namespace corvana {
namespace {

constexpr std::size_t kSector = 2048;

bool IsJolietEscape(const std::uint8_t* d) {
    return d[88] == 0x25 && d[89] == 0x2F && (d[90] == 0x40 || d[90] == 0x43 || d[90] == 0x45);
}

// The record's date as local time, as a DOS date-time (0 when DOS cannot
// hold it). An impossible day or month makes the date part 30 Dec 1899 and an
// impossible time of day makes the time 00:00:00; neither fits DOS, nor does
// anything before 1980, so the tree then takes the current time.
std::uint32_t RecordDosDate(const std::uint8_t* d) {
    DateTime date = 0, time = 0;
    if (!EncodeDate(1900 + d[0], d[1], d[2], date)) date = 0;
    if (!EncodeTime(d[3], d[4], d[5], 0, time)) time = 0;
    return DateTimeToDosDateTime(date + time);
}

// A Joliet file name loses only a trailing version (";1", ECMA-119's
// ";" and up to five digits): other writers leave a ";" inside a name, and
// it is part of the name. Folders have no version.
std::string JolietName(const std::uint8_t* id, std::size_t idLen, bool isFile) {
    std::u16string units;
    units.reserve(idLen / 2);
    for (std::size_t i = 0; i + 1 < idLen; i += 2) units += static_cast<char16_t>(id[i] << 8 | id[i + 1]);
    if (isFile) {
        std::size_t digits = 0;
        while (digits < units.size() && digits < 6 && units[units.size() - 1 - digits] >= u'0' &&
               units[units.size() - 1 - digits] <= u'9')
            ++digits;
        const std::size_t at = units.size() - digits;
        if (digits >= 1 && digits <= 5 && at > 1 && units[at - 1] == u';') units.resize(at - 1);
    }
    return Utf16ToUtf8(units);
}

// A Rock Ridge name the tree can take as a name: not empty, no "/" or zero
// byte, not "." or "..", valid UTF-8.
bool UsablePosixName(const std::string& name) {
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
        name.find('\0') != std::string::npos)
        return false;
    return Utf16ToUtf8(Utf8ToUtf16(name)) == name;
}

std::string IsoName(const std::uint8_t* id, std::size_t idLen) {
    std::string name(reinterpret_cast<const char*>(id), idLen);
    const auto semicolon = name.find(';');
    if (semicolon != std::string::npos) name.resize(semicolon);
    return name;
}

}  // namespace

std::uint64_t ImportedDataEnd(const ImageTree& tree) {
    std::uint64_t end = 0;
    for (const FileEntry* e : tree.FileTable)
        if (e && e->OnDisc && e->Size != 0)
            end = std::max(end, std::uint64_t{e->IsoLocation} + (e->Size + kSector - 1) / kSector);
    return end;
}

bool SessionImporter::ImportSession(std::uint8_t session, DirEntry* dir) {
    const int count = disc_.GetSessionCount();
    if (count <= 0) return false;
    int number = session;
    if (session == 0xFF || number > count) number = count;
    if (number == 0) return false;
    const auto report = [&](const std::string& text, int kind) {
        if (tree_.ReportMessage) tree_.ReportMessage(text, kind);
    };
    report(">>> Импорт сессии # " + std::to_string(number), 1);
    std::uint32_t start = 0;
    if (!disc_.GetTrackStart(number, start)) {
        report(">>> Ошибка импорта сессии # " + std::to_string(number), 4);
        return false;
    }
    if (!dir) dir = tree_.RootDir();
    visited_.clear();
    sectorsRead_ = 0;
    gaps_ = ImportGaps{};
    readableEnd_ = 0;
    std::uint32_t end = 0;
    if (disc_.GetReadableEnd(number, end)) readableEnd_ = end;

    // The roots the descriptors give: Rock Ridge names of the ISO 9660 tree
    // first, then Joliet names, then the ISO 9660 names.
    std::vector<std::uint8_t> buf(kSector);
    std::optional<std::pair<std::uint32_t, std::uint32_t>> primary, joliet;
    for (std::uint64_t lba = std::uint64_t{start} + 16; lba <= std::uint64_t{start} + 36; ++lba) {
        if (lba > 0xFFFFFFFFu || !disc_.ReadSectors(static_cast<std::uint32_t>(lba), 1, buf.data())) continue;
        if (std::memcmp(buf.data() + 1, "CD001", 5) != 0) continue;
        if (buf[0] == 0xFF) break;
        const std::pair<std::uint32_t, std::uint32_t> root{iso::Le32(buf.data() + 156 + 2),
                                                           iso::Le32(buf.data() + 156 + 10)};
        if (buf[0] == 1 && !primary) primary = root;
        // A supplementary descriptor is only read as Joliet when it says so.
        if (buf[0] == 2 && !joliet && IsJolietEscape(buf.data())) joliet = root;
    }
    const bool primaryReadable = primary && RootReadable(primary->first, primary->second);
    if (primaryReadable && DetectRockRidge(primary->first)) {
        ImportDir(primary->first, primary->second, dir, false, 0);
        return true;
    }
    rockRidge_ = false;
    if (joliet) {
        // A root that does not read is no tree: taken as empty, the next
        // session would drop every file of this one.
        if (RootReadable(joliet->first, joliet->second)) {
            if (!primaryReadable) {
                // Whatever Rock Ridge the ISO 9660 tree held is out of reach.
                report(">>> Корневой каталог ISO 9660 сессии " + std::to_string(number) +
                           " не читается: читается дерево Joliet, права доступа, времена и ссылки файлов теряются",
                       3);
                gaps_.isoUnreadable = true;
            }
            ImportDir(joliet->first, joliet->second, dir, true, 0);
            return true;
        }
        if (primary) {
            // The primary tree of the same session names the same files.
            report(">>> Корневой каталог Joliet сессии " + std::to_string(number) +
                       " не читается: читается дерево ISO 9660",
                   3);
            gaps_.jolietUnreadable = true;
        }
    }
    if (primaryReadable) {
        ImportDir(primary->first, primary->second, dir, false, 0);
        return true;
    }
    if (primary) {
        report(">>> Ошибка импорта сессии " + std::to_string(number) + " (корневой каталог не читается)", 4);
        return false;
    }
    report(">>> Ошибка импорта сессии " + std::to_string(number) + " (ISO не найден)", 4);
    return false;
}

bool SessionImporter::RelocatedFolder(std::uint32_t sector, std::uint32_t& length, RockRidgeFields& own) {
    if (readableEnd_ != 0 && sector >= readableEnd_) return false;
    std::vector<std::uint8_t> buf(kSector);
    if (!disc_.ReadSectors(sector, 1, buf.data())) return false;
    const std::uint8_t* rec = buf.data();
    if (rec[0] < 34 || rec[32] != 1 || rec[33] != 0 || !(rec[25] & 2)) return false;
    length = iso::Le32(rec + 10);
    std::size_t at = 0, areaLength = 0;
    SystemUseArea(rec, at, areaLength);
    ReadSystemUse(rec + at, areaLength, suspSkip_, disc_, readableEnd_, own);
    return length != 0;
}

bool SessionImporter::HoldsOnlyRelocated(std::uint32_t sector, std::uint32_t length) {
    constexpr std::uint32_t kMaxSectors = 16;
    const std::uint64_t sectors = (std::uint64_t{length} + kSector - 1) / kSector;
    if (sectors == 0 || sectors > kMaxSectors || (readableEnd_ != 0 && sector + sectors > readableEnd_)) return false;
    std::vector<std::uint8_t> buf(static_cast<std::size_t>(sectors) * kSector);
    if (!disc_.ReadSectors(sector, static_cast<std::uint32_t>(sectors), buf.data())) return false;
    bool relocated = false;
    for (std::size_t s = 0; s < sectors; ++s) {
        for (std::size_t pos = 0; pos < kSector - 33;) {
            const std::uint8_t* rec = buf.data() + s * kSector + pos;
            const std::size_t len = rec[0];
            if (len == 0) break;
            if (len < 34 || pos + len > kSector || 33u + rec[32] > len) return false;
            pos += len;
            if (rec[32] == 1 && (rec[33] == 0 || rec[33] == 1)) continue;
            RockRidgeFields rr;
            std::size_t at = 0, areaLength = 0;
            SystemUseArea(rec, at, areaLength);
            ReadSystemUse(rec + at, areaLength, suspSkip_, disc_, readableEnd_, rr);
            if (!rr.relocated || !(rec[25] & 2)) return false;
            relocated = true;
        }
    }
    return relocated;
}

bool SessionImporter::DetectRockRidge(std::uint32_t rootSector) {
    rockRidge_ = false;
    suspSkip_ = 0;
    std::vector<std::uint8_t> buf(kSector);
    if (!disc_.ReadSectors(rootSector, 1, buf.data())) return false;
    // SUSP starts with SP in the root's "." record; Rock Ridge says so in an
    // ER there (or, on old discs, with RR and the other entries alone).
    std::size_t at = 0, length = 0;
    SystemUseArea(buf.data(), at, length);
    if (length < 7) return false;
    RockRidgeFields fields;
    ReadSystemUse(buf.data() + at, length, 0, disc_, readableEnd_, fields);
    if (!fields.sp) return false;
    rockRidge_ = fields.rockRidgeId || fields.any;
    suspSkip_ = fields.skip;
    return rockRidge_;
}

bool SessionImporter::RootReadable(std::uint32_t sector, std::uint32_t length) {
    if (length == 0 || (readableEnd_ != 0 && sector >= readableEnd_)) return false;
    std::vector<std::uint8_t> buf(kSector);
    if (!disc_.ReadSectors(sector, 1, buf.data())) return false;
    // A directory starts with its "." record.
    const std::uint8_t* rec = buf.data();
    return rec[0] >= 34 && rec[32] == 1 && rec[33] == 0 && (rec[25] & 2) != 0;
}

void SessionImporter::NoteGap(ImportGapKind kind, const DirEntry* dir, std::string_view name) {
    if (gaps_.places.size() >= ImportGaps::kMaxPlaces) return;
    std::vector<const DirEntry*> chain;
    for (const DirEntry* d = dir; d && d->Parent != d; d = d->Parent) chain.push_back(d);
    std::string path;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) path += "/" + (*it)->LongName;
    if (!name.empty()) path += "/" + std::string(name);
    gaps_.places.push_back(ImportGapPlace{path.empty() ? "/" : path, kind});
}

bool SessionImporter::ImportJolietDir(std::uint32_t sector, std::uint32_t length, DirEntry* dir) {
    return ImportDir(sector, length, dir, true, 0);
}

bool SessionImporter::ImportIsoDir(std::uint32_t sector, std::uint32_t length, DirEntry* dir) {
    return ImportDir(sector, length, dir, false, 0);
}

bool SessionImporter::ImportDir(std::uint32_t sector, std::uint32_t length, DirEntry* dir, bool joliet,
                                std::uint32_t depth) {
    if (!dir) dir = tree_.RootDir();
    // A damaged disc may point a directory back at itself or an ancestor, or
    // at one extent from many places: each extent is read once, nesting and
    // the directory sectors read are bounded.
    if (depth > MaxDepth) {
        ++gaps_.tooDeep;
        NoteGap(ImportGapKind::TooDeep, dir);
        return false;
    }
    if (!visited_.insert(sector).second) {
        ++gaps_.repeatedFolders;
        NoteGap(ImportGapKind::RepeatedFolder, dir);
        return false;
    }

    std::vector<std::uint8_t> buf(kSector);
    std::uint64_t sectors = (std::uint64_t{length} + kSector - 1) / kSector;
    std::uint64_t lba = sector;
    bool handled = false;
    // A file of several extents: records of one identifier, the multi-extent
    // flag on all but the last. It is one entry when its extents follow each
    // other on the disc; the first record names it.
    struct Pending {
        std::string key;  // the identifier as recorded
        SearchRecord record;
        std::uint32_t first = 0;
        std::uint64_t next = 0;  // the sector the next extent must start at
        std::uint64_t size = 0;
    };
    std::optional<Pending> pending;
    std::optional<std::string> skipKey;  // the rest of a file given up
    const auto dropPending = [&]() {
        if (!pending) return;
        ++gaps_.damagedRecords;
        NoteGap(ImportGapKind::DamagedRecord, dir, pending->record.Name);
        pending.reset();
    };
    for (bool first = true;; first = false) {
        if (gaps_.cancelled || (Cancelled && Cancelled())) {
            gaps_.cancelled = true;
            break;
        }
        if (sectorsRead_ >= MaxDirectorySectors) {
            gaps_.directoryBudget = true;
            break;
        }
        if (lba > 0xFFFFFFFFu || (readableEnd_ != 0 && lba >= readableEnd_) ||
            !disc_.ReadSectors(static_cast<std::uint32_t>(lba), 1, buf.data())) {
            ++gaps_.unreadableSectors;
            NoteGap(ImportGapKind::UnreadableSector, dir);
            break;
        }
        ++sectorsRead_;
        std::size_t pos = 0;
        if (joliet && first) {
            // "." and ".." are stepped over unseen.
            for (int i = 0; i < 2 && pos < kSector && buf[pos] != 0; ++i) pos += buf[pos];
        }
        while (pos < kSector - 33) {
            const std::uint8_t* rec = buf.data() + pos;
            if (!joliet && rec[0] == 0 && rec[1] == 0 && rec[2] == 0 && rec[3] == 0 && rec[5] == 0x55 &&
                rec[6] == 0x58 && rec[7] == 0x41) {
                pos += 14;  // a CD-ROM XA system-use block
                continue;
            }
            const std::size_t len = rec[0];
            const std::size_t idLen = rec[32];
            if (len == 0) break;
            // A record that runs past the sector is not one.
            if (pos + len > kSector) break;
            pos += len;
            if (idLen >= (joliet ? 215u : 240u)) {
                ++gaps_.longNames;
                NoteGap(ImportGapKind::LongName, dir);
                if (tree_.ReportMessage) {
                    // The name as far as the sector holds it, up to its first zero byte.
                    const std::size_t avail = std::min<std::size_t>(idLen, kSector - (pos - len) - 33);
                    std::string id(reinterpret_cast<const char*>(rec + 33), avail);
                    id.resize(std::strlen(id.c_str()));
                    tree_.ReportMessage("Ошибка импорта сессии. Длинна имени файла превышает 120 символов\n\r" + id, 4);
                }
                continue;
            }
            if (len < 34 || 33 + idLen > len) {  // identifier overruns its record
                ++gaps_.damagedRecords;
                NoteGap(ImportGapKind::DamagedRecord, dir);
                continue;
            }
            const std::uint8_t* id = rec + 33;
            if (!joliet && idLen == 1 && (id[0] == 0 || id[0] == 1)) continue;

            SearchRecord record;
            record.Name = joliet ? JolietName(id, idLen, !(rec[25] & 2)) : IsoName(id, idLen);
            std::uint8_t flags = rec[25];
            record.Size = iso::Le32(rec + 10);
            record.DosDateTime = RecordDosDate(rec + 18);
            std::uint32_t extent = iso::Le32(rec + 2);
            handled = true;
            if (rockRidge_) {
                RockRidgeFields rr;
                std::size_t at = 0, areaLength = 0;
                SystemUseArea(rec, at, areaLength);
                ReadSystemUse(rec + at, areaLength, suspSkip_, disc_, readableEnd_, rr);
                // A relocated folder is read where its CL record stands.
                if (rr.relocated && (flags & 2)) continue;
                const std::int64_t recordTime = RecordedTime(rec + 18, false).value_or(0);
                if (rr.childLink && !(flags & 2)) {
                    std::uint32_t dirLength = 0;
                    RockRidgeFields own;
                    if (!RelocatedFolder(*rr.childLink, dirLength, own)) {
                        ++gaps_.damagedRecords;
                        NoteGap(ImportGapKind::DamagedRecord, dir, rr.name.value_or(record.Name));
                        continue;
                    }
                    flags |= 2;
                    extent = *rr.childLink;
                    record.Size = dirLength;
                    // The folder's attributes are its own "." record's.
                    if (own.px) {
                        rr.px = true;
                        rr.mode = own.mode;
                        rr.uid = own.uid;
                        rr.gid = own.gid;
                    }
                    if (own.mtime) rr.mtime = own.mtime, rr.atime = own.atime, rr.ctime = own.ctime;
                }
                if (rr.name && UsablePosixName(*rr.name)) record.Name = *rr.name;
                record.Posix = PosixOf(rr, (flags & 2) != 0, recordTime);
                if (rr.mtime) record.DosDateTime = DateTimeToDosDateTime(UnixTimeToLocalDateTime(*rr.mtime));
                if (S_ISLNK(record.Posix.Mode)) {
                    record.LinkTarget = *rr.link;
                    record.Size = 0;
                }
            }
            record.AlternateName = MakeShortName(record.Name);
            record.Attributes = ((flags & 1) ? kAttrHidden : 0) | ((flags & 2) ? kAttrDirectory : 0);
            if (!(flags & 2)) {
                const std::string key(reinterpret_cast<const char*>(id), idLen);
                if (skipKey && *skipKey == key) {
                    if (!(flags & 0x80)) skipKey.reset();
                    continue;
                }
                skipKey.reset();
                if (pending && (pending->key != key || extent != pending->next)) {
                    const bool same = pending->key == key;
                    dropPending();
                    if (same) {
                        if (flags & 0x80) skipKey = key;
                        continue;
                    }
                }
                if (pending || (flags & 0x80)) {
                    if (!pending) pending = Pending{key, record, extent, extent, 0};
                    // Only the last extent may end inside a sector.
                    if ((flags & 0x80) && record.Size % kSector != 0) {
                        dropPending();
                        skipKey = key;
                        continue;
                    }
                    pending->size += record.Size;
                    pending->next = std::uint64_t{extent} + record.Size / kSector;
                    if (flags & 0x80) continue;
                    const std::uint64_t total = pending->size;
                    record = std::move(pending->record);
                    record.Size = total;
                    extent = pending->first;
                    pending.reset();
                }
            }
            const std::uint64_t dataEnd = std::uint64_t{extent} + (record.Size + kSector - 1) / kSector;
            const bool atLimit =
                tree_.FileTable.size() >= tree_.MaxFiles() || ((flags & 2) && tree_.DirTable.size() >= tree_.MaxDirs());
            if (flags & 2) {
                // The folder a writer moved deep folders into holds nothing
                // of the user's: they are read in their true places.
                if (rockRidge_ && depth == 0 && HoldsOnlyRelocated(extent, static_cast<std::uint32_t>(record.Size)))
                    continue;
                const std::size_t before = tree_.DirTable.size();
                if (DirEntry* sub = tree_.AddDiscDirectory(dir, record, joliet || rockRidge_)) {
                    // A folder of a name the tree holds already is read into that one.
                    if (tree_.DirTable.size() == before) {
                        ++gaps_.sameNames;
                        NoteGap(ImportGapKind::SameName, dir, record.Name);
                    }
                    ImportDir(extent, static_cast<std::uint32_t>(record.Size), sub, joliet, depth + 1);
                } else {
                    ++(atLimit ? gaps_.overLimit : gaps_.refusedNames);
                    NoteGap(atLimit ? ImportGapKind::OverLimit : ImportGapKind::RefusedName, dir, record.Name);
                }
            } else if (extent == 0 && record.Size != 0) {
                // Data "at sector 0" is no data: such an entry would claim new
                // sectors that nothing fills.
                ++gaps_.damagedRecords;
                NoteGap(ImportGapKind::DamagedRecord, dir, record.Name);
            } else if (readableEnd_ != 0 && record.Size != 0 && dataEnd > readableEnd_) {
                // A file claiming more than the disc holds would be extracted
                // as whatever lies past its end, or as gigabytes of zeros.
                ++gaps_.pastEnd;
                NoteGap(ImportGapKind::PastEnd, dir, record.Name);
                if (tree_.ReportMessage) tree_.ReportMessage("Файл за пределами диска пропущен: " + record.Name, 3);
            } else {
                const std::size_t before = tree_.FileTable.size();
                if (!tree_.AddDiscFile(dir, record, extent, joliet || rockRidge_)) {
                    const ImportGapKind kind = atLimit                             ? ImportGapKind::OverLimit
                                               : tree_.FindChild(dir, record.Name) ? ImportGapKind::SameName
                                               : tree_.LastRefusal() == AddRefusal::NameTooLong
                                                   ? ImportGapKind::LongName
                                                   : ImportGapKind::RefusedName;
                    ++(kind == ImportGapKind::OverLimit  ? gaps_.overLimit
                       : kind == ImportGapKind::SameName ? gaps_.sameNames
                       : kind == ImportGapKind::LongName ? gaps_.longNames
                                                         : gaps_.refusedNames);
                    NoteGap(kind, dir, record.Name);
                } else if (tree_.FileTable.size() == before) {
                    ++gaps_.sameNames;  // it replaced an entry of the same name
                    NoteGap(ImportGapKind::SameName, dir, record.Name);
                }
            }
        }
        if (sectors <= 1) break;
        --sectors;
        ++lba;
    }
    // The last extent never came.
    dropPending();
    return handled;
}

}  // namespace corvana
