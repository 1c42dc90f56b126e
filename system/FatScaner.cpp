/*
 * Walks the folder tree of a FAT volume from raw reads and builds a record for each live entry it
 * accepts. Scan empties the old results, has Prepare turn the boot sector into the volume's
 * layout, and then parses one folder's bytes after another from an explicit stack. A folder's
 * bytes come from its cluster chain, where the derived class says where a FAT entry lies and how
 * wide it is; FAT12 and FAT16 take the root from a fixed region instead. Prepare must succeed
 * before any cluster is followed, and records live until Clear.
 */
#include "system/FatScaner.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

namespace FatScaner {

namespace {

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Le32(const uint8_t* p) { return Le16(p) | (static_cast<uint32_t>(Le16(p + 2)) << 16); }

constexpr uint8_t kLongName = 0x0F, kVolumeLabel = 0x08, kDirectory = 0x10;
constexpr uint8_t kDeleted = 0xE5;
// A folder holds at most 65536 entries of 32 bytes.
constexpr size_t kMaxFolderBytes = 65536 * 32;

bool ShortNameByteIsValid(uint8_t b)
{
    if (b < 0x20) return false;
    static const char refused[] = "\"*+,./:;<=>?[\\]|";
    return std::strchr(refused, static_cast<char>(b)) == nullptr;
}

std::wstring Oem(const uint8_t* bytes, size_t n, bool lower)
{
    while (n > 0 && bytes[n - 1] == ' ') --n;
    if (n == 0) return {};
    wchar_t out[16] = {};
    int got = MultiByteToWideChar(CP_OEMCP, 0, reinterpret_cast<const char*>(bytes), static_cast<int>(n), out, 16);
    std::wstring s(out, got > 0 ? static_cast<size_t>(got) : 0);
    if (lower)
        for (auto& c : s) c = static_cast<wchar_t>(towlower(c));
    return s;
}

// Rotates the sum right by one bit and adds the next byte, modulo 256: a sum of 0x01 becomes 0x80,
// and adding 0x41 gives 0xC1. All eleven raw bytes count, padding included.
uint8_t ShortNameChecksum(const uint8_t* name)
{
    uint8_t sum = 0;
    for (int k = 0; k < 11; ++k) sum = static_cast<uint8_t>(((sum & 1) << 7) + (sum >> 1) + name[k]);
    return sum;
}

FILETIME DosTime(uint16_t date, uint16_t time)
{
    FILETIME local{}, utc{};
    if (date == 0 || !DosDateTimeToFileTime(date, time, &local) || !LocalFileTimeToFileTime(&local, &utc))
        return FILETIME{};
    return utc;
}

}  // namespace

std::vector<TFatDirEntry> ParseDirectory(const uint8_t* bytes, size_t size, DWORD clusterLimit, bool highWord,
                                         int* deletedSlots)
{
    std::vector<TFatDirEntry> out;
    if (deletedSlots) *deletedSlots = 0;
    // The long name being gathered: its pieces by sequence number, the checksum they carry and the
    // sequence number expected next (0 when the set is complete).
    std::wstring pieces[20];
    // -1 means no set is under way, which must differ from 0: a short entry without pieces before
    // it could otherwise pass as the end of a complete set.
    int expected = -1;
    uint8_t checksum = 0;
    auto reset = [&] { expected = -1; };
    for (size_t at = 0; at + 32 <= size; at += 32) {
        const uint8_t* e = bytes + at;
        if (e[0] == 0) break;
        uint8_t attributes = e[11];
        if (e[0] == kDeleted && deletedSlots) ++*deletedSlots;
        // 0x0F contains the volume label bit, so this test has to come before the one for a label.
        if ((attributes & 0x3F) == kLongName) {
            if (e[0] == kDeleted) {
                reset();
                continue;
            }
            int seq = e[0] & 0x1F;
            // The pieces are stored last one first, and 0x40 marks that first-met piece: 0x43,
            // 0x02, 0x01 is a name in three pieces. Twenty pieces of 13 characters hold 260, above
            // the 255 a name may have.
            if (e[0] & 0x40) {
                if (seq < 1 || seq > 20) {
                    reset();
                    continue;
                }
                for (auto& p : pieces) p.clear();
                checksum = e[13];
                expected = seq;
            }
            // One piece out of turn or with another checksum drops the whole set: after 0x43 the
            // number 2 is due, so a 0x01 resets and the entry falls back to its short name.
            if (expected <= 0 || seq != expected || e[13] != checksum) {
                reset();
                continue;
            }
            std::wstring& piece = pieces[seq - 1];
            static const int offsets[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
            for (int off : offsets) {
                uint16_t c = Le16(e + off);
                if (c == 0x0000 || c == 0xFFFF) break;
                piece += static_cast<wchar_t>(c);
            }
            --expected;
            continue;
        }
        // Judged before the reset, which wipes the state it needs; the reset then keeps this set
        // from reaching a later entry.
        bool longNameReady = expected == 0 && ShortNameChecksum(e) == checksum;
        reset();
        bool deleted = e[0] == kDeleted;
        if (attributes > 0x3F || (attributes & kVolumeLabel)) continue;
        if (e[0] == '.') continue;   // the dot entries
        // Byte 0 of a deleted entry holds only the deletion mark and is not checked; in a live one
        // 0x05 is let through because it stands for a real 0xE5.
        bool valid = true;
        for (int k = deleted ? 1 : 0; k < 11 && valid; ++k)
            valid = ShortNameByteIsValid(e[k]) || (k == 0 && e[k] == 0x05);
        if (!valid) continue;
        TFatDirEntry d;
        d.Deleted = deleted;
        d.Attributes = attributes;
        d.Size = Le32(e + 28);
        d.FirstCluster = Le16(e + 26) | (highWord ? static_cast<DWORD>(Le16(e + 20)) << 16 : 0);
        // A live entry must be able to lead to its data: a file with a size needs a first cluster,
        // and a cluster given must lie in 2 .. clusterLimit. Cluster 0 stays valid for empty
        // files. Deleted entries skip this, as Scan only counts them.
        if (!deleted) {
            if (d.FirstCluster == 0 && d.Size != 0 && !(attributes & kDirectory)) continue;
            if (d.FirstCluster != 0 && (d.FirstCluster < 2 || d.FirstCluster > clusterLimit)) continue;
        }
        if (longNameReady) {
            for (auto& p : pieces) d.Name += p;
        }
        if (d.Name.empty()) {
            uint8_t name[11];
            std::memcpy(name, e, 11);
            if (name[0] == 0x05) name[0] = kDeleted;
            // Bits 0x08 and 0x10 of byte 12 ask for a lower-case base and extension: README TXT
            // with only 0x08 set becomes readme.TXT.
            std::wstring base = Oem(name, 8, (e[12] & 0x08) != 0), ext = Oem(name + 8, 3, (e[12] & 0x10) != 0);
            d.Name = ext.empty() ? base : base + L"." + ext;
        }
        d.CreationTime = DosTime(Le16(e + 16), Le16(e + 14));
        d.ChangeTime = DosTime(Le16(e + 24), Le16(e + 22));
        d.AccessTime = DosTime(Le16(e + 18), 0);
        out.push_back(std::move(d));
    }
    return out;
}

// --- Base FAT scanner -----------------------------------------------------------------------------

TFatScaner::TFatScaner(TDiskObject* disk, std::unique_ptr<IVolumeReader> volume)
    : TDiskScaner(disk, std::move(volume))
{
}

TFatScaner::~TFatScaner() { Clear(); }

void TFatScaner::FreeItem(TFileInfo*) {}   // the records are owned until the next Clear

// Directories and RootItem go before the records they point to, and the pooled texts after the
// records that refer to them. An offset of -1 marks the FAT cache as empty.
void TFatScaner::Clear()
{
    TDiskScaner::Clear();
    Directories.clear();
    RootItem = nullptr;
    owned_.clear();
    infos_.clear();
    Texts.Clear();
    fatCache_.clear();
    fatCacheOffset_ = -1;
    fatCacheBytes_ = 0;
}

bool TFatScaner::Prepare()
{
    TDiskScaner::Prepare();
    // Asked as 4096 bytes: a device of 4096-byte sectors reads whole sectors only.
    uint8_t sector[4096] = {};
    if (DiskScaner::ReadVolume(*Volume, sector, sizeof(sector), 0) < 512) return false;
    std::memcpy(BootSector, sector, sizeof(BootSector));
    DiskScaner::TBootSectorFacts facts = DiskScaner::ParseBootSector(sector, 512);
    if (facts.Kind < DiskScaner::fskFat12 || facts.Kind > DiskScaner::fskFat32) return false;
    BytesPerSector = facts.BytesPerSector;
    SectorsPerCluster = facts.SectorsPerCluster;
    ClusterSize = facts.ClusterSize;
    ReservedSectors = Le16(sector + 14);
    NumberOfFats = sector[16];
    RootEntries = Le16(sector + 17);
    SectorsPerFat = Le16(sector + 22) != 0 ? Le16(sector + 22) : Le32(sector + 36);
    TotalSectors = facts.TotalSectors;
    RootDirSectors = (static_cast<uint64_t>(RootEntries) * 32 + BytesPerSector - 1) / BytesPerSector;
    FatSizeBytes = static_cast<uint64_t>(SectorsPerFat) * BytesPerSector;
    // Reserved sectors, all FAT copies and the root region precede cluster 2: 1 + 2 * 9 + 14 gives
    // sector 33, byte 16896 with 512-byte sectors. The root region, rounded up to whole sectors,
    // is zero on FAT32.
    FirstDataSector = ReservedSectors + static_cast<uint64_t>(SectorsPerFat) * NumberOfFats + RootDirSectors;
    DataOffset = static_cast<int64_t>(FirstDataSector * BytesPerSector);
    // The cap keeps the highest cluster number, ClusterCount + 1, at 0x0FFFFFF6 or less, just
    // under the FAT32 bad mark.
    ClusterCount = static_cast<DWORD>(std::min<uint64_t>(facts.DataClusters, 0x0FFFFFF5));
    ActiveFat = 0;
    VolumeKind = facts.Kind;
    fatCache_.assign(2 * BytesPerSector, 0);
    return ClusterSize != 0;
}

DWORD TFatScaner::NextCluster(DWORD cluster)
{
    uint64_t offset = LocateFatEntry(cluster);
    if (offset + 2 > FatSizeBytes) return BadCluster;
    int64_t at = static_cast<int64_t>((ReservedSectors + static_cast<uint64_t>(ActiveFat) * SectorsPerFat) *
                                      BytesPerSector + offset);
    // Four bytes are asked for even where an entry has two, as ReadFatEntry is promised that many.
    // FAT12 cluster 341 lies at 341 + 170 = 511, so with 512-byte sectors its second byte is in
    // the next sector.
    if (fatCacheOffset_ < 0 || at < fatCacheOffset_ || at + 4 > fatCacheOffset_ + static_cast<int64_t>(fatCacheBytes_)) {
        // Two sectors from the entry's own: an entry that crosses the end of a sector is read whole.
        int64_t start = at / BytesPerSector * BytesPerSector;
        fatCacheOffset_ = start;
        fatCacheBytes_ = DiskScaner::ReadVolume(*Volume, fatCache_.data(), static_cast<DWORD>(fatCache_.size()), start);
        if (at + 4 > fatCacheOffset_ + static_cast<int64_t>(fatCacheBytes_)) {
            fatCacheOffset_ = -1;
            return BadCluster;
        }
    }
    return ReadFatEntry(cluster, fatCache_.data() + (at - fatCacheOffset_));
}

std::vector<DWORD> TFatScaner::BuildChain(DWORD cluster, size_t maxClusters)
{
    std::vector<DWORD> chain;
    std::unordered_set<DWORD> seen;
    while (chain.size() < maxClusters && !Stopped) {
        // Checked before the cluster joins the chain, so the clusters returned are in range and
        // distinct, and what came before damage is kept. With 100 clusters the numbers 2 to 101
        // pass.
        if (cluster < 2 || cluster > ClusterCount + 1) {
            Fail(L"a cluster chain leaves the volume at cluster " + std::to_wstring(cluster));
            break;
        }
        if (!seen.insert(cluster).second) {
            Fail(L"a cluster chain loops back to cluster " + std::to_wstring(cluster));
            break;
        }
        chain.push_back(cluster);
        DWORD next = NextCluster(cluster);
        if (next == BadCluster) {
            Fail(L"a cluster chain runs into a bad or unreadable entry after cluster " + std::to_wstring(cluster));
            break;
        }
        if (next == 0 || next >= EndOfChainMin) break;
        cluster = next;
    }
    return chain;
}

bool TFatScaner::ReadChainBytes(DWORD firstCluster, std::vector<uint8_t>& bytes)
{
    bytes.clear();
    // The limit is one cluster more than the largest folder needs: 2097152 / 4096 + 1 = 513
    // clusters of 4096 bytes. Prepare has refused a ClusterSize of zero.
    std::vector<DWORD> chain = BuildChain(firstCluster, kMaxFolderBytes / ClusterSize + 1);
    bytes.resize(chain.size() * ClusterSize);
    size_t done = 0;
    for (DWORD c : chain) {
        if (DiskScaner::ReadVolume(*Volume, bytes.data() + done, ClusterSize, ClusterOffset(c)) != ClusterSize) {
            Fail(L"a folder cannot be read at cluster " + std::to_wstring(c));
            // What was read before the failure stays in bytes, and Scan still parses it.
            bytes.resize(done);
            return false;
        }
        done += ClusterSize;
    }
    return true;
}

void TFatScaner::Scan()
{
    TDiskScaner::Scan();
    Clear();
    if (!Volume->IsOpen()) {
        Fail(L"the volume could not be opened");
        return;
    }
    if (!Prepare()) {
        Fail(L"the boot sector is not one of a FAT volume");
        return;
    }
    // Every folder's path is pooled with a backslash after it: the folder's own Path leaves it out,
    // the Path of each file in it takes it in.
    const std::wstring_view drive = Texts.Join({GetDriveName(), L"\\"});
    // Reads one character past the folder's Path, which is valid only because the pool keeps the
    // backslash there. Path must therefore point into such a pooled text.
    auto folderPrefix = [](const TFileInfo* d) { return std::wstring_view(d->Path.data(), d->Path.size() + 1); };
    auto root = std::make_unique<TFileInfo>();
    root->Name = root->Path = drive.substr(0, drive.size() - 1);
    root->IsDirectory = true;
    root->InUse = true;
    RootItem = root.get();
    owned_.push_back(std::move(root));

    std::vector<uint8_t> bytes;
    if (!LoadRoot(bytes)) Fail(L"the root folder cannot be read");
    std::unordered_set<DWORD> walked;   // first clusters of the folders walked
    // Depth first, in the order of the entries.
    std::vector<std::pair<TFileInfo*, std::vector<uint8_t>>> work;
    work.emplace_back(RootItem, std::move(bytes));
    while (!work.empty() && !Stopped) {
        TFileInfo* dir = work.back().first;
        std::vector<uint8_t> content = std::move(work.back().second);
        work.pop_back();
        std::vector<TFileInfo*> subfolders;
        int deletedSlots = 0;
        const auto parsed = ParseDirectory(content.data(), content.size(), ClusterCount + 1, HighWordUsed(), &deletedSlots);
        if (deletedSlots > 0) DeletedByFolder[std::wstring(dir->Path)] += deletedSlots;
        for (const TFatDirEntry& d : parsed) {
            if (Stopped) break;
            if (d.Deleted) {
                ++DeletedCount;
                continue;
            }
            auto info = std::make_unique<TFatEntryInfo>();
            info->IsDirectory = (d.Attributes & kDirectory) != 0;
            info->FirstCluster = d.FirstCluster;
            info->Parent = dir;
            auto f = std::make_unique<TFileInfo>();
            f->Name = Texts.Add(d.Name);
            f->Attributes = d.Attributes;
            f->Size = info->IsDirectory ? 0 : d.Size;
            f->IsDirectory = info->IsDirectory;
            f->CreationTime = d.CreationTime;
            f->ChangeTime = d.ChangeTime;
            f->AccessTime = d.AccessTime;
            f->InUse = true;
            f->Parent = dir;
            f->FatInfo = info.get();
            f->Linked = true;
            if (f->IsDirectory) {
                const std::wstring_view own = Texts.Join({folderPrefix(dir), d.Name, L"\\"});
                f->Path = own.substr(0, own.size() - 1);
            } else {
                f->Path = folderPrefix(dir);
            }
            dir->Children.push_back(f.get());
            if (f->IsDirectory) {
                Directories.push_back(f.get());
                subfolders.push_back(f.get());
            } else {
                AddItem(f.get());
            }
            infos_.push_back(std::move(info));
            owned_.push_back(std::move(f));
        }
        // Pushed in reverse so that the first subfolder is on top of the stack and is walked next,
        // with all below it, before its siblings.
        for (auto it = subfolders.rbegin(); it != subfolders.rend(); ++it) {
            DWORD first = static_cast<TFatEntryInfo*>((*it)->FatInfo)->FirstCluster;
            if (first == 0) continue;   // an empty folder entry holds nothing to walk
            // A first cluster met before in this loop is refused, so a loop in the tree cannot
            // keep the walk going for ever.
            if (!walked.insert(first).second) {
                Fail(L"a folder holds one of its own ancestors: " + std::wstring((*it)->Path));
                continue;
            }
            std::vector<uint8_t> sub;
            ReadChainBytes(first, sub);
            work.emplace_back(*it, std::move(sub));
        }
    }
    fatCache_.assign(fatCache_.size(), 0);
    fatCacheOffset_ = -1;
}

// --- FAT12 and FAT16 ------------------------------------------------------------------------------

TFat12Scaner::TFat12Scaner(TDiskObject* disk, std::unique_ptr<IVolumeReader> volume)
    : TFatScaner(disk, std::move(volume))
{
}

bool TFat12Scaner::Prepare()
{
    EndOfChain = 0xFFF, BadCluster = 0xFF7, EndOfChainMin = 0xFF8;
    // Each reader reads only the entry width it knows.
    return TFatScaner::Prepare() && VolumeKind == DiskScaner::fskFat12 && RootEntries != 0;
}

DWORD TFat12Scaner::ReadFatEntry(DWORD cluster, const uint8_t* bytes) const
{
    DWORD v = Le16(bytes);
    // Two entries share three bytes: with 03 40 00 from offset 3, cluster 2 reads 0x4003 and keeps
    // the low 12 bits, 3, while cluster 3 reads 0x0040 from offset 4 and shifts to 4.
    return (cluster & 1) ? v >> 4 : v & 0x0FFF;
}

bool TFat12Scaner::LoadRoot(std::vector<uint8_t>& bytes)
{
    int64_t start = static_cast<int64_t>((ReservedSectors + static_cast<uint64_t>(NumberOfFats) * SectorsPerFat) *
                                         BytesPerSector);
    // Whole sectors are read (a device reads nothing else); the entries beyond the count are dropped.
    bytes.assign(static_cast<size_t>(RootDirSectors * BytesPerSector), 0);
    DWORD n = DiskScaner::ReadVolume(*Volume, bytes.data(), static_cast<DWORD>(bytes.size()), start);
    bool whole = n == bytes.size();
    bytes.resize(std::min<size_t>(n, static_cast<size_t>(RootEntries) * 32) / 32 * 32);
    return whole;
}

TFat16Scaner::TFat16Scaner(TDiskObject* disk, std::unique_ptr<IVolumeReader> volume)
    : TFat12Scaner(disk, std::move(volume))
{
}

bool TFat16Scaner::Prepare()
{
    EndOfChain = 0xFFFF, BadCluster = 0xFFF7, EndOfChainMin = 0xFFF8;
    // Calls the base Prepare past TFat12Scaner's, which would put back the 12-bit marks and accept
    // FAT12 only.
    return TFatScaner::Prepare() && VolumeKind == DiskScaner::fskFat16 && RootEntries != 0;
}

DWORD TFat16Scaner::ReadFatEntry(DWORD, const uint8_t* bytes) const { return Le16(bytes); }

// --- FAT32 ----------------------------------------------------------------------------------------

TFat32Scaner::TFat32Scaner(TDiskObject* disk, std::unique_ptr<IVolumeReader> volume)
    : TFatScaner(disk, std::move(volume))
{
}

bool TFat32Scaner::Prepare()
{
    EndOfChain = 0x0FFFFFFF, BadCluster = 0x0FFFFFF7, EndOfChainMin = 0x0FFFFFF8;
    if (!TFatScaner::Prepare() || VolumeKind != DiskScaner::fskFat32) return false;
    uint16_t flags = Le16(BootSector + 40);
    // With 0x80 set a single FAT is in use and the low four bits number it, so 0x0081 picks FAT 1;
    // otherwise the copies mirror each other and the first will do.
    ActiveFat = (flags & 0x80) ? (flags & 0x0F) : 0;
    RootCluster = Le32(BootSector + 44);
    return ActiveFat < NumberOfFats;
}

// The top four bits are reserved and not part of the value; left in, they would upset the
// comparisons with the chain marks.
DWORD TFat32Scaner::ReadFatEntry(DWORD, const uint8_t* bytes) const { return Le32(bytes) & 0x0FFFFFFF; }

bool TFat32Scaner::LoadRoot(std::vector<uint8_t>& bytes) { return ReadChainBytes(RootCluster, bytes); }

}  // namespace FatScaner
