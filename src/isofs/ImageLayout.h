// Session layout and the in-memory head of the image: system area, volume
// descriptors, path tables, directory extents, boot catalogue and the zero
// gap before sector 150. File data never passes through here.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "isofs/DateTime.h"
#include "isofs/ImageTree.h"
#include "isofs/RockRidge.h"

namespace corvana {

inline constexpr std::uint32_t kSectorSize = 2048;
// Largest extent of one directory record: a larger file is written as several
// records of consecutive extents, all but the last this long (ISO 9660 level 3).
inline constexpr std::uint64_t kMaxExtentBytes = 0xFFFFF800ull;
inline constexpr std::size_t kDescriptorCopySize = 65537;

// What the recording component sets before a layout.
struct VolumeSettings {
    std::string IdVolume, IdSystem, IdVolumeSet, IdPublisher, IdPreparer, IdApplication;
    std::string FileCopyright, FileAbstract, FileBibliographic;
    DateTime DateCreation = 0, DateModification = 0, DateEffective = 0, DateExpiration = 0;
    bool JolietFileSystem = true;
    bool Bootable = false;
    std::string BootImagePath;
    // Rock Ridge entries in the ISO 9660 tree (off: the plain layout).
    bool RockRidge = false;
    RockRidgeOwners Owners = RockRidgeOwners::Portable;
    // Bytes of each full extent of a file split into several (whole sectors;
    // tests split small files).
    std::uint64_t ExtentBytes = kMaxExtentBytes;
};

// Gives every entry of a folder whose ISO 9660 name another entry before it
// has already (folder names are cut to 13 characters, for example) that name
// with the first free numeric tail ("ABCDEFGHIJK_2"). Names without a clash
// stay as they are. Control characters in the names become "_" first.
// maxIdentifier (when not 0) cuts longer identifiers (";1" counted) first.
void MakeShortNamesUnique(ImageTree& tree, std::size_t maxIdentifier = 0);
// Joliet names that replacing forbidden characters would make equal to
// another of the same folder get a numeric tail (ImageTree::JolietRenames).
void MakeJolietNamesUnique(ImageTree& tree);

// Numbers the directories (after MakeShortNamesUnique) and puts IsoDirOrder / JolietDirOrder into
// path-table order: root first, then by parent number, then by ShortName
// bytes (a prefix first); equal names keep creation order.
void NumberDirectories(ImageTree& tree, std::size_t maxIdentifier = 0);

// Longest ISO 9660 identifier of a record that carries Rock Ridge: the record
// keeps room for PX and a continuation entry (readers such as pycdlib take
// the Rock Ridge version from the record's own PX).
inline constexpr std::size_t kMaxRockRidgeIdentifier = 149;

class DeepFolders;

class ImageLayout {
public:
    explicit ImageLayout(ImageTree& tree);
    ~ImageLayout();

    // Mode 0: the image goes to a disc starting at sessionStart (a start
    // above FF000000h is taken as 0); any other mode: an image file at 0.
    // Clears Bootable here when the boot image is missing or empty. False only
    // when the volume cannot be described: sector numbers past 32 bits or
    // more than 65535 directories (path tables hold 16-bit parent numbers).
    bool ComputeLayout(int mode, const VolumeSettings& settings, std::uint32_t sessionStart = 0);
    // Fills ImageHead and DescriptorCopy from the last ComputeLayout; false
    // (and nothing built) when there is none or the tree changed since.
    bool BuildImageHead(int mode);
    // The same head in pieces, in sector order, so that a write need not
    // hold all of it (a directory's records take some 200 bytes a file):
    // BeginImageHead makes DescriptorCopy and the first piece (descriptors
    // and path tables); each NextImageHeadPiece gives the sectors that follow
    // (one directory extent at a time), false after the last.
    bool BeginImageHead(int mode, std::vector<std::uint8_t>& piece);
    bool NextImageHeadPiece(std::vector<std::uint8_t>& piece);

    // Empties ImageHead (the tree reset and the cache do this).
    void ClearImageHead();

    // Layout values, all sector numbers absolute.
    std::uint32_t SessionStart = 0;
    std::uint32_t IsoPathTableL = 0, IsoPathTableM = 0;
    std::uint32_t JolietPathTableL = 0, JolietPathTableM = 0;
    std::uint32_t IsoPathTableSize = 0, JolietPathTableSize = 0;
    std::uint32_t IsoDirStart = 0, JolietDirStart = 0;
    // Rock Ridge continuation areas, after the ISO 9660 directory extents.
    std::uint32_t ContinuationStart = 0, ContinuationSectors = 0;
    std::uint32_t MetadataEnd = 0;
    std::uint32_t BootCatalogSector = 0, BootImageSector = 0, BootImageSectors = 0;
    std::int32_t PadSectors = 0;
    std::uint32_t FirstFileSector = 0;
    std::int64_t FileDataSectors = 0;
    std::int64_t VolumeEnd = 0;
    std::int64_t ImageSectors = 0;
    // Descriptor sectors, for tests and readers.
    std::uint32_t PrimarySector = 0, BootRecordSector = 0, JolietSector = 0, TerminatorSector = 0;

    // Inputs as used by the last layout (Bootable cleared when no image).
    bool Bootable = false;
    bool Joliet = true;
    bool RockRidge = false;
    std::string BootImagePath;
    std::uint64_t BootImageBytes = 0;
    std::uint8_t BootMedia = 0;  // the default entry's media type (BootMediaTypeFor)
    int Mode = 0;                // remembered by BuildImageHead

    // Every sector from SessionStart up to the boot image (or the file data).
    std::vector<std::uint8_t> ImageHead;
    // 65537 bytes of FFh overwritten from the start with the system area and
    // the volume descriptors; DescriptorCopyLength bytes are valid.
    std::vector<std::uint8_t> DescriptorCopy;
    std::size_t DescriptorCopyLength = 0;

    // "Now" for the build dates (tests fix it).
    NowSource Now;

private:
    struct HeadStream;
    DateTime NowValue() const;
    void WriteDirectory(const DirEntry* d, bool joliet, std::uint8_t* base);
    std::unique_ptr<HeadStream> stream_;
    // Folders moved out of a tree deeper than ISO 9660 allows (Rock Ridge).
    // The relocation of folders too deep for ISO 9660, when anything moves.
    DeepFolders* Relocation() const;
    std::unique_ptr<DeepFolders> deep_;
    ImageTree& tree_;
    VolumeSettings settings_;
    bool computed_ = false;
    std::uint64_t revision_ = 0;
    std::array<std::uint8_t, 512> bootHead_{};  // the boot image's first bytes
};

}  // namespace corvana
