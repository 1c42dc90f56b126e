// The finder of the File and Lnk rule lines: walks folders, lists the files that match its masks and
// the caller's filter and that no exclusion covers, and deletes the ticked ones.
#pragma once
#include <windows.h>

#include <set>
#include <string>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_set>
#include <vector>

#include "classlib/BlockPool.h"
#include "engines/TrashHelper.h"
#include "engines/UContentMatch.h"

class TFileFinder : public TCategoryBase {
public:
    explicit TFileFinder(int kind = TrashRules::kFinderFile);

    TFileFilter Filter;                  // SecureDelete is not used from here
    classlib::TStringList FoldersToRemove;
    std::wstring CurrentFolder;
    TConentMatchInfo Content;
    int ContentFlags = 0;                // bit 0 ignore case, bit 1 whole word
    bool SecureDelete = false;
    bool CookieNames = false;
    std::vector<TrashRules::TTrashTargeInfo> Targets;

    void SetFilter(const TFileFilter& filter);
    void FindEntries() override;
    void CleanEntries() override;
    void ClearEntries() override;
    int64_t GetFoundSize() const override;
    int GetEntryCount() const override;
    // The entry of a listed file, made from its record when first asked for and kept from then on.
    TTrashItem* GetEntry(int index) const override;
    void SetEntriesChecked(bool checked) override;
    bool RemoveEntry(TTrashItem* entry) override;

    bool AcceptFolder(const std::wstring& path) const;
    bool AcceptFile(const std::wstring& folder, const WIN32_FIND_DATAW& fd) const;
    // The folder the listed file at index must still lie in when it is removed: its rule's place
    // (TrashRules::TTrashTargeInfo::Within), judged at the scan; empty for a fixed path of the rules.
    std::wstring PlaceOfEntry(size_t index) const;

private:
    // What the scan keeps of a listed file: the shared entry (624 bytes and four strings of its
    // own) is made only for the files that are looked at, so a scan allocates nothing per file.
    // Entries is empty until an entry is asked for, then holds one slot per record, empty until
    // its entry is made; once made, the entry's Checked is the one that counts.
    struct TListedFile {
        const wchar_t* Name = nullptr;   // NameLength characters in the finder's name blocks
        int64_t Size = 0;
        uint64_t FileId = 0;             // the volume's index of the file as listed; 0: not read
        FILETIME Created{}, Accessed{}, LastWrite{};   // as listed (UTC)
        uint32_t NameLength = 0;
        uint32_t Folder = 0;             // in folders_
        uint16_t Mask = 0;               // in masks_
        bool Checked = true;
    };
    // The records in blocks of a fixed count: a record never moves while more are added, and no
    // memory is written twice (a growing vector copies everything it holds at each step).
    class TListedFiles {
    public:
        static constexpr size_t kPerBlock = classlib::TPooledBlocks::kBytes / sizeof(TListedFile);
        size_t size() const { return size_; }
        bool empty() const { return size_ == 0; }
        TListedFile& operator[](size_t i) { return Block(i / kPerBlock)[i % kPerBlock]; }
        const TListedFile& operator[](size_t i) const { return Block(i / kPerBlock)[i % kPerBlock]; }
        TListedFile& emplace_back() {
            if (size_ == blocks_.count() * kPerBlock) blocks_.add();
            TListedFile& f = (*this)[size_++];
            f = TListedFile{};
            return f;
        }
        void erase(size_t i) {
            for (; i + 1 < size_; ++i) (*this)[i] = (*this)[i + 1];
            --size_;
        }
        void clear() {
            blocks_.clear();
            size_ = 0;
        }
    private:
        TListedFile* Block(size_t b) const { return reinterpret_cast<TListedFile*>(blocks_[b]); }
        classlib::TPooledBlocks blocks_;
        size_t size_ = 0;
    };
    TListedFiles files_;
    // The names of the listed files, one after another in blocks that never move; a name too long
    // for a block has memory of its own.
    classlib::TPooledBlocks nameBlocks_;
    std::vector<std::unique_ptr<wchar_t[]>> longNames_;
    size_t nameRoom_ = 0;   // characters left in the last name block
    const wchar_t* KeepName(const wchar_t* name, size_t length);
    std::vector<std::wstring> folders_;    // the folders of the listed files, each with its trailing backslash
    // For each of folders_: the rule's place it was found in (in places_), the place of the system
    // that place was judged to lie in (in places_; empty for a fixed path of the rules), and the serial
    // number of its volume as the listing read it (0: not read). A delete acts only in that place.
    std::vector<uint32_t> folderPlaces_;
    std::vector<uint32_t> folderWithin_;
    std::vector<DWORD> folderVolumes_;
    std::vector<std::wstring> places_;
    uint32_t walkPlace_ = 0;               // the place of the target folder being walked, in places_
    uint32_t walkWithin_ = 0;              // the system's place it lies in, in places_
    uint32_t PlaceIndex(const std::wstring& place);
    std::vector<std::wstring> masks_;
    uint32_t listingFolder_ = UINT32_MAX;  // the folder being listed in folders_, once it has a file
    std::wstring FullPathOf(size_t index) const;
    bool CheckedAt(size_t index) const;
    void EraseAt(size_t index);
    uint16_t MaskIndex(const std::wstring& mask);

    void WalkFolder(const std::wstring& folder, const TrashRules::TTrashTargeInfo& target);
    // Lists the file; fileId is its index on the volume as the folder's listing gave it (0: none).
    void AddFile(const std::wstring& folder, const WIN32_FIND_DATAW& fd, const std::wstring& mask, uint64_t fileId);
    bool IsDeadShortcut(const std::wstring& path) const;
    classlib::TDateTime LocalTime(const FILETIME& ft) const;
    // The exclusions lower-cased and normalised for matching; the first characters of those that
    // begin with a plain ASCII character, and whether one begins otherwise (a wildcard).
    std::vector<std::wstring> lowerExclusions_;
    std::wstring exclusionHeads_;
    bool exclusionsOpen_ = false;
    // The files listed so far, so that a file is listed once, whichever target, mask or spelling of
    // its folder reached it. One listing of a folder names each file once, so a file is looked up
    // only while its folder is listed again; the lookup is an open table of the hash of each listed
    // file's lower-cased full path and the index of its entry, made from the entries when first
    // needed and kept up from then on. A hash met again is confirmed against that entry's own
    // path, so the answer is exact; nothing is allocated per file.
    struct TListedSlot {
        size_t Hash = 0;
        size_t Entry = SIZE_MAX;   // SIZE_MAX: a free slot
    };
    std::vector<TListedSlot> listedSlots_;
    size_t listedCount_ = 0;
    bool indexed_ = false;                          // the table holds every entry
    std::unordered_set<std::wstring> listedFolders_;   // lower-cased, with "\\": folders with entries
    bool checkListed_ = false;                      // the folder being listed has entries already
    bool folderNoted_ = false;                      // it is in listedFolders_
    void ClearListed();
    void IndexEntries();
    // Whether a file of this lower-cased path and its hash is listed already.
    bool IsListed(const std::wstring& lowerPath, size_t hash) const;
    void AddListed(size_t hash, size_t entry);
    // Starts a listing of the folder: its spellings with "\\" and whether it was listed before.
    void BeginListing(const std::wstring& folder);
    // The lower-cased full path of a file of the folder being listed into listedKey_; its hash.
    size_t BuildListedKey(const wchar_t* name, size_t nameLength);
    // Whether a file of the folder is listed already.
    bool ListedInFolder(const std::wstring& folder, const wchar_t* name);
    // The last folder lower-cased for the exclusions with the exclusions that can match paths in
    // it (indexes into lowerExclusions_), buffers reused for each file's lower-cased name and path,
    // and the offset of the last hour converted.
    mutable std::wstring lowerFolderOf_, lowerFolder_, lowerName_, lowerFull_;
    mutable bool lowerFolderKnown_ = false;
    mutable std::vector<size_t> folderExclusions_;
    // The folder being listed, with its trailing backslash as written and lower-cased, whether it
    // is plain ASCII, and a buffer for each file's lower-cased path: built once per listing.
    std::wstring addFolderOf_, addFolder_, addFolderLower_, listedKey_;
    bool addFolderAscii_ = true;
    // The bytes of the entries, added up as the scan lists them; they stand for GetFoundSize while
    // the scan reports its end, as long as the entries are as many as the scan left (scanTotalOf_).
    int64_t scanTotal_ = 0;
    size_t scanTotalOf_ = SIZE_MAX;
    mutable bool biasKnown_ = false;
    mutable uint64_t biasHour_ = 0;
    mutable int64_t bias_ = 0;
};
