// The record that every volume scanner produces for one file or directory, and the pool that holds
// the text of a scan's records.
#pragma once
#include <windows.h>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "classlib/BlockPool.h"

namespace NewDefines {

// The names and paths of a scan's records, kept in large blocks (one allocation per block instead of
// one per text). Every text is followed by a nul. What it answered stays valid and unchanged until
// Clear or the pool's end; the pool cannot be copied.
class TTextPool {
public:
    TTextPool() = default;
    TTextPool(const TTextPool&) = delete;
    TTextPool& operator=(const TTextPool&) = delete;

    // Room for Count characters, followed by a nul that is already written; the caller fills the room.
    wchar_t* Reserve(size_t count);
    // The parts copied one after the other into the pool.
    std::wstring_view Join(std::initializer_list<std::wstring_view> parts);
    std::wstring_view Add(std::wstring_view text) { return Join({text}); }
    void Clear();
    // Characters held (with their nuls), for callers that report memory.
    size_t Used() const { return used_; }

private:
    // Characters in a block; the blocks come from the process's store of scan blocks.
    static constexpr size_t kBlock = classlib::TPooledBlocks::kBytes / sizeof(wchar_t);
    classlib::TPooledBlocks blocks_;
    std::vector<std::unique_ptr<wchar_t[]>> large_;   // texts longer than a quarter block
    wchar_t* next_ = nullptr;   // the free room of the current block
    size_t left_ = 0;
    size_t used_ = 0;
};

struct TFileInfo {
    // The fields are ordered by size (the record is made once per file of a volume).
    // Both texts are held by the scanner that made the record (its Texts), as long as the record.
    std::wstring_view Name;       // file or directory name (NTFS: possibly extended by a stream)
    std::wstring_view Path;       // file: its folder with a trailing backslash; directory: its full path
    int64_t Size = 0;             // bytes of data, 0 when the scanner did not learn it
    int64_t AllocatedSize = 0;    // bytes allocated (NTFS non-resident streams only)
    FILETIME CreationTime{};      // UTC
    FILETIME ChangeTime{};        // UTC
    FILETIME AccessTime{};        // UTC
    int64_t ParentRecord = 0;     // NTFS record number of the parent (48 bits used)
    int64_t RecordNumber = 0;     // NTFS record number of the entry
    void* FatInfo = nullptr;      // FAT bookkeeping record of the entry; nil for NTFS
    TFileInfo* Parent = nullptr;  // parent's record (FAT, and the NTFS tree option)
    std::vector<TFileInfo*> Children;
    int Attributes = 0;           // FAT attribute byte (FAT only)
    uint16_t Sequence = 0;        // NTFS sequence number of the record: with RecordNumber the file reference
    bool IsDirectory = false;
    bool IsSystem = false;        // entry under the volume's metafiles (NTFS)
    bool InUse = false;           // FAT: not deleted; NTFS: record flag
    bool Linked = false;          // added to its parent's Children

    // The entry's own full path: a file's folder and name, a directory's path.
    std::wstring FullPath() const
    {
        std::wstring out(Path);
        if (!IsDirectory) out += Name;
        return out;
    }
};

}  // namespace NewDefines
