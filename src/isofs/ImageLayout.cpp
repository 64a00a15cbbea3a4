#include "isofs/ImageLayout.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>

#include <sys/stat.h>

#include "isofs/DeepFolders.h"
#include "isofs/ElTorito.h"
#include "isofs/IsoBytes.h"
#include "isofs/Names.h"

namespace corvana {
namespace {

using iso::PutBe16;
using iso::PutBe32;
using iso::PutBoth16;
using iso::PutBoth32;
using iso::PutLe16;
using iso::PutLe32;

constexpr std::size_t kSector = kSectorSize;

std::uint64_t SectorsFor(std::uint64_t bytes) { return (bytes + kSectorSize - 1) / kSectorSize; }

// Cuts a UTF-8 text to at most maxBytes without splitting a character.
std::string CutUtf8(const std::string& text, std::size_t maxBytes) {
    if (text.size() <= maxBytes) return text;
    std::size_t end = maxBytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

// Control characters have no place in an identifier: a reader would print
// them to a terminal as they are.
std::string WithoutControls(std::string text) {
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '_';
    return text;
}

void PutIsoText(std::uint8_t* p, std::size_t field, const std::string& text) {
    const std::string value = CutUtf8(AsciiUpper(WithoutControls(text)), field);
    std::memset(p, ' ', field);
    std::memcpy(p, value.data(), value.size());
}

// UCS-2 big-endian, at most chars code units, padded with 00 20.
void PutJolietText(std::uint8_t* p, std::size_t chars, const std::string& text) {
    std::u16string units = Utf8ToUtf16(text);
    for (char16_t& u : units)
        if (u < 0x20 || (u >= 0x7F && u <= 0x9F)) u = u'_';
    if (units.size() > chars) {
        units.resize(chars);
        if (!units.empty() && units.back() >= 0xD800 && units.back() <= 0xDBFF) units.back() = u' ';
    }
    units.resize(chars, u' ');
    for (std::size_t i = 0; i < chars; ++i) PutBe16(p + 2 * i, units[i]);
}

// 16 digits of local time and a zero offset byte; zeros when unspecified.
void PutDescriptorDate(std::uint8_t* p, const DateTime* value) {
    char digits[64] = "0000000000000000";
    if (value) {
        const DateParts d = DecodeDateTime(*value);
        if (d.Year >= 0 && d.Year <= 9999)
            std::snprintf(digits, sizeof digits, "%04d%02d%02d%02d%02d%02d%02d", d.Year, d.Month, d.Day, d.Hour,
                          d.Minute, d.Second, d.Millisecond / 10);
    }
    std::memcpy(p, digits, 16);
    p[16] = 0;
}

void PutRecordDate(std::uint8_t* p, DateTime value, int timeZone) {
    const DateParts d = DecodeDateTime(value);
    p[0] = static_cast<std::uint8_t>(d.Year - 1900);
    p[1] = static_cast<std::uint8_t>(d.Month);
    p[2] = static_cast<std::uint8_t>(d.Day);
    p[3] = static_cast<std::uint8_t>(d.Hour);
    p[4] = static_cast<std::uint8_t>(d.Minute);
    p[5] = static_cast<std::uint8_t>(d.Second);
    p[6] = static_cast<std::uint8_t>(timeZone);
}

// Directory records of an entry: a file longer than one extent has one per extent.
std::uint64_t ExtentCount(const FileEntry* e, std::uint64_t extentBytes) {
    if (e->Dir || e->Size <= extentBytes) return 1;
    return (e->Size + extentBytes - 1) / extentBytes;
}

// Where a record stands in the ISO 9660 tree of a relocation (DeepFolders).
enum class Placement : std::uint8_t {
    Normal,
    Placeholder,  // a moved folder's record at its true place: an empty file with CL
    Moved,        // a moved folder's record in the relocation folder, with RE
};

// The ISO 9660 identifier of e's record, without ";1": a moved folder is
// named in the relocation folder as its DirEntry says.
const std::string& IsoName(const FileEntry* e, Placement at) {
    return at == Placement::Moved ? e->Dir->ShortName : e->ShortName;
}

std::size_t RecordLength(const ImageTree& tree, const FileEntry* e, bool joliet, Placement at = Placement::Normal) {
    const bool isFile = e->Dir == nullptr;
    if (joliet) return JolietRecordLength(Utf16Length(tree.JolietName(e)) + (isFile ? 2 : 0));
    return IsoRecordLength(IsoName(e, at).size() + (isFile ? 2 : 0));
}

// Calls f(entry, placement) for every record of d's extent after "." and
// "..", in order. deep (ISO 9660 tree with a relocation, else null): a moved
// folder stands as its placeholder, the relocation folder comes first in the
// root and holds the moved folders. (Readers that go through the image once,
// such as libarchive's, take the first folder of the root so named as the
// relocation folder, and read folders in the order of their extents.)
template <class F>
void ForEachRecord(const DirEntry* d, const DeepFolders* deep, F&& f) {
    if (deep && d == deep->MovedDir()) {
        for (const DirEntry* m : deep->Moved()) f(m->Entry, Placement::Moved);
        return;
    }
    if (deep && d->Parent == d) f(deep->MovedDir()->Entry, Placement::Normal);
    for (const FileEntry* e = d->FirstChild; e; e = e->Next)
        f(e, deep && e->Dir && deep->IsMoved(e->Dir) ? Placement::Placeholder : Placement::Normal);
}

// The directories whose extents a tree has, in extent order.
const DirEntry* ExtentDir(const ImageTree& tree, const DeepFolders* deep, std::size_t i) {
    return deep ? deep->ExtentOrder()[i] : tree.DirTable[i];
}
std::size_t ExtentDirCount(const ImageTree& tree, const DeepFolders* deep) {
    return tree.DirTable.size() + (deep ? 1 : 0);
}

// The Rock Ridge entries of the ISO 9660 tree's records, made the same way
// when the extents are sized and when they are written, so that both passes
// place the same continuation areas.
class RockRidgeEntries {
public:
    // deep: the relocation of folders too deep for ISO 9660, if any; dirStart:
    // the first sector of the ISO 9660 directory extents.
    RockRidgeEntries(const ImageTree& tree, RockRidgeOwners owners, DateTime now, const DeepFolders* deep = nullptr,
                     std::uint32_t dirStart = 0)
        : tree_(tree), owners_(owners), deep_(deep), dirStart_(dirStart), subdirs_(ExtentDirCount(tree, deep), 0) {
        // Links count the folders as POSIX sees them: moved ones where they belong.
        for (std::size_t i = 1; i < tree.DirTable.size(); ++i) ++subdirs_[tree.DirTable[i]->Parent->Index];
        if (deep) ++subdirs_[0];
        PutRecordDate(now_.data(), now, tree.TimeZoneOffset);
        nextSerial_ = static_cast<std::uint32_t>(ExtentDirCount(tree, deep)) + 1;
    }

    // The "." (dot) or ".." record of d; a moved folder's ".." tells its true parent.
    SystemUse& ForDot(const DirEntry* d, bool dotDot) {
        const DirEntry* which = dotDot ? d->Parent : d;
        RockRidgeRecord r = DirectoryRecord(which);
        r.rootDot = !dotDot && d->Parent == d;
        if (dotDot && deep_ && deep_->IsMoved(d)) r.parentLink = dirStart_ + which->IsoSector;
        return Build(r, 34);
    }

    // nextExtent: a further record of the same file, which keeps its serial number.
    SystemUse& ForEntry(const FileEntry* e, std::size_t recordLength, bool nextExtent = false,
                        Placement at = Placement::Normal) {
        if (e->Dir) {
            RockRidgeRecord r = DirectoryRecord(e->Dir);
            r.name = e->LongName;
            if (at == Placement::Placeholder) r.childLink = dirStart_ + e->Dir->IsoSector;
            r.relocated = at == Placement::Moved;
            return Build(r, recordLength);
        }
        RockRidgeRecord r;
        r.posix = EffectivePosix(e->Posix, false, OwnersOf(e));
        r.serial = nextExtent ? nextSerial_ - 1 : nextSerial_++;
        Times(e, r);
        r.name = std::string_view(e->LongName).substr(0, e->LongName.size() - (e->DotAdded ? 1 : 0));
        if (S_ISLNK(r.posix.Mode)) r.link = tree_.LinkTarget(e);
        return Build(r, recordLength);
    }

    ContinuationAreas& Areas() { return areas_; }
    std::uint32_t& Sector() { return sector_; }
    std::uint32_t& Offset() { return offset_; }

private:
    RockRidgeRecord DirectoryRecord(const DirEntry* d) {
        RockRidgeRecord r;
        const FileEntry* e = d->Entry;
        r.posix = EffectivePosix(e ? e->Posix : PosixAttributes{}, true, e ? OwnersOf(e) : owners_);
        r.links = 2 + subdirs_[d->Index];
        r.serial = d->Index + 1;
        if (e) {
            Times(e, r);
        } else {
            r.modified = r.accessed = r.changed = now_;
        }
        return r;
    }

    // An entry of an earlier session keeps the attributes recorded there.
    RockRidgeOwners OwnersOf(const FileEntry* e) const {
        const bool fromDisc = e->Dir ? e->Dir->FromDisc : e->OnDisc;
        return fromDisc && e->Posix.Known() ? RockRidgeOwners::AsOnDisk : owners_;
    }

    void Times(const FileEntry* e, RockRidgeRecord& r) const {
        if (e->Posix.Known()) {
            r.modified = RecordDateOfUnixTime(e->Posix.MTime);
            r.accessed = RecordDateOfUnixTime(e->Posix.ATime);
            r.changed = RecordDateOfUnixTime(e->Posix.CTime);
        } else {
            PutRecordDate(r.modified.data(), e->Date, tree_.TimeZoneOffset);
            r.accessed = r.changed = r.modified;
        }
    }

    SystemUse& Build(const RockRidgeRecord& r, std::size_t recordLength) {
        // The room left in the record, kept even.
        BuildSystemUse(r, (kMaxDirectoryRecord - 1) - recordLength, use_);
        if (use_.moreLength) areas_.Place(use_.moreLength, sector_, offset_);
        return use_;
    }

    const ImageTree& tree_;
    RockRidgeOwners owners_;
    const DeepFolders* deep_;
    std::uint32_t dirStart_;
    std::vector<std::uint32_t> subdirs_;
    std::array<std::uint8_t, 7> now_{};
    std::uint32_t nextSerial_ = 0;
    SystemUse use_;
    ContinuationAreas areas_;
    std::uint32_t sector_ = 0, offset_ = 0;
};

// Sizes every directory extent of one tree in extent order (ExtentDir);
// returns the total sectors. rr: the Rock Ridge entries of the ISO 9660 tree,
// or none; deep: its relocation, or none.
std::uint64_t SizeDirectories(ImageTree& tree, bool joliet, std::uint64_t extentBytes, RockRidgeEntries* rr = nullptr,
                              DeepFolders* deep = nullptr) {
    std::uint64_t sum = 0;
    for (std::size_t i = 0, count = ExtentDirCount(tree, deep); i < count; ++i) {
        DirEntry* d = const_cast<DirEntry*>(ExtentDir(tree, deep, i));
        std::uint64_t used = 68, room = kSectorSize - 68;
        if (rr) {
            used = 68 + rr->ForDot(d, false).mainLength + rr->ForDot(d, true).mainLength;
            room = kSectorSize - used;
        }
        ForEachRecord(d, deep, [&](const FileEntry* e, Placement at) {
            const std::uint64_t base = RecordLength(tree, e, joliet, at);
            // A placeholder is one empty record.
            const std::uint64_t n = at == Placement::Placeholder ? 1 : ExtentCount(e, extentBytes);
            for (std::uint64_t x = 0; x < n; ++x) {
                std::uint64_t r = base;
                if (rr) r += rr->ForEntry(e, base, x > 0, at).mainLength;
                if (r <= room) {
                    room -= r;
                    used += r;
                } else {
                    used += room + r;
                    room = kSectorSize - r;
                }
            }
        });
        const std::uint64_t size = used + room;
        if (joliet) {
            d->JolietSize = size;
            d->JolietSector = static_cast<std::uint32_t>(sum);
        } else {
            d->IsoSize = size;
            d->IsoSector = static_cast<std::uint32_t>(sum);
        }
        sum += size / kSectorSize;
    }
    return sum;
}

std::uint64_t AssignFileLocations(ImageTree& tree) {
    std::uint64_t count = 0;
    for (FileEntry* e : tree.FileTable) {
        if (e->OnDisc) continue;
        if (e->Dir) {
            e->IsoLocation = e->Dir->IsoSector;
            e->JolietLocation = e->Dir->JolietSector;
            e->Size = e->Dir->IsoSize;
            e->JolietSize = e->Dir->JolietSize;
        } else if (e->Size == 0) {
            e->IsoLocation = e->JolietLocation = 0;
            e->JolietSize = 0;
        } else {
            e->JolietSize = e->Size;
            e->IsoLocation = e->JolietLocation = static_cast<std::uint32_t>(count);
            count += SectorsFor(e->Size);
        }
    }
    return count;
}

std::uint32_t PathTableSize(const std::vector<DirEntry*>& order, const ImageTree& tree, bool joliet) {
    std::uint64_t size = 10;
    for (std::size_t i = 1; i < order.size(); ++i) {
        const DirEntry* d = order[i];
        size += joliet ? 8 + 2 * Utf16Length(tree.JolietName(d)) : PathTableRecordLength(d->ShortName.size());
    }
    return static_cast<std::uint32_t>(size);
}

// One directory record; returns its length.
std::size_t PutDirectoryRecord(std::uint8_t* p, const std::string& id, std::uint32_t extent, std::uint32_t length,
                               const std::uint8_t* date7, std::uint8_t flags) {
    const std::size_t len = 33 + id.size() + (id.size() % 2 == 0 ? 1 : 0);
    p[0] = static_cast<std::uint8_t>(len);
    p[1] = 0;
    PutBoth32(p + 2, extent);
    PutBoth32(p + 10, length);
    std::memcpy(p + 18, date7, 7);
    p[25] = flags;
    p[26] = 0;
    p[27] = 0;
    PutBoth16(p + 28, 1);
    p[32] = static_cast<std::uint8_t>(id.size());
    std::memcpy(p + 33, id.data(), id.size());
    return len;
}

}  // namespace

DateTime ImageLayout::NowValue() const { return Now ? Now() : CurrentDateTime(); }

bool ImageLayout::ComputeLayout(int mode, const VolumeSettings& settings, std::uint32_t sessionStart) {
    computed_ = false;
    settings_ = settings;
    settings_.ExtentBytes =
        std::clamp<std::uint64_t>(settings.ExtentBytes / kSectorSize * kSectorSize, kSectorSize, kMaxExtentBytes);
    Joliet = settings.JolietFileSystem;
    Bootable = settings.Bootable;
    BootImagePath = settings.BootImagePath;
    BootImageBytes = 0;
    BootMedia = 0;
    if (Bootable) {
        // Only the size is needed here; the cache copies the file later.
        std::ifstream boot(BootImagePath, std::ios::binary | std::ios::ate);
        if (BootImagePath.empty() || !boot) {
            Bootable = false;
        } else {
            const auto end = boot.tellg();
            BootImageBytes = end > 0 ? static_cast<std::uint64_t>(end) : 0;
            bootHead_.fill(0);
            boot.seekg(0);
            boot.read(reinterpret_cast<char*>(bootHead_.data()), static_cast<std::streamsize>(bootHead_.size()));
            // An empty file has nothing a BIOS could load.
            if (BootImageBytes == 0) Bootable = false;
        }
    }

    SessionStart = mode == 0 ? (sessionStart > 0xFF000000u ? 0 : sessionStart) : 0;
    RockRidge = settings.RockRidge;
    NumberDirectories(tree_, RockRidge ? kMaxRockRidgeIdentifier : 0);
    // Only Rock Ridge can tell readers where a moved folder belongs.
    if (RockRidge)
        deep_->Plan(tree_, NowValue());
    else
        deep_->Clear();
    DeepFolders* deep = Relocation();

    std::uint64_t next = std::uint64_t{SessionStart} + 16;
    PrimarySector = static_cast<std::uint32_t>(next++);
    BootRecordSector = Bootable ? static_cast<std::uint32_t>(next++) : 0;
    JolietSector = Joliet ? static_cast<std::uint32_t>(next++) : 0;
    TerminatorSector = static_cast<std::uint32_t>(next++);

    IsoPathTableSize = PathTableSize(deep ? deep->IsoOrder() : tree_.IsoDirOrder, tree_, false);
    IsoPathTableL = static_cast<std::uint32_t>(next);
    IsoPathTableM = static_cast<std::uint32_t>(next + SectorsFor(IsoPathTableSize));
    next = IsoPathTableM + SectorsFor(IsoPathTableSize);
    if (Joliet) {
        JolietPathTableSize = PathTableSize(tree_.JolietDirOrder, tree_, true);
        JolietPathTableL = static_cast<std::uint32_t>(next);
        JolietPathTableM = static_cast<std::uint32_t>(next + SectorsFor(JolietPathTableSize));
        next = JolietPathTableM + SectorsFor(JolietPathTableSize);
    } else {
        JolietPathTableSize = JolietPathTableL = JolietPathTableM = 0;
    }

    IsoDirStart = static_cast<std::uint32_t>(next);
    ContinuationStart = ContinuationSectors = 0;
    if (RockRidge) {
        RockRidgeEntries rr(tree_, settings.Owners, NowValue(), deep, IsoDirStart);
        next += SizeDirectories(tree_, false, settings_.ExtentBytes, &rr, deep);
        ContinuationStart = static_cast<std::uint32_t>(next);
        ContinuationSectors = rr.Areas().Sectors();
        next += ContinuationSectors;
    } else {
        next += SizeDirectories(tree_, false, settings_.ExtentBytes);
    }
    if (Joliet) {
        JolietDirStart = static_cast<std::uint32_t>(next);
        next += SizeDirectories(tree_, true, settings_.ExtentBytes);
    } else {
        JolietDirStart = 0;
        for (DirEntry* d : tree_.DirTable) d->JolietSize = d->JolietSector = 0;
    }
    MetadataEnd = static_cast<std::uint32_t>(next);

    BootCatalogSector = BootImageSector = BootImageSectors = 0;
    if (Bootable) {
        BootCatalogSector = MetadataEnd;
        BootImageSector = MetadataEnd + 1;
        BootImageSectors = static_cast<std::uint32_t>(SectorsFor(BootImageBytes));
        BootMedia = BootMediaTypeFor(BootImageSectors, bootHead_.data());
        next += 1 + std::uint64_t{BootImageSectors};
    }
    if (next < 150) {
        PadSectors = static_cast<std::int32_t>(150 - next);
        FirstFileSector = 150;
        if (Bootable) BootImageSector = 150 - BootImageSectors;
    } else {
        const std::int64_t pad = 150 - static_cast<std::int64_t>(next);
        PadSectors = static_cast<std::int32_t>(std::max<std::int64_t>(pad, INT32_MIN));
        FirstFileSector = static_cast<std::uint32_t>(next);
    }

    FileDataSectors = static_cast<std::int64_t>(AssignFileLocations(tree_));
    if (deep) {
        FileEntry* moved = deep->MovedDir()->Entry;
        moved->IsoLocation = deep->MovedDir()->IsoSector;
        moved->Size = deep->MovedDir()->IsoSize;
    }
    VolumeEnd = static_cast<std::int64_t>(FirstFileSector) + FileDataSectors;
    ImageSectors = VolumeEnd - SessionStart;
    revision_ = tree_.Revision();
    // Every sector number of the volume must fit the 32-bit fields, and every
    // directory number the 16-bit parent field of the path tables.
    computed_ = next <= 0xFFFFFFFFu && VolumeEnd <= 0xFFFFFFFFll && ExtentDirCount(tree_, deep) <= 0xFFFF;
    return computed_;
}

// What a head streamed in pieces keeps between them.
struct ImageLayout::HeadStream {
    enum class Phase { IsoDirectories, Continuation, JolietDirectories, Tail, Done };
    Phase phase = Phase::IsoDirectories;
    std::size_t next = 0;  // the next directory of DirTable
    DateTime now = 0;
    std::uint8_t buildDate[7]{};
    std::optional<RockRidgeEntries> rockRidge;
    // The continuation areas, filled while the ISO 9660 directories are made.
    std::vector<std::uint8_t> continuation;
};

ImageLayout::ImageLayout(ImageTree& tree) : deep_(std::make_unique<DeepFolders>()), tree_(tree) {}
ImageLayout::~ImageLayout() = default;

DeepFolders* ImageLayout::Relocation() const { return deep_->Active() ? deep_.get() : nullptr; }

void ImageLayout::ClearImageHead() {
    ImageHead.clear();
    ImageHead.shrink_to_fit();
    // A write that stopped half-way leaves the rest of a streamed head.
    stream_.reset();
}

bool ImageLayout::BuildImageHead(int mode) {
    if (!BeginImageHead(mode, ImageHead)) return false;
    std::vector<std::uint8_t> piece;
    while (NextImageHeadPiece(piece)) ImageHead.insert(ImageHead.end(), piece.begin(), piece.end());
    return true;
}

bool ImageLayout::BeginImageHead(int mode, std::vector<std::uint8_t>& piece) {
    Mode = mode;
    stream_.reset();
    // Extents and path tables are sized by the layout: a tree changed since
    // would not fit them.
    if (!computed_ || revision_ != tree_.Revision()) {
        piece.clear();
        return false;
    }
    const DateTime now = NowValue();
    const std::uint32_t s = SessionStart;
    // Descriptors and path tables: everything before the first directory.
    piece.assign(std::uint64_t{IsoDirStart - s} * kSectorSize, 0);
    std::uint8_t* head = piece.data();
    const auto at = [&](std::uint64_t sector) { return head + (sector - s) * kSectorSize; };
    DirEntry* root = tree_.RootDir();

    // Volume descriptors.
    for (int pass = 0; pass < (Joliet ? 2 : 1); ++pass) {
        const bool joliet = pass == 1;
        std::uint8_t* p = at(joliet ? JolietSector : PrimarySector);
        p[0] = joliet ? 2 : 1;
        std::memcpy(p + 1, "CD001", 5);
        p[6] = 1;
        p[7] = 0;
        const auto text = [&](std::size_t offset, std::size_t field, const std::string& value) {
            if (joliet)
                PutJolietText(p + offset, field / 2, value);
            else
                PutIsoText(p + offset, field, value);
        };
        text(8, 32, settings_.IdSystem);
        text(40, 32, settings_.IdVolume);
        PutBoth32(p + 80, static_cast<std::uint32_t>(VolumeEnd));
        if (joliet) {
            p[88] = 0x25;
            p[89] = 0x2F;
            p[90] = 0x40;
        }
        PutBoth16(p + 120, 1);
        PutBoth16(p + 124, 1);
        PutBoth16(p + 128, kSectorSize);
        PutBoth32(p + 132, joliet ? JolietPathTableSize : IsoPathTableSize);
        PutLe32(p + 140, joliet ? JolietPathTableL : IsoPathTableL);
        PutBe32(p + 148, joliet ? JolietPathTableM : IsoPathTableM);
        const std::uint8_t zeroDate[7] = {};
        PutDirectoryRecord(p + 156, std::string(1, '\0'), joliet ? JolietDirStart : IsoDirStart,
                           static_cast<std::uint32_t>(joliet ? root->JolietSize : root->IsoSize), zeroDate, 2);
        text(190, 128, settings_.IdVolumeSet);
        text(318, 128, settings_.IdPublisher);
        text(446, 128, settings_.IdPreparer);
        text(574, 128, settings_.IdApplication);
        text(702, 37, settings_.FileCopyright);
        text(739, 37, settings_.FileAbstract);
        text(776, 37, settings_.FileBibliographic);
        if (joliet) {
            PutDescriptorDate(p + 813, &settings_.DateCreation);
            PutDescriptorDate(p + 830, &settings_.DateModification);
        } else {
            const DateTime created = NowValue();
            PutDescriptorDate(p + 813, &created);
            const DateTime modified = NowValue();
            PutDescriptorDate(p + 830, &modified);
        }
        PutDescriptorDate(p + 847, nullptr);
        PutDescriptorDate(p + 864, nullptr);
        p[881] = 1;
        std::memset(p + 1024, ' ', 8);
    }
    if (Bootable) WriteBootRecordDescriptor(at(BootRecordSector), BootCatalogSector);
    {
        std::uint8_t* p = at(TerminatorSector);
        p[0] = 0xFF;
        std::memcpy(p + 1, "CD001", 5);
        p[6] = 1;
    }
    DescriptorCopy.assign(kDescriptorCopySize, 0xFF);
    DescriptorCopyLength =
        std::min<std::size_t>((TerminatorSector + 1 - s) * std::size_t{kSectorSize}, kDescriptorCopySize);
    std::memcpy(DescriptorCopy.data(), head, DescriptorCopyLength);

    // Path tables: root first, then path-table order.
    const auto writePathTable = [&](std::uint32_t sector, bool joliet, bool bigEndian) {
        std::uint8_t* p = at(sector);
        const DeepFolders* deep = joliet ? nullptr : Relocation();
        const std::vector<DirEntry*>& order =
            joliet ? tree_.JolietDirOrder : (deep ? deep->IsoOrder() : tree_.IsoDirOrder);
        const std::uint32_t areaStart = joliet ? JolietDirStart : IsoDirStart;
        for (std::size_t i = 0; i < order.size(); ++i) {
            const DirEntry* d = order[i];
            const std::string id =
                i == 0 ? std::string(1, '\0') : (joliet ? JolietIdentifier(tree_.JolietName(d), false) : d->ShortName);
            p[0] = static_cast<std::uint8_t>(id.size());
            p[1] = 0;
            const std::uint32_t extent = areaStart + (joliet ? d->JolietSector : d->IsoSector);
            const auto parent = static_cast<std::uint16_t>(
                i == 0 ? 1 : (deep ? deep->IsoNumber(deep->IsoParent(d)) : d->Parent->Number));
            if (bigEndian) {
                PutBe32(p + 2, extent);
                PutBe16(p + 6, parent);
            } else {
                PutLe32(p + 2, extent);
                PutLe16(p + 6, parent);
            }
            std::memcpy(p + 8, id.data(), id.size());
            p += PathTableRecordLength(id.size());
        }
    };
    writePathTable(IsoPathTableL, false, false);
    writePathTable(IsoPathTableM, false, true);
    if (Joliet) {
        writePathTable(JolietPathTableL, true, false);
        writePathTable(JolietPathTableM, true, true);
    }

    stream_ = std::make_unique<HeadStream>();
    HeadStream& h = *stream_;
    h.now = now;
    PutRecordDate(h.buildDate, now, tree_.TimeZoneOffset);
    if (RockRidge) {
        h.rockRidge.emplace(tree_, settings_.Owners, now, Relocation(), IsoDirStart);
        h.continuation.assign(std::size_t{ContinuationSectors} * kSectorSize, 0);
    }
    return true;
}

bool ImageLayout::NextImageHeadPiece(std::vector<std::uint8_t>& piece) {
    piece.clear();
    if (!stream_) return false;
    HeadStream& h = *stream_;
    using Phase = HeadStream::Phase;
    const std::vector<DirEntry*>& dirs = tree_.DirTable;
    const DeepFolders* deep = Relocation();
    if (h.phase == Phase::IsoDirectories && h.next == ExtentDirCount(tree_, deep)) {
        h.phase = RockRidge ? Phase::Continuation : Phase::JolietDirectories;
        h.next = 0;
    }
    if (h.phase == Phase::Continuation) {
        piece.swap(h.continuation);
        h.phase = Phase::JolietDirectories;
        if (!piece.empty()) return true;
    }
    if (h.phase == Phase::JolietDirectories && (!Joliet || h.next == dirs.size())) h.phase = Phase::Tail;
    if (h.phase == Phase::IsoDirectories || h.phase == Phase::JolietDirectories) {
        const bool joliet = h.phase == Phase::JolietDirectories;
        const DirEntry* d = ExtentDir(tree_, joliet ? nullptr : deep, h.next++);
        piece.assign(joliet ? d->JolietSize : d->IsoSize, 0);
        WriteDirectory(d, joliet, piece.data());
        return true;
    }
    if (h.phase == Phase::Tail) {
        h.phase = Phase::Done;
        piece.assign(((Bootable ? 1 : 0) + static_cast<std::size_t>(std::max(PadSectors, 0))) * kSectorSize, 0);
        if (Bootable) WriteBootCatalog(piece.data(), BootImageSector, BootImageSectors, BootMedia);
        ImageSectors = VolumeEnd - SessionStart;
        if (!piece.empty()) return true;
    }
    stream_.reset();
    return false;
}

// The records of directory d (its extent, zeroed, at base), in child-list
// order; Rock Ridge continuation entries go to the stream's area.
void ImageLayout::WriteDirectory(const DirEntry* d, bool joliet, std::uint8_t* base) {
    HeadStream& h = *stream_;
    const std::uint32_t areaStart = joliet ? JolietDirStart : IsoDirStart;
    RockRidgeEntries* rr = joliet || !h.rockRidge ? nullptr : &*h.rockRidge;
    const DeepFolders* deep = joliet ? nullptr : Relocation();
    const std::uint8_t* buildDate = h.buildDate;
    std::size_t pos = 0;
    // The system-use entries of the record being placed, if any.
    SystemUse* use = nullptr;
    // Starts a record of identifier length n; returns where it goes.
    const auto place = [&](std::size_t n, std::uint32_t extent, std::uint64_t length, const std::uint8_t* date,
                           std::uint8_t flags) {
        const std::size_t idLen = 33 + n + (n % 2 == 0 ? 1 : 0);
        const std::size_t len = idLen + (use ? use->mainLength : 0);
        const std::size_t room = kSector - pos % kSector;
        if (len > room) pos += room;
        std::uint8_t* r = base + pos;
        PutDirectoryRecord(r, std::string(), extent, static_cast<std::uint32_t>(length), date, flags);
        r[0] = static_cast<std::uint8_t>(len);
        r[32] = static_cast<std::uint8_t>(n);
        if (use) {
            std::memcpy(r + idLen, use->main.data(), use->mainLength);
            if (use->moreLength) {
                SystemUse& u = *use;
                const std::uint32_t block = ContinuationStart + rr->Sector();
                PutContinuation(u, block, rr->Offset());
                std::memcpy(r + idLen + u.ceAt, u.main.data() + u.ceAt, kContinuationEntry);
                std::memcpy(h.continuation.data() + std::size_t{rr->Sector()} * kSector + rr->Offset(), u.more.data(),
                            u.moreLength);
            }
        }
        pos += len;
        return r + 33;
    };
    const DirEntry* parent = deep ? deep->IsoParent(d) : d->Parent;
    if (rr) use = &rr->ForDot(d, false);
    place(1, areaStart + (joliet ? d->JolietSector : d->IsoSector), joliet ? d->JolietSize : d->IsoSize, buildDate,
          2)[0] = 0;
    if (rr) use = &rr->ForDot(d, true);
    place(1, areaStart + (joliet ? parent->JolietSector : parent->IsoSector),
          joliet ? parent->JolietSize : parent->IsoSize, buildDate, 2)[0] = 1;
    // The record of extent x of e; all but a file's last extent are full and
    // carry the multi-extent flag (80h).
    const std::uint64_t extentBytes = settings_.ExtentBytes;
    const auto putEntry = [&](const FileEntry* e, std::uint64_t x, bool more, Placement at) {
        if (rr) use = &rr->ForEntry(e, RecordLength(tree_, e, false, at), x > 0, at);
        std::uint8_t date[7];
        PutRecordDate(date, e->Date, tree_.TimeZoneOffset);
        const std::uint8_t hidden = (e->Attributes & kAttrHidden) ? 1 : 0;
        const bool isFile = e->Dir == nullptr;
        std::uint32_t extent;
        std::uint64_t length;
        if (at == Placement::Placeholder) {
            // An empty file to ISO 9660; its CL leads Rock Ridge readers on.
            const std::size_t n = e->ShortName.size();
            std::memcpy(place(n, 0, 0, date, hidden), e->ShortName.data(), n);
            return;
        }
        if (!isFile) {
            extent = areaStart + (joliet ? e->JolietLocation : e->IsoLocation);
            length = joliet ? e->JolietSize : e->Size;
        } else {
            extent = e->Size == 0 ? 0 : (e->OnDisc ? e->IsoLocation : FirstFileSector + e->IsoLocation);
            extent += static_cast<std::uint32_t>(x * (extentBytes / kSectorSize));
            length = std::min<std::uint64_t>((joliet ? e->JolietSize : e->Size) - x * extentBytes, extentBytes);
        }
        const std::uint8_t flags = static_cast<std::uint8_t>((isFile ? 0 : 2) | hidden | (more ? 0x80 : 0));
        if (joliet) {
            const std::string& name = tree_.JolietName(e);
            const std::size_t units = Utf16Length(name) + (isFile ? 2 : 0);
            PutJolietIdentifier(name, isFile, place(2 * units, extent, length, date, flags));
        } else {
            const std::string& name = IsoName(e, at);
            const std::size_t n = name.size() + (isFile ? 2 : 0);
            std::uint8_t* id = place(n, extent, length, date, flags);
            std::memcpy(id, name.data(), name.size());
            if (isFile) std::memcpy(id + name.size(), ";1", 2);
        }
    };
    ForEachRecord(d, deep, [&](const FileEntry* e, Placement at) {
        const std::uint64_t count = ExtentCount(e, extentBytes);
        for (std::uint64_t x = 0; x < count; ++x) putEntry(e, x, x + 1 < count, at);
    });
}

}  // namespace corvana
