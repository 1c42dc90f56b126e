#include "system/NTFSScanFilesEx.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <span>
#include <unordered_map>

namespace NTFSScanFilesEx {

namespace {

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Le32(const uint8_t* p) { return Le16(p) | (static_cast<uint32_t>(Le16(p + 2)) << 16); }
uint64_t Le64(const uint8_t* p) { return Le32(p) | (static_cast<uint64_t>(Le32(p + 4)) << 32); }
int64_t Le48(const uint8_t* p) { return static_cast<int64_t>(Le32(p) | (static_cast<uint64_t>(Le16(p + 4)) << 32)); }

FILETIME Time(const uint8_t* p)
{
    FILETIME t;
    t.dwLowDateTime = Le32(p);
    t.dwHighDateTime = Le32(p + 4);
    return t;
}

constexpr size_t kStride = 512;
constexpr size_t kChunk = 0x40000;
constexpr uint32_t kStandardInformation = 0x10, kAttributeList = 0x20, kFileName = 0x30, kData = 0x80,
                   kIndexAllocation = 0xA0, kBitmap = 0xB0, kEnd = 0xFFFFFFFF;
constexpr int64_t kRoot = 5;
constexpr int64_t kLastMetafile = 16;

bool IsI30(const uint8_t* name, unsigned length)
{
    static const char i30[] = "$I30";
    if (length != 4) return false;
    for (unsigned k = 0; k < 4; ++k)
        if (Le16(name + 2 * k) != static_cast<uint16_t>(i30[k])) return false;
    return true;
}

// Walks a run list that continues from the virtual cluster Vcn, its offsets relative to the real
// cluster Lcn, handing each run to Take (the clusters of a run that holds some as the second
// argument); false on the faults that DecodeRuns names.
template <class Take>
bool WalkRuns(const uint8_t* p, size_t size, int64_t vcn, int64_t lcn, Take&& take)
{
    size_t at = 0;
    while (at < size) {
        uint8_t header = p[at++];
        if (header == 0) return true;
        unsigned lengthSize = header & 0x0F, offsetSize = header >> 4;
        if (lengthSize == 0 || lengthSize > 8 || offsetSize > 8) return false;
        if (at + lengthSize + offsetSize > size) return false;
        uint64_t length = 0;
        for (unsigned k = 0; k < lengthSize; ++k) length |= static_cast<uint64_t>(p[at + k]) << (8 * k);
        at += lengthSize;
        if (length == 0 || length > static_cast<uint64_t>(INT64_MAX - vcn)) return false;
        TRun run;
        if (offsetSize == 0) {
            run.Lcn = kSparseLcn;
        } else {
            uint64_t raw = 0;
            for (unsigned k = 0; k < offsetSize; ++k) raw |= static_cast<uint64_t>(p[at + k]) << (8 * k);
            if (offsetSize < 8 && (p[at + offsetSize - 1] & 0x80)) raw |= ~0ull << (8 * offsetSize);
            int64_t delta = static_cast<int64_t>(raw);
            if ((delta > 0 && lcn > INT64_MAX - delta) || lcn + delta < 0) return false;
            lcn += delta;
            run.Lcn = lcn;
        }
        at += offsetSize;
        vcn += static_cast<int64_t>(length);
        run.EndVcn = vcn;
        take(run, run.Lcn == kSparseLcn ? 0 : static_cast<int64_t>(length));
    }
    return false;   // the list must end with its zero byte inside the attribute
}

}  // namespace

// --- Run lists ------------------------------------------------------------------------------------

bool DecodeRuns(const uint8_t* p, size_t size, int64_t startVcn, TRunList& runs, int64_t* clusters)
{
    int64_t vcn = runs.empty() ? 0 : runs.back().EndVcn;
    if (vcn != startVcn) return true;   // not the continuation of what is held: ignored
    int64_t lcn = 0;
    for (const TRun& r : runs)
        if (r.Lcn != kSparseLcn) lcn = r.Lcn;   // offsets are relative to the last real run
    return WalkRuns(p, size, vcn, lcn, [&](const TRun& run, int64_t held) {
        runs.push_back(run);
        if (clusters) *clusters += held;
    });
}

// --- Records --------------------------------------------------------------------------------------

bool ApplyFixup(uint8_t* r, size_t size)
{
    if (r == nullptr || size < kStride || size % kStride != 0) return false;
    if (std::memcmp(r, "FILE", 4) != 0) return false;
    size_t offset = Le16(r + 4), count = Le16(r + 6);
    if (count != size / kStride + 1) return false;
    if (offset < 8 || offset % 2 != 0 || offset + count * 2 > size) return false;
    // The array itself must not lie in a protected word.
    for (size_t k = 1; k < count; ++k)
        if (offset + count * 2 > k * kStride - 2 && offset < k * kStride) return false;
    uint16_t usn = Le16(r + offset);
    for (size_t k = 1; k < count; ++k)
        if (Le16(r + k * kStride - 2) != usn) return false;
    for (size_t k = 1; k < count; ++k) {
        r[k * kStride - 2] = r[offset + 2 * k];
        r[k * kStride - 1] = r[offset + 2 * k + 1];
    }
    return true;
}

TParsedRecord ParseRecord(const uint8_t* r, size_t size, int64_t number)
{
    TParsedRecord out;
    if (r == nullptr || size < 48) return out;
    uint16_t flags = Le16(r + 22);
    size_t inUse = Le32(r + 24);
    size_t first = Le16(r + 20);
    if (inUse > size || first < 24 || first + 8 > inUse) return out;
    out.BaseRecord = Le48(r + 32);
    out.Sequence = static_cast<uint16_t>(Le16(r + 16));
    out.InUse = (flags & 1) != 0;
    out.IsDirectory = (flags & 2) != 0;
    out.Valid = true;

    size_t dosAt = 0;
    unsigned dosChars = 0;
    int64_t dosParent = kRoot;
    bool haveDos = false;
    int64_t indexSize = 0, indexAllocated = 0;
    bool haveIndex = false;

    size_t at = first;
    while (at + 8 <= inUse) {
        const uint8_t* a = r + at;
        uint32_t type = Le32(a);
        if (type == kEnd) break;
        uint32_t length = Le32(a + 4);
        if (length < 24 || length % 8 != 0 || length > inUse - at) {
            out.Valid = false;   // a broken attribute chain: nothing of the record can be trusted
            return out;
        }
        bool nonResident = a[8] != 0;
        unsigned nameLength = a[9];
        size_t nameOffset = Le16(a + 10);
        if (nameLength != 0 && nameOffset + nameLength * 2u > length) {
            at += length;
            continue;
        }
        const uint8_t* name = a + nameOffset;
        if (type == kAttributeList) out.HasAttributeList = true;
        if (!nonResident) {
            size_t valueLength = Le32(a + 16), valueOffset = Le16(a + 20);
            if (valueOffset > length || valueLength > length - valueOffset) {
                at += length;
                continue;
            }
            const uint8_t* v = a + valueOffset;
            if (type == kStandardInformation && valueLength >= 32) {
                out.CreationTime = Time(v);
                out.ChangeTime = Time(v + 16);
                out.AccessTime = Time(v + 24);
            } else if (type == kFileName && valueLength >= 66) {
                unsigned chars = v[64], space = v[65];
                if (66 + chars * 2u <= valueLength && chars > 0) {
                    // Name and parent come from the same attribute: a hard-linked file stays one
                    // path that exists.
                    if (space == 2) {
                        if (!haveDos) dosAt = static_cast<size_t>(v + 66 - r), dosChars = chars, dosParent = Le48(v), haveDos = true;
                    } else if (!out.HasName) {
                        out.NameAt = static_cast<size_t>(v + 66 - r);
                        out.NameChars = chars;
                        out.ParentRecord = Le48(v);
                        out.HasName = true;
                    }
                }
            } else if (type == kData && nameLength == 0) {
                out.Size = static_cast<int64_t>(valueLength);
                out.AllocatedSize = 0;
                out.HasData = true;
            } else if (type == kBitmap && nameLength == 0 && number == 0) {
                out.BitmapSize = static_cast<int64_t>(valueLength);
            }
        } else {
            if (length < 64) {
                at += length;
                continue;
            }
            int64_t startVcn = static_cast<int64_t>(Le64(a + 16));
            size_t runOffset = Le16(a + 32);
            int64_t allocated = static_cast<int64_t>(Le64(a + 40));
            int64_t real = static_cast<int64_t>(Le64(a + 48));
            bool starts = startVcn == 0;
            if (runOffset >= length) {
                out.RunFault = true;
                at += length;
                continue;
            }
            // The table's own runs are kept; the runs of any other attribute are only checked.
            const bool keep = number == 0 && type == kData && nameLength == 0;
            if (keep ? !DecodeRuns(a + runOffset, length - runOffset, startVcn, out.DataRuns)
                     : !WalkRuns(a + runOffset, length - runOffset, 0, 0, [](const TRun&, int64_t) {}))
                out.RunFault = true;
            if (starts && (real < 0 || allocated < 0)) out.RunFault = true;
            if (type == kData && nameLength == 0 && starts) {
                out.Size = real;
                out.AllocatedSize = allocated;
                out.HasData = true;
                if (number == 0) out.DataSize = real;
            } else if (type == kIndexAllocation && IsI30(name, nameLength) && starts) {
                indexSize = real;
                indexAllocated = allocated;
                haveIndex = true;
            } else if (type == kBitmap && nameLength == 0 && number == 0 && starts) {
                out.BitmapSize = real;
            }
        }
        at += length;
    }
    if (!out.HasName && haveDos) {
        out.NameAt = dosAt;
        out.NameChars = dosChars;
        out.ParentRecord = dosParent;
        out.HasName = true;
    }
    if (out.IsDirectory && haveIndex) {
        out.Size = indexSize;
        out.AllocatedSize = indexAllocated;
    }
    return out;
}

// --- Boot sector ----------------------------------------------------------------------------------

TMftReader::TMftReader(IVolumeReader& volume)
{
    // A device of 4096-byte sectors reads whole sectors only: 4096 bytes are asked for (a smaller image
    // answers what it has), of which 512 are kept.
    std::vector<uint8_t> sector(4096, 0);
    DWORD n = DiskScaner::ReadVolume(volume, sector.data(), static_cast<DWORD>(sector.size()), 0);
    if (n < 512) return;
    std::memcpy(BootSector, sector.data(), 512);
    DiskScaner::TBootSectorFacts facts = DiskScaner::ParseBootSector(BootSector, 512);
    if (facts.Kind != DiskScaner::fskNtfs) return;
    const uint8_t* s = BootSector;
    Geometry.BytesPerSector = facts.BytesPerSector;
    Geometry.SectorsPerCluster = facts.SectorsPerCluster;
    Geometry.ClusterSize = facts.ClusterSize;
    Geometry.TotalSectors = facts.TotalSectors;
    Geometry.MftCluster = static_cast<int64_t>(Le64(s + 48));
    Geometry.MftMirrorCluster = static_cast<int64_t>(Le64(s + 56));
    int8_t perRecord = static_cast<int8_t>(s[64]);
    uint64_t recordSize = 0;
    if (perRecord < 0) {
        if (-perRecord >= 9 && -perRecord <= 16) recordSize = 1ull << (-perRecord);
    } else {
        recordSize = static_cast<uint64_t>(perRecord) * facts.ClusterSize;
    }
    int8_t perIndex = static_cast<int8_t>(s[68]);
    Geometry.ClustersPerIndexRecord = perIndex > 0 ? static_cast<DWORD>(perIndex) : 0;
    // Records are whole 512-byte strides of at most 64 KiB; the table starts on the volume.
    if (recordSize < 512 || recordSize > 65536 || recordSize % 512 != 0) return;
    if (Geometry.MftCluster <= 0 ||
        static_cast<uint64_t>(Geometry.MftCluster) >= facts.TotalSectors / facts.SectorsPerCluster)
        return;
    Geometry.RecordSize = static_cast<DWORD>(recordSize);
    RecordSize = Geometry.RecordSize;
    ClusterSize = Geometry.ClusterSize;
    Valid = true;
}

// --- Scanner --------------------------------------------------------------------------------------

TNTFSScanFile::TNTFSScanFile(TDiskObject* disk, std::unique_ptr<IVolumeReader> volume)
    : TDiskScaner(disk, std::move(volume))
{
}

TNTFSScanFile::~TNTFSScanFile()
{
    Items.clear();
    FreeRecords();
}

// The entries live in blocks owned by the scanner (one allocation per block, not per file); they are
// released together.
void TNTFSScanFile::FreeItem(TFileInfo*) {}

void* TNTFSScanFile::EntrySlot()
{
    if (blocks_.count() == 0 || used_ == kPerBlock) {
        blocks_.add();
        used_ = 0;
    }
    return reinterpret_cast<TFileInfo*>(blocks_[blocks_.count() - 1]) + used_++;
}

void TNTFSScanFile::FreeRecords()
{
    Items.clear();
    Records.clear();
    for (size_t b = 0; b < blocks_.count(); ++b) {
        auto* block = reinterpret_cast<TFileInfo*>(blocks_[b]);
        const size_t made = b + 1 == blocks_.count() ? used_ : kPerBlock;
        for (size_t k = 0; k < made; ++k) block[k].~TFileInfo();
    }
    blocks_.clear();
    Texts.Clear();
    used_ = 0;
    RecordCount = 0;
    RootItem = nullptr;
}

bool TNTFSScanFile::Prepare()
{
    TDiskScaner::Prepare();
    if (!Reader) Reader = std::make_unique<TMftReader>(*Volume);
    ClusterSize = Reader->ClusterSize;
    MftSummary = TMftSummary{};
    FreeRecords();
    return Reader->Valid;
}

// Reads Count bytes of the table from its byte Offset, following the runs of its $DATA; sparse runs
// read as zeros (records that then fail their signature).
bool TNTFSScanFile::ReadTable(int64_t offset, uint8_t* buffer, size_t count)
{
    const int64_t c = ClusterSize;
    int64_t runStart = 0;   // byte offset in the table where the current run starts
    for (const TRun& run : MftSummary.DataRuns) {
        if (count == 0) break;
        if (run.EndVcn > INT64_MAX / c) return false;
        int64_t runEnd = run.EndVcn * c;
        if (offset < runEnd) {
            size_t take = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(count), runEnd - offset));
            if (run.Lcn == kSparseLcn) {
                std::memset(buffer, 0, take);
            } else {
                if (run.Lcn > INT64_MAX / c - (runEnd - runStart)) return false;
                int64_t at = run.Lcn * c + (offset - runStart);
                for (size_t done = 0; done < take;) {
                    DWORD want = static_cast<DWORD>(std::min<size_t>(take - done, kChunk));
                    if (DiskScaner::ReadVolume(*Volume, buffer + done, want, at + static_cast<int64_t>(done)) != want)
                        return false;
                    done += want;
                }
            }
            buffer += take;
            offset += static_cast<int64_t>(take);
            count -= take;
        }
        runStart = runEnd;
    }
    return count == 0;
}

// Blocks a scan of Count records fills when every record is a file in use: its entries, the record
// table, the list of items, the path marks, and names and folder paths of about twenty characters.
size_t TNTFSScanFile::BlockBudget(int64_t count)
{
    const auto blocks = [](double bytes) { return static_cast<size_t>(bytes / classlib::TPooledBlocks::kBytes) + 1; };
    const double n = static_cast<double>(count);
    return blocks(n * sizeof(TFileInfo)) + 2 * blocks(n * sizeof(TFileInfo*)) + blocks(n) + blocks(n * 40);
}

void TNTFSScanFile::Scan()
{
    TDiskScaner::Scan();
    if (!Volume->IsOpen()) {
        Fail(L"the volume could not be opened");
        return;
    }
    if (!Prepare()) {
        Fail(L"the boot sector is not one of an NTFS volume");
        return;
    }
    if (Stopped) return;
    const DWORD recordSize = Reader->RecordSize;
    const int64_t c = ClusterSize;

    // Record 0 describes the table itself.
    // One chunk of the table at a time, in a block from the process's store (not fresh pages).
    static_assert(kChunk <= classlib::TPooledBlocks::kBytes, "a chunk fits a block");
    classlib::TPooledBlocks bufferBlock;
    const std::span<uint8_t> buffer(reinterpret_cast<uint8_t*>(bufferBlock.add()), kChunk);
    if (Reader->Geometry.MftCluster > INT64_MAX / c ||
        DiskScaner::ReadVolume(*Volume, buffer.data(), recordSize, Reader->Geometry.MftCluster * c) != recordSize) {
        Fail(L"the master file table cannot be read");
        return;
    }
    if (!ApplyFixup(buffer.data(), recordSize)) {
        Fail(L"the first record of the master file table fails its update sequence check");
        return;
    }
    TParsedRecord mft = ParseRecord(buffer.data(), recordSize, 0);
    if (!mft.Valid || mft.RunFault || mft.DataRuns.empty() || mft.DataSize <= 0 || mft.BitmapSize <= 0) {
        Fail(L"the first record of the master file table is damaged");
        return;
    }
    MftSummary.DataRuns = std::move(mft.DataRuns);
    MftSummary.DataSize = mft.DataSize;
    MftSummary.BitmapSize = mft.BitmapSize;

    int64_t count = MftSummary.DataSize / recordSize;
    if (MftSummary.BitmapSize <= INT64_MAX / 8) count = std::min(count, MftSummary.BitmapSize * 8);
    if (count > kMaxRecords) {
        Fail(L"the master file table announces more records than a volume can hold");
        return;
    }
    if (count < 2) return;
    // The blocks this table will fill are made ready beside the scan (see BlockBudget).
    classlib::TBlockPrefill prefill(BlockBudget(count));
    try {
        Records.assign(static_cast<size_t>(count), nullptr);
        Items.reserve(static_cast<size_t>(count));
    } catch (const std::bad_alloc&) {
        Fail(L"out of memory for the record table");
        return;
    }
    RecordCount = count;

    // Sizes of unnamed $DATA streams that begin in extension records, by base record.
    std::unordered_map<int64_t, std::pair<int64_t, int64_t>> extensionSizes;
    std::vector<TFileInfo*> sizeElsewhere;   // files whose $DATA starts in an extension record
    int badRecords = 0, badRuns = 0;
    // Chunks start at record 0 (read again, not made an entry again) so that every read starts on a
    // multiple of kChunk, as a plain sequential read of the table does.
    const int64_t perChunk = static_cast<int64_t>(buffer.size() / recordSize);
    for (int64_t i = 0; i < count && !Stopped;) {
        int64_t n = std::min(perChunk, count - i);
        if (!ReadTable(i * recordSize, buffer.data(), static_cast<size_t>(n * recordSize))) {
            Fail(L"the master file table cannot be read past record " + std::to_wstring(i));
            break;
        }
        Progress = static_cast<int>((i * 100 + count / 2) / count);
        for (int64_t j = 0; j < n && !Stopped; ++j, ++i) {
            if (i == 0) continue;   // the table's own record, read above
            uint8_t* r = buffer.data() + j * recordSize;
            if (std::memcmp(r, "FILE", 4) != 0) continue;   // never used, or zeroed
            if (!ApplyFixup(r, recordSize)) {
                ++badRecords;
                continue;
            }
            const TParsedRecord p = ParseRecord(r, recordSize, i);
            if (!p.Valid) {
                ++badRecords;
                continue;
            }
            if (OnRecord && p.InUse) OnRecord(i, r, recordSize, p);
            if (p.BaseRecord != 0) {
                if (p.InUse && p.HasData && !p.RunFault) extensionSizes[p.BaseRecord & 0xFFFFFFFF] = {p.Size, p.AllocatedSize};
                continue;
            }
            if (!p.InUse) {
                if (p.HasName) ++DeletedCount;
                continue;
            }
            if (p.RunFault) {
                ++badRuns;
                continue;
            }
            std::wstring_view name;
            if (p.HasName) {
                // UTF-16LE in the record, the same as the system's wide characters.
                static_assert(sizeof(wchar_t) == 2, "names are copied as UTF-16");
                wchar_t* room = Texts.Reserve(p.NameChars);
                std::memcpy(room, r + p.NameAt, p.NameChars * sizeof(wchar_t));
                name = {room, p.NameChars};
            }
            // Made where the fields are set (every field has its default), not zeroed first as a whole
            // and then set: each byte of the 200,000 entries is written once.
            TFileInfo* e = new (EntrySlot()) TFileInfo;
            e->Name = name;
            e->Size = p.Size;
            e->AllocatedSize = p.AllocatedSize;
            e->IsDirectory = p.IsDirectory;
            e->CreationTime = p.CreationTime;
            e->ChangeTime = p.ChangeTime;
            e->AccessTime = p.AccessTime;
            e->ParentRecord = p.ParentRecord;
            e->RecordNumber = i;
            e->Sequence = p.Sequence;
            e->InUse = true;
            if (p.HasAttributeList && !p.HasData && !p.IsDirectory) sizeElsewhere.push_back(e);
            Records[static_cast<size_t>(i)] = e;
            if ((i > kLastMetafile || i == kRoot) && !e->Name.empty() && e->Name != L"." && e->Name != L"..")
                AddItem(e);
        }
    }
    if (Error.empty() && !Stopped) Progress = 100;
    if (badRecords > 0)
        Fail(std::to_wstring(badRecords) + L" records of the master file table are damaged and were skipped");
    if (badRuns > 0) Fail(std::to_wstring(badRuns) + L" records hold run lists that cannot be decoded");
    for (TFileInfo* e : sizeElsewhere) {
        auto found = extensionSizes.find(e->RecordNumber);
        if (found != extensionSizes.end()) {
            e->Size = found->second.first;
            e->AllocatedSize = found->second.second;
        }
    }
    BuildPaths();
}

void TNTFSScanFile::BuildPaths()
{
    if (Records.size() <= static_cast<size_t>(kRoot) || Records[kRoot] == nullptr) {
        Fail(L"the root folder's record is missing");
        for (TFileInfo* e : Items) e->InUse = false;
        return;
    }
    TFileInfo* root = Records[kRoot];
    // Every folder's path is pooled with a backslash after it: the folder's own Path leaves it out,
    // the Path of each file in it (folderPrefix) takes it in.
    const std::wstring_view drive = Texts.Join({GetDriveName(), L"\\"});
    root->Name = root->Path = drive.substr(0, drive.size() - 1);
    RootItem = root;

    // Folder paths are built once each; 1 marks a folder whose path is being built (a loop), 2 a
    // folder with its path, 3 a folder that has none.
    // The marks lie in a block from the process's store of scan blocks, like the records.
    classlib::TPooledArray<uint8_t> state;
    state.assign(Records.size(), 0);
    state[kRoot] = 2;
    std::vector<TFileInfo*> chain;
    int loops = 0;
    auto folderPrefix = [](const TFileInfo* d) { return std::wstring_view(d->Path.data(), d->Path.size() + 1); };
    // The folder entry of a parent reference; nil when missing or not a folder.
    auto parentOf = [&](const TFileInfo* e) -> TFileInfo* {
        int64_t p = e->ParentRecord & 0xFFFFFFFF;
        if (p < 0 || p >= static_cast<int64_t>(Records.size())) return nullptr;
        TFileInfo* d = Records[static_cast<size_t>(p)];
        return d && d->IsDirectory ? d : nullptr;
    };
    // Makes sure folder D has its path; false when it cannot have one.
    auto resolve = [&](TFileInfo* d) -> bool {
        chain.clear();
        TFileInfo* cur = d;
        while (cur && state[static_cast<size_t>(cur->RecordNumber)] == 0) {
            state[static_cast<size_t>(cur->RecordNumber)] = 1;
            chain.push_back(cur);
            cur = parentOf(cur);
        }
        bool ok = cur && state[static_cast<size_t>(cur->RecordNumber)] == 2;
        if (cur && state[static_cast<size_t>(cur->RecordNumber)] == 1) ++loops;
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            TFileInfo* x = *it;
            if (ok) {
                const std::wstring_view own = Texts.Join({folderPrefix(cur), x->Name, L"\\"});
                x->Path = own.substr(0, own.size() - 1);
                x->IsSystem = cur == root ? x->RecordNumber <= kLastMetafile : cur->IsSystem;
                state[static_cast<size_t>(x->RecordNumber)] = 2;
                cur = x;
            } else {
                x->Path = {};
                state[static_cast<size_t>(x->RecordNumber)] = 3;
            }
        }
        return state[static_cast<size_t>(d->RecordNumber)] == 2;
    };
    for (TFileInfo* e : Items) {
        if (e == root) continue;
        TFileInfo* parent = parentOf(e);
        bool ok = e->IsDirectory ? resolve(e) : (parent && resolve(parent));
        if (!ok) {
            e->InUse = false;
            e->Path = {};
            continue;
        }
        if (!e->IsDirectory) {
            e->Path = folderPrefix(parent);
            e->IsSystem = parent == root ? e->RecordNumber <= kLastMetafile : parent->IsSystem;
        }
    }
    if (loops > 0) Fail(L"the parent references of " + std::to_wstring(loops) + L" folders form a loop");
}

void TNTFSScanFile::GetItemPath(TFileInfo* item, std::wstring& path)
{
    path.clear();
    if (item == nullptr || RootItem == nullptr) return;
    std::wstring built;
    const TFileInfo* cur = item;
    // A chain longer than the table is a loop.
    for (size_t steps = 0; steps <= Records.size(); ++steps) {
        int64_t p = cur->ParentRecord & 0xFFFFFFFF;
        if (p < 0 || p >= static_cast<int64_t>(Records.size()) || Records[static_cast<size_t>(p)] == nullptr) return;
        cur = Records[static_cast<size_t>(p)];
        if (cur == RootItem) {
            path = GetDriveName() + L"\\" + built;
            return;
        }
        built.insert(0, 1, L'\\');
        built.insert(0, cur->Name);
    }
}

}  // namespace NTFSScanFilesEx
