#include "engines/FileFinder.h"

#include <algorithm>
#include <cstring>
#include <cwctype>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "classlib/SysUtils.h"
#include "engines/RegScanDefine.h"
#include "engines/ScanShare.h"
#include "engines/Utilits.h"
#include "public/ChangeDoor.h"
#include "public/EnvironmentStrings.h"
#include "public/FileSystemSeam.h"
#include "public/pubfun.h"

using classlib::LowerCase;
using classlib::TDateTime;

namespace {

// The clean's answer for what the door did to a listed file (as pubfun::DeleteListedFile gives it).
pubfun::TListedDelete ListedDeleteOutcome(const ChangeDoor::TResult& r, std::wstring& reason, bool& freed) {
    reason = r.Reason;
    freed = r.Freed();
    switch (r.Outcome) {
    case ChangeDoor::TOutcome::Done: return pubfun::TListedDelete::Removed;
    case ChangeDoor::TOutcome::Gone: return pubfun::TListedDelete::Gone;
    case ChangeDoor::TOutcome::Refused: return pubfun::TListedDelete::Changed;
    case ChangeDoor::TOutcome::Failed: break;
    }
    return pubfun::TListedDelete::Failed;
}

bool IsDots(const wchar_t* n) { return (n[0] == L'.' && n[1] == 0) || (n[0] == L'.' && n[1] == L'.' && n[2] == 0); }

int64_t SizeOf(const WIN32_FIND_DATAW& fd) {
    return (static_cast<int64_t>(fd.nFileSizeHigh) << 32) | fd.nFileSizeLow;
}

bool IsAllMask(const std::wstring& m) { return m == L"*.*" || m == L"*"; }

// Lower-cases plain ASCII quickly and leaves the rest to the system.
std::wstring Lower(const std::wstring& s) {
    for (wchar_t c : s)
        if (c >= 0x80) return LowerCase(s);
    std::wstring r = s;
    for (wchar_t& c : r)
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c + 32);
    return r;
}

// The same into a buffer kept by the caller, so that its storage is reused from call to call.
void LowerInto(const wchar_t* s, std::wstring& out) {
    out.assign(s);
    for (wchar_t c : out)
        if (c >= 0x80) {
            out = LowerCase(out);
            return;
        }
    for (wchar_t& c : out)
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c + 32);
}

bool MatchesNormalized(const std::wstring& text, const std::wstring& normalized) {
    return RegScanDefine::WildcardMatchNormalized(text, normalized);
}

// The extension rule: a file whose extension is longer or shorter than the mask's was matched by
// Windows through its short 8.3 name and is not what the mask asks for. Only lengths are compared.
bool ExtensionFits(const wchar_t* name, const std::wstring& mask) {
    if (mask.empty()) return true;
    size_t md = mask.rfind(L'.');
    const size_t mfrom = md == std::wstring::npos ? 0 : md;
    if (mask.find(L'*', mfrom) != std::wstring::npos) return true;
    const wchar_t* dot = wcsrchr(name, L'.');
    const size_t nlen = dot ? wcslen(dot) : wcslen(name);
    return nlen == mask.size() - mfrom;
}

// How a mask picks names out of a folder's whole listing. The system matches a mask against each
// name and against the name's short 8.3 form, and the extension rule above drops most of what only
// the short form matched. A mask is matched here, on the names, only where the short forms can add
// nothing that the rule keeps: a whole name or a beginning of seven characters or more holds no "~"
// where every short form that Windows or Wine makes has one; an extension is matched here unless a
// name of the folder could have it as its short form's (see ShortFormMayFit). Every other mask (with
// "?", several "*", a beginning of fewer characters, the system's own wildcard characters) is
// asked of the system as it is.
struct TMaskTest {
    enum TKind { kAll, kName, kExtension, kStart, kSystem };
    TKind Kind = kSystem;
    std::wstring Head;   // kName: the whole name; kStart: what the name begins with
    std::wstring Tail;   // kExtension, kStart: what the name ends with (".ext"; kStart: may be empty)
};

TMaskTest TestOf(const std::wstring& mask) {
    TMaskTest t;
    if (IsAllMask(mask)) {
        t.Kind = TMaskTest::kAll;
        return t;
    }
    // Paths, streams, "?" and the characters the system takes as wildcards of its own; a final dot
    // or blank, which the system drops.
    if (mask.empty() || mask.find_first_of(L"\\/:<>\"|?") != std::wstring::npos || mask.back() == L'.' ||
        mask.back() == L' ')
        return t;
    const size_t star = mask.find(L'*');
    if (star == std::wstring::npos) {
        if (mask.find(L'~') != std::wstring::npos) return t;
        t.Kind = TMaskTest::kName;
        t.Head = mask;
        return t;
    }
    if (mask.find(L'*', star + 1) != std::wstring::npos) return t;
    std::wstring head = mask.substr(0, star), tail = mask.substr(star + 1);
    // After the "*": nothing, or one extension.
    if (!tail.empty() && (tail.size() < 2 || tail[0] != L'.' || tail.find(L'.', 1) != std::wstring::npos)) return t;
    if (head.empty()) {
        if (tail.empty()) return t;
        t.Kind = TMaskTest::kExtension;
        t.Tail = std::move(tail);
        return t;
    }
    // A beginning ending in a dot lets the system match names without that dot.
    if (head.size() < 7 || head.find(L'~') != std::wstring::npos || head.back() == L'.') return t;
    t.Kind = TMaskTest::kStart;
    t.Head = std::move(head);
    t.Tail = std::move(tail);
    return t;
}

// The characters at name + at equal part, ignoring case as the file system does.
bool SameAt(const wchar_t* name, size_t at, const std::wstring& part) {
    return CompareStringOrdinal(name + at, static_cast<int>(part.size()), part.data(), static_cast<int>(part.size()),
                                TRUE) == CSTR_EQUAL;
}

// Whether the mask matches the name (the long name; short forms are ShortFormMayFit's).
bool NameFits(const TMaskTest& t, const wchar_t* name, size_t length) {
    switch (t.Kind) {
    case TMaskTest::kAll:
        return true;
    case TMaskTest::kName:
        return length == t.Head.size() && SameAt(name, 0, t.Head);
    case TMaskTest::kExtension:
        return length >= t.Tail.size() && SameAt(name, length - t.Tail.size(), t.Tail);
    case TMaskTest::kStart:
        return length >= t.Head.size() + t.Tail.size() && SameAt(name, 0, t.Head) &&
               (t.Tail.empty() || SameAt(name, length - t.Tail.size(), t.Tail));
    default:
        return false;
    }
}

// Whether an extension mask that does not match the name could match its short form with the
// extension rule keeping it. A short form's extension is the first three characters of the name's
// own, with plain letters and digits as they are (in capitals) and other characters written
// otherwise or left out; the rule keeps only a name whose extension is as long as the mask's. So
// only a name with an extension of the mask's length (three characters at most) that differs from
// the mask's where it holds something else than a plain letter or digit can.
bool ShortFormMayFit(const TMaskTest& t, const wchar_t* name, size_t length) {
    if (t.Kind != TMaskTest::kExtension) return false;
    const size_t extLength = t.Tail.size() - 1;
    if (extLength > 3) return false;
    const wchar_t* end = name + length;
    const wchar_t* dot = end;
    while (dot > name && dot[-1] != L'.') --dot;
    if (dot == name || static_cast<size_t>(end - dot) != extLength) return false;
    for (size_t k = 0; k < extLength; ++k) {
        const wchar_t c = dot[k];
        const bool plain = (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9');
        if (plain && !SameAt(dot, k, t.Tail.substr(1 + k, 1))) return false;
    }
    return true;
}

// One listing through the file system seam, so that what it says about links decides.
struct FindHandle {
    std::shared_ptr<FileSystemSeam::IFileSystem> fs = FileSystemSeam::Current();
    HANDLE h;
    FindHandle(const std::wstring& pattern, WIN32_FIND_DATAW& fd) : h(fs->FindFirst(pattern, fd)) {}
    ~FindHandle() { if (h != INVALID_HANDLE_VALUE) fs->FindClose(h); }
    bool Next(WIN32_FIND_DATAW& fd) { return fs->FindNext(h, fd); }
};

using FileSystemSeam::IsLinkEntry;

// The long form of an existing path: every short 8.3 component replaced by its long name, so that
// one folder has one spelling (Windows keeps %TEMP% short when the account folder's name is long).
// The path as given when it does not exist, or when it holds no "~" (only a short name does): such
// a path is its own long form, and the system, which walks each of the path's folders, is not asked.
std::wstring LongPathOf(const std::wstring& path) {
    if (path.empty() || path.find(L'~') == std::wstring::npos) return path;
    std::wstring buf(MAX_PATH, L'\0');
    for (int tries = 0; tries < 3; ++tries) {
        DWORD n = GetLongPathNameW(path.c_str(), buf.data(), static_cast<DWORD>(buf.size()));
        if (n == 0) return path;
        if (n < buf.size()) {
            buf.resize(n);
            if (path.back() == L'\\' && (buf.empty() || buf.back() != L'\\')) buf += L'\\';
            return buf;
        }
        buf.assign(n + 1, L'\0');
    }
    return path;
}

// An exclusion with the folder part in front of its first wildcard brought to its long form (a
// whole path without wildcards as a whole when it exists), so that it matches the long paths the
// walk produces whichever spelling it was written in. Only a short name holds a "~".
std::wstring LongFormOfMask(const std::wstring& mask) {
    if (mask.find(L'~') == std::wstring::npos) return mask;
    const size_t wild = mask.find_first_of(L"*?");
    if (wild == std::wstring::npos) {
        std::wstring whole = LongPathOf(mask);
        if (whole != mask) return whole;
    }
    const size_t cut = mask.rfind(L'\\', wild);
    if (cut == std::wstring::npos || cut < 2) return mask;
    return LongPathOf(mask.substr(0, cut)) + mask.substr(cut);
}


}  // namespace

// The local time of a file time. The zone's offset is looked up once per hour of file times and
// reused while it is the same at both ends of that hour; the result equals the system's conversion.
classlib::TDateTime TFileFinder::LocalTime(const FILETIME& ft) const {
    constexpr uint64_t kHour = 36000000000ULL;
    const uint64_t t = (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    const uint64_t hour = t / kHour;
    if (!biasKnown_ || hour != biasHour_) {
        auto biasAt = [](uint64_t at, int64_t& bias) {
            FILETIME u{static_cast<DWORD>(at), static_cast<DWORD>(at >> 32)}, l;
            SYSTEMTIME us, ls;
            if (!FileTimeToSystemTime(&u, &us) || !SystemTimeToTzSpecificLocalTime(nullptr, &us, &ls) ||
                !SystemTimeToFileTime(&ls, &l))
                return false;
            bias = static_cast<int64_t>((static_cast<uint64_t>(l.dwHighDateTime) << 32) | l.dwLowDateTime) -
                   static_cast<int64_t>(at);
            return true;
        };
        int64_t b0 = 0, b1 = 0;
        const uint64_t start = hour * kHour;
        if (!biasAt(start, b0) || !biasAt(start + kHour - 10000, b1) || b0 != b1 || b0 % 10000 != 0) {
            biasKnown_ = false;
            return classlib::UtcFileTimeToLocalDateTime(ft);
        }
        biasKnown_ = true;
        biasHour_ = hour;
        bias_ = b0;
    }
    const uint64_t lt = static_cast<uint64_t>(static_cast<int64_t>(t) + bias_);
    FILETIME l{static_cast<DWORD>(lt), static_cast<DWORD>(lt >> 32)};
    // Up to the end of the year 9999 the date-time follows from the ticks by arithmetic, equal to
    // the system's conversion through a SYSTEMTIME; later times (and failures) take that way.
    constexpr uint64_t kYear10000 = 3067671ULL * 864000000000ULL;   // 10000-01-01 in file time
    if (lt < kYear10000) return classlib::FileTimeToDateTime(l);
    SYSTEMTIME st;
    if (!FileTimeToSystemTime(&l, &st)) return classlib::UtcFileTimeToLocalDateTime(ft);
    return classlib::SystemTimeToDateTime(st);
}

TFileFinder::TFileFinder(int kind) : TCategoryBase(kind) {}

void TFileFinder::SetFilter(const TFileFilter& filter) {
    Filter = filter;
    Filter.SecureDelete = false;
}

void TFileFinder::ClearEntries() {
    TCategoryBase::ClearEntries();
    // Emptied, not freed: the next scan reuses their room.
    files_.clear();
    nameBlocks_.clear();
    longNames_.clear();
    nameRoom_ = 0;
    folders_.clear();
    folderPlaces_.clear();
    folderWithin_.clear();
    folderVolumes_.clear();
    places_.clear();
    masks_.clear();
    FoldersToRemove.Clear();
}

uint32_t TFileFinder::PlaceIndex(const std::wstring& place) {
    for (size_t k = places_.size(); k-- > 0;)
        if (places_[k] == place) return static_cast<uint32_t>(k);
    places_.push_back(place);
    return static_cast<uint32_t>(places_.size() - 1);
}

std::wstring TFileFinder::PlaceOfEntry(size_t index) const {
    if (index >= files_.size()) return {};
    const size_t folder = files_[index].Folder;
    return folder < folderWithin_.size() ? places_[folderWithin_[folder]] : std::wstring();
}

bool TFileFinder::AcceptFolder(const std::wstring& path) const {
    if (path.empty()) return false;
    std::wstring low = Lower(path);
    if (low.find(L"recycle") != std::wstring::npos) return false;
    low = classlib::IncludeTrailingBackslash(low);
    for (const auto& m : lowerExclusions_)
        if (MatchesNormalized(low, m)) return false;
    return true;
}

bool TFileFinder::AcceptFile(const std::wstring& folder, const WIN32_FIND_DATAW& fd) const {
    const DWORD a = fd.dwFileAttributes;
    const TFileFilter& f = Filter;
    if ((a & f.AttrAll) != f.AttrAll) return false;
    if ((~a & f.AttrNone) != f.AttrNone) return false;
    if (f.AttrAny != 0 && (a & f.AttrAny) == 0) return false;
    if (f.AttrNotAll != 0 && (~a & f.AttrNotAll) == 0) return false;
    const int64_t s = SizeOf(fd);
    if (f.MinSize != -1 && s < f.MinSize) return false;
    if (f.MaxSize != -1 && s > f.MaxSize) return false;
    auto dateOk = [this](const FILETIME& ft, TDateTime to, TDateTime from) {
        if (to == 0 && from == 0) return true;
        return Utilits::InDateRange(LocalTime(ft), to, from);
    };
    if (!dateOk(fd.ftCreationTime, f.CreatedTo, f.CreatedFrom)) return false;
    if (!dateOk(fd.ftLastAccessTime, f.AccessedTo, f.AccessedFrom)) return false;
    if (!dateOk(fd.ftLastWriteTime, f.ModifiedTo, f.ModifiedFrom)) return false;
    if (!lowerExclusions_.empty()) {
        if (!lowerFolderKnown_ || folder != lowerFolderOf_) {
            lowerFolderOf_ = folder;
            lowerFolder_ = Lower(folder) + L"\\";
            lowerFolderKnown_ = true;
            // The exclusions that can match a path in this folder: those whose text before their
            // first wildcard agrees with the folder's path as far as both go. The others cannot
            // match the path of any of its entries, and are not tried on each.
            folderExclusions_.clear();
            for (size_t k = 0; k < lowerExclusions_.size(); ++k) {
                const std::wstring& m = lowerExclusions_[k];
                const size_t head = std::min(std::min(m.find_first_of(L"*?"), m.size()), lowerFolder_.size());
                if (m.compare(0, head, lowerFolder_, 0, head) == 0) folderExclusions_.push_back(k);
            }
        }
        // A name whose first character (plain ASCII) no exclusion begins with matches none of them.
        std::wstring& name = lowerName_;
        const wchar_t first = fd.cFileName[0];
        const bool tryName = exclusionsOpen_ || first >= 0x80 ||
                             exclusionHeads_.find(first >= L'A' && first <= L'Z' ? static_cast<wchar_t>(first + 32) : first) !=
                                 std::wstring::npos;
        if (tryName || !folderExclusions_.empty()) LowerInto(fd.cFileName, name);
        if (tryName)
            for (const auto& m : lowerExclusions_)
                if (MatchesNormalized(name, m)) return false;
        if (!folderExclusions_.empty()) {
            std::wstring& full = lowerFull_;
            full.assign(lowerFolder_).append(name);
            for (size_t k : folderExclusions_)
                if (MatchesNormalized(full, lowerExclusions_[k])) return false;
            // A folder is also matched as a folder path ending in "\\" (a "Folder=...\\" exclusion).
            if (a & FILE_ATTRIBUTE_DIRECTORY) {
                full.push_back(L'\\');
                for (size_t k : folderExclusions_)
                    if (MatchesNormalized(full, lowerExclusions_[k])) return false;
            }
        }
    }
    if (Content.IsSet() && !(a & FILE_ATTRIBUTE_DIRECTORY)) {
        try {
            if (!ContentMatches(folder + L"\\" + fd.cFileName, Content, ContentFlags)) return false;
        } catch (...) {
            return false;
        }
    }
    return true;
}

bool TFileFinder::IsDeadShortcut(const std::wstring& path) const {
    std::wstring target = Utilits::GetShortcutTarget(path);
    if (target.empty()) return false;
    if (Utilits::IsUncheckablePath(target)) return false;
    // Dead only when the target is known to be missing; a target that cannot be read is alive.
    return !Utilits::FileExistsEx(target) && FileSystemSeam::PathGone(target);
}

void TFileFinder::ClearListed() {
    listedSlots_.clear();
    listedCount_ = 0;
    indexed_ = false;
    listedFolders_.clear();
    addFolderOf_.clear();
    checkListed_ = false;
    folderNoted_ = false;
}

bool TFileFinder::IsListed(const std::wstring& lowerPath, size_t hash) const {
    if (listedSlots_.empty()) return false;
    const size_t mask = listedSlots_.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
        const TListedSlot& slot = listedSlots_[i];
        if (slot.Entry == SIZE_MAX) return false;
        if (slot.Hash == hash && slot.Entry < files_.size() && Lower(FullPathOf(slot.Entry)) == lowerPath)
            return true;
    }
}

void TFileFinder::AddListed(size_t hash, size_t entry) {
    // At most half full, so that a probe ends soon at a free slot.
    if ((listedCount_ + 1) * 2 > listedSlots_.size()) {
        std::vector<TListedSlot> old;
        old.swap(listedSlots_);
        listedSlots_.assign(std::max<size_t>(1024, old.size() * 2), TListedSlot{});
        listedCount_ = 0;
        for (const TListedSlot& slot : old)
            if (slot.Entry != SIZE_MAX) AddListed(slot.Hash, slot.Entry);
    }
    const size_t mask = listedSlots_.size() - 1;
    size_t i = hash & mask;
    while (listedSlots_[i].Entry != SIZE_MAX) i = (i + 1) & mask;
    listedSlots_[i] = TListedSlot{hash, entry};
    ++listedCount_;
}

void TFileFinder::IndexEntries() {
    if (indexed_) return;
    indexed_ = true;
    for (size_t i = 0; i < files_.size(); ++i) {
        const std::wstring key = Lower(FullPathOf(i));
        const size_t hash = std::hash<std::wstring_view>{}(key);
        if (!IsListed(key, hash)) AddListed(hash, i);
    }
}

void TFileFinder::BeginListing(const std::wstring& folder) {
    addFolderOf_ = folder;
    addFolder_ = folder + L"\\";
    addFolderLower_ = Lower(addFolder_);
    addFolderAscii_ = std::all_of(addFolder_.begin(), addFolder_.end(), [](wchar_t c) { return c < 0x80; });
    listingFolder_ = UINT32_MAX;
    // One listing names each file once; only files that an earlier listing of this folder (by
    // another mask or target, or the folder spelt in other case) listed can come again.
    checkListed_ = listedFolders_.count(addFolderLower_) != 0;
    if (checkListed_) IndexEntries();
    folderNoted_ = false;
}

size_t TFileFinder::BuildListedKey(const wchar_t* name, size_t nameLength) {
    // The lower-cased path: the folder's, lower-cased once, and the name's, where both are plain
    // ASCII (then the two halves lower-case exactly as the whole would); the whole path otherwise.
    const bool ascii = addFolderAscii_ && std::all_of(name, name + nameLength, [](wchar_t c) { return c < 0x80; });
    if (ascii) {
        listedKey_.assign(addFolderLower_);
        for (size_t k = 0; k < nameLength; ++k) {
            const wchar_t c = name[k];
            listedKey_.push_back(c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c + 32) : c);
        }
    } else {
        listedKey_ = Lower(std::wstring(addFolder_).append(name, nameLength));
    }
    return std::hash<std::wstring_view>{}(listedKey_);
}

bool TFileFinder::ListedInFolder(const std::wstring& folder, const wchar_t* name) {
    if (folder != addFolderOf_) BeginListing(folder);
    if (!checkListed_) return false;
    const size_t hash = BuildListedKey(name, wcslen(name));
    return IsListed(listedKey_, hash);
}

void TFileFinder::AddFile(const std::wstring& folder, const WIN32_FIND_DATAW& fd, const std::wstring& mask,
                          uint64_t fileId) {
    if (!Recording) return;
    if (!ExtensionFits(fd.cFileName, mask)) return;
    if (Owner && Owner->TranName == L"Prefetch" && classlib::Now() - LocalTime(fd.ftLastWriteTime) <= 3.0) return;
    if (folder != addFolderOf_) BeginListing(folder);
    const size_t nameLength = wcslen(fd.cFileName);
    size_t hash = 0;
    if (indexed_) {
        hash = BuildListedKey(fd.cFileName, nameLength);
        if (checkListed_ && IsListed(listedKey_, hash)) return;   // listed already
    }
    if (listingFolder_ == UINT32_MAX) {
        listingFolder_ = static_cast<uint32_t>(folders_.size());
        folders_.push_back(addFolder_);
        folderPlaces_.push_back(walkPlace_);
        folderWithin_.push_back(walkWithin_);
        // Read once per listed folder: its files lie on its volume.
        folderVolumes_.push_back(ChangeDoor::ReadVolumeSerial(folder));
    }
    // The file's index as the folder's listing gave it with its name, so that the clean knows it
    // again by more than its size and time; a file the listing gave no index keeps those alone.
    TListedFile& f = files_.emplace_back();
    f.FileId = fileId;
    f.Name = KeepName(fd.cFileName, nameLength);
    f.NameLength = static_cast<uint32_t>(nameLength);
    f.Folder = listingFolder_;
    f.Mask = MaskIndex(mask);
    f.Checked = Owner ? Owner->Checked : true;
    f.Size = SizeOf(fd);
    f.Created = fd.ftCreationTime;
    f.Accessed = fd.ftLastAccessTime;
    f.LastWrite = fd.ftLastWriteTime;
    if (!Entries.empty()) Entries.emplace_back();   // the entry itself is made when asked for
    scanTotal_ += f.Size;
    if (indexed_) AddListed(hash, files_.size() - 1);
    if (!folderNoted_) {
        listedFolders_.insert(addFolderLower_);
        folderNoted_ = true;
    }
    Fire(OnProgress);
}

uint16_t TFileFinder::MaskIndex(const std::wstring& mask) {
    for (size_t k = masks_.size(); k-- > 0;)
        if (masks_[k] == mask) return static_cast<uint16_t>(k);
    masks_.push_back(mask);
    return static_cast<uint16_t>(masks_.size() - 1);
}

const wchar_t* TFileFinder::KeepName(const wchar_t* name, size_t length) {
    constexpr size_t kNameBlock = classlib::TPooledBlocks::kBytes / sizeof(wchar_t);   // characters
    const size_t need = length + 1;
    wchar_t* at;
    if (need > kNameBlock / 4) {
        longNames_.push_back(std::make_unique_for_overwrite<wchar_t[]>(need));
        at = longNames_.back().get();
    } else {
        if (need > nameRoom_) {
            nameBlocks_.add();
            nameRoom_ = kNameBlock;
        }
        at = reinterpret_cast<wchar_t*>(nameBlocks_[nameBlocks_.count() - 1]) + (kNameBlock - nameRoom_);
        nameRoom_ -= need;
    }
    std::memcpy(at, name, length * sizeof(wchar_t));
    at[length] = L'\0';
    return at;
}

std::wstring TFileFinder::FullPathOf(size_t index) const {
    const TListedFile& f = files_[index];
    std::wstring path;
    path.reserve(folders_[f.Folder].size() + f.NameLength);
    path.append(folders_[f.Folder]).append(f.Name, f.NameLength);
    return path;
}

bool TFileFinder::CheckedAt(size_t index) const {
    return index < Entries.size() && Entries[index] ? Entries[index]->Checked : files_[index].Checked;
}

void TFileFinder::EraseAt(size_t index) {
    if (index < Entries.size()) Entries.erase(Entries.begin() + static_cast<std::ptrdiff_t>(index));
    files_.erase(index);
}

int TFileFinder::GetEntryCount() const { return static_cast<int>(files_.size()); }

TTrashItem* TFileFinder::GetEntry(int index) const {
    if (index < 0 || static_cast<size_t>(index) >= files_.size()) return nullptr;
    // Made on first sight; the finder is not const to its entries (TCategoryBase hands them out).
    auto& entries = const_cast<TFileFinder*>(this)->Entries;
    if (entries.size() != files_.size()) entries.resize(files_.size());
    std::unique_ptr<TTrashItem>& slot = entries[static_cast<size_t>(index)];
    if (!slot) {
        const TListedFile& f = files_[static_cast<size_t>(index)];
        auto e = std::make_unique<TTrashItem>();
        e->Kind = 0;
        e->Checked = f.Checked;
        e->FileName.assign(f.Name, f.NameLength);
        e->Folder = folders_[f.Folder];
        e->FullPath = FullPathOf(static_cast<size_t>(index));
        e->Text = e->FullPath;
        e->Size = f.Size;
        e->Identity.Size = f.Size;
        e->Identity.LastWrite = f.LastWrite;
        e->Identity.FileId = f.FileId;
        e->Identity.VolumeSerial = folderVolumes_[f.Folder];
        e->Created = LocalTime(f.Created);
        e->Accessed = LocalTime(f.Accessed);
        e->Modified = LocalTime(f.LastWrite);
        e->Mask = masks_[f.Mask];
        slot = std::move(e);
    }
    return slot.get();
}

void TFileFinder::SetEntriesChecked(bool checked) {
    for (size_t i = 0; i < files_.size(); ++i) {
        files_[i].Checked = checked;
        if (i < Entries.size() && Entries[i]) Entries[i]->Checked = checked;
    }
}

bool TFileFinder::RemoveEntry(TTrashItem* entry) {
    if (!entry) return false;
    for (size_t i = 0; i < Entries.size(); ++i) {
        if (Entries[i].get() == entry) {
            EraseAt(i);
            return true;
        }
    }
    return false;
}

void TFileFinder::WalkFolder(const std::wstring& folderIn, const TrashRules::TTrashTargeInfo& target) {
    if (Stop || target.Masks.Count() == 0) return;
    const std::wstring folder = classlib::ExcludeTrailingBackslash(folderIn);
    CurrentFolder = folder;
    const bool pathMatches = target.PathMatch.empty() || Utilits::RegExMatch(target.PathMatch, folder);
    const bool descend = target.FindInSubFolder || (!target.PathMatch.empty() && !pathMatches);
    const bool kindLnk = Kind == TrashRules::kFinderLnk;
    const bool upperDate = Filter.CreatedTo > 0 || Filter.AccessedTo > 0 || Filter.ModifiedTo > 0;
    bool allListed = false;
    // Subfolders seen by an all-files mask; a second pass over the folder is then not needed.
    std::vector<std::wstring> subfolders;
    bool subfoldersKnown = false;
    WIN32_FIND_DATAW fd;
    // The folder's whole listing, read when first needed: one listing serves every mask matched
    // here and the walk below, and the scan's share hands it to the other categories that ask.
    std::shared_ptr<const ScanShare::TFolderListing> listing;
    const auto whole = [&]() -> const ScanShare::TFolderListing& {
        if (!listing) {
            ScanShare::TScanShare* share = ScanShare::TScanShare::Current();
            listing = share ? share->Listing(folder) : ScanShare::TFolderListing::Read(folder);
        }
        return *listing;
    };
    // A name a mask asked of the system found, as the folder's whole listing holds it (read through
    // the folder's own handle, which names it the same way): its place there, or none. The system
    // only picks the names; what is taken of each is the listing's, so a folder put in the place
    // of a link since it was listed shows nothing of the link's target (read once the first such
    // name comes, never opened per file).
    std::unordered_map<std::wstring_view, size_t> places;
    bool placesRead = false;
    const auto PlaceInListing = [&](const wchar_t* name) -> std::optional<size_t> {
        if (!placesRead) {
            placesRead = true;
            const ScanShare::TFolderListing& l = whole();
            for (size_t i = 0; i < l.Count(); ++i) places.emplace(std::wstring_view(l.Name(i), l.NameLength(i)), i);
        }
        const auto it = places.find(std::wstring_view(name));
        if (it == places.end()) return std::nullopt;
        return it->second;
    };
    if (!pathMatches && !descend) return;
    // The folder is opened on itself and listed through that handle before any mask is asked of
    // it: one that cannot be listed, or is a link (put in place of the folder its parent listed),
    // is left whole, so no listing by name below reaches through a link.
    if (!whole().Found()) return;

    if (pathMatches) {
        std::vector<size_t> matched;
        for (const std::wstring& mask : target.Masks) {
            if (Stop) return;
            const bool all = IsAllMask(mask) && !kindLnk;
            // One entry of the mask's listing with its index; false when the walk is to stop.
            const auto take = [&](const WIN32_FIND_DATAW& entry, uint64_t fileId) {
                if (Stop) return false;
                if (IsDots(entry.cFileName)) return true;
                if (!AcceptFile(folder, entry)) return true;
                if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                    // A folder link is neither entered nor removed: its target lies elsewhere.
                    if (IsLinkEntry(entry)) return true;
                    if (target.RemoveSubFolder) FoldersToRemove.Add(folder + L"\\" + entry.cFileName);
                    if (all) subfolders.push_back(entry.cFileName);
                    return true;
                }
                // A file link is not junk of this folder: what it stands for lies elsewhere.
                if (IsLinkEntry(entry)) return true;
                if (kindLnk && classlib::SameText(mask, L"*.lnk")) {
                    if (IsDeadShortcut(folder + L"\\" + entry.cFileName)) AddFile(folder, entry, mask, fileId);
                    return true;
                }
                if (CookieNames) {
                    for (const auto& c : CookiesToKeep)
                        if (!c.empty() && std::wstring(entry.cFileName).find(c) != std::wstring::npos) return true;
                }
                AddFile(folder, entry, mask, fileId);
                return true;
            };
            const auto begin = [&] {
                BeginListing(folder);
                if (all) {
                    allListed = true;
                    subfoldersKnown = true;
                    subfolders.clear();
                }
            };
            const TMaskTest test = TestOf(mask);
            bool here = test.Kind != TMaskTest::kSystem;
            if (here) {
                const ScanShare::TFolderListing& l = whole();
                if (!l.Found()) continue;   // nothing to list, by any mask
                matched.clear();
                for (size_t i = 0; i < l.Count() && here; ++i) {
                    if (NameFits(test, l.Name(i), l.NameLength(i))) matched.push_back(i);
                    else if (ShortFormMayFit(test, l.Name(i), l.NameLength(i))) here = false;
                }
            } else if (listing && !listing->Found()) {
                continue;
            }
            if (here) {
                if (matched.empty()) continue;
                begin();
                for (size_t i : matched) {
                    listing->Fill(i, fd);
                    if (!take(fd, listing->FileId(i))) return;
                }
                continue;
            }
            // Asked of the system, which also matches each file's short name; each name it gives is
            // taken as the folder's own listing has it, and one the listing lacks is not taken.
            FindHandle fh(folder + L"\\" + mask, fd);
            if (fh.h == INVALID_HANDLE_VALUE) continue;
            begin();
            const ScanShare::TFolderListing& l = whole();
            WIN32_FIND_DATAW entry;
            do {
                const std::optional<size_t> at = PlaceInListing(fd.cFileName);
                if (!at) continue;
                l.Fill(*at, entry);
                if (!take(entry, Recording ? l.FileId(*at) : 0)) return;
            } while (fh.Next(fd));
        }
    }

    if (!descend) return;
    if (!subfoldersKnown) {
        const ScanShare::TFolderListing& l = whole();
        if (l.Count() == 0) return;
        BeginListing(folder);
        for (size_t i = 0; i < l.Count(); ++i) {
            if (Stop) return;
            l.Fill(i, fd);
            if (IsDots(fd.cFileName)) continue;
            if (!AcceptFile(folder, fd)) continue;
            if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                // A folder link is never entered: its target lies elsewhere.
                if (!IsLinkEntry(fd)) subfolders.push_back(fd.cFileName);
                continue;
            }
            if (IsLinkEntry(fd)) continue;
            if (allListed && pathMatches) continue;
            const bool empty = Filter.EmptyFiles && SizeOf(fd) == 0;
            const bool shortcut =
                !empty && Filter.DeadShortcuts && classlib::SameText(classlib::ExtractFileExt(fd.cFileName), L".lnk");
            if (!empty && !shortcut && !upperDate) continue;
            // A file a mask listed already is not looked at again.
            if (ListedInFolder(folder, fd.cFileName)) continue;
            if (shortcut) {
                if (IsDeadShortcut(folder + L"\\" + fd.cFileName)) AddFile(folder, fd, L"*.*", l.FileId(i));
            } else {
                AddFile(folder, fd, L"*.*", l.FileId(i));
            }
        }
    }
    // The walk below lists each subfolder itself; this folder's listing is no longer needed here.
    listing.reset();
    for (const auto& name : subfolders) {
        if (Stop) return;
        std::wstring sub = folder + L"\\" + name;
        if (AcceptFolder(sub + L"\\")) WalkFolder(sub, target);
    }
}

void TFileFinder::FindEntries() {
    Utilits::RedirectionOff off;
    Fire(OnScanBegin);
    scanTotal_ = 0;
    for (size_t i = 0; i < files_.size(); ++i) scanTotal_ += files_[i].Size;
    if (!Stop) {
        lowerExclusions_.clear();
        lowerFolderKnown_ = false;
        for (const auto& m : Exclusions)
            lowerExclusions_.push_back(RegScanDefine::NormalizeWildcard(Lower(LongFormOfMask(m))));
        exclusionHeads_.clear();
        exclusionsOpen_ = false;
        for (const auto& m : lowerExclusions_) {
            if (m.empty()) continue;   // matches no name
            if (m[0] == L'*' || m[0] == L'?' || m[0] >= 0x80) exclusionsOpen_ = true;
            else exclusionHeads_.push_back(m[0]);
        }
        ClearListed();
        // Entries kept from before: their folders count as listed, and they are looked up.
        for (size_t i = 0; i < files_.size(); ++i) listedFolders_.insert(Lower(folders_[files_[i].Folder]));
        if (!files_.empty()) IndexEntries();
        LeftOutPlaces.Clear();
        for (const auto& t : Targets) {
            for (const auto& l : t.LeftOut) LeftOutPlaces.Add(l);
            // Each folder in its long form, walked once per target whatever spelling named it.
            std::unordered_set<std::wstring> walked;
            for (int k = 0; k < t.Paths.Count(); ++k) {
                const std::wstring& given = t.Paths[k];
                if (Stop) break;
                try {
                    // The place is judged where it lies now: a folder of the user that leads out of
                    // the profile, or one of the machine out of its folder, is not walked.
                    const size_t at = static_cast<size_t>(k);
                    const std::wstring within = at < t.Within.size() ? t.Within[at] : std::wstring();
                    if (!within.empty()) {
                        const std::wstring why = EnvironmentStrings::JudgePlace(given, within);
                        if (!why.empty()) {
                            LeftOutPlaces.Add(given + L"|" + why);
                            continue;
                        }
                    }
                    const std::wstring path = LongPathOf(given);
                    if (!walked.insert(Lower(classlib::ExcludeTrailingBackslash(path))).second) continue;
                    // The rule's place: every file listed below it is deleted only while its
                    // folder still lies there.
                    walkPlace_ = PlaceIndex(classlib::ExcludeTrailingBackslash(path));
                    walkWithin_ = PlaceIndex(within);
                    if (AcceptFolder(path)) WalkFolder(path, t);
                } catch (...) {
                }
            }
        }
    }
    // Built afresh by each scan.
    ClearListed();
    std::vector<TListedSlot>().swap(listedSlots_);
    // The end event recounts the item: the bytes were added up as the files were listed.
    struct EndTotal {
        size_t& entries;
        ~EndTotal() { entries = SIZE_MAX; }
    } endTotal{scanTotalOf_};
    scanTotalOf_ = files_.size();
    Fire(OnScanEnd);
}

int64_t TFileFinder::GetFoundSize() const {
    if (scanTotalOf_ == files_.size()) return scanTotal_;
    int64_t total = 0;
    for (size_t i = 0; i < files_.size(); ++i) total += files_[i].Size;
    return total;
}

void TFileFinder::CleanEntries() {
    Utilits::RedirectionOff off;
    Fire(OnCleanBegin);
    ResetCleanResults();
    // The listed files of one folder come one after another: the door opens and checks the folder
    // once and holds it for them; it is let go before emptied folders are removed.
    ChangeDoor::TListedDeletes batch;
    for (size_t i = files_.size(); i-- > 0;) {
        if (Stop) break;
        if (!CheckedAt(i)) {
            Fire(OnProgress);
            continue;
        }
        const TListedFile& f = files_[i];
        const std::wstring path = FullPathOf(i);
        // Only the file the scan listed (its index, size and time, its folder's volume), in a folder
        // that still lies in the rule's place, checked through the handle that deletes it; one gone
        // since the scan is not this clean's doing, so not counted.
        FileSystemSeam::TFileIdentity identity;
        identity.Size = f.Size;
        identity.LastWrite = f.LastWrite;
        identity.FileId = f.FileId;
        identity.VolumeSerial = folderVolumes_[f.Folder];
        const std::wstring& place = places_[folderPlaces_[f.Folder]];
        const int64_t size = f.Size;
        std::wstring reason;
        bool freed = false;   // the file's data went with the name (its last name)
        if (SecureDelete) batch.Release();   // the wipe holds the folder itself
        const pubfun::TListedDelete result =
            SecureDelete ? pubfun::DeleteListedFile(path, identity, true, place, &reason, &freed)
                         : ListedDeleteOutcome(batch.Delete(path, identity, place), reason, freed);
        if (result == pubfun::TListedDelete::Gone) {
            EraseAt(i);
            Fire(OnProgress);
            continue;
        }
        bool ok = result == pubfun::TListedDelete::Removed;
        bool gone = ok;
        if (result == pubfun::TListedDelete::Changed) {
            // Another file, or other contents, under the listed name: left alone and listed.
            ++Failed;
            ChangedPaths.Add(path + L"|" + reason);
        } else if (!ok) {
            // In use (or refused by the system): counted as not removed and left listed. Nothing is
            // scheduled for the next start: the system would delete by name then, in a folder its
            // user can write, whatever lies under the name by that time.
            ++Failed;
        } else {
            // Space is freed only when the file's last name goes: a name of a file that other hard
            // links keep frees nothing.
            ++CleanedFiles;
            if (freed) CleanedBytes += size;
            ++CleanedEntries;
        }
        // An entry that could neither be deleted nor scheduled stays listed.
        if (gone) EraseAt(i);
        Fire(OnProgress);
    }
    batch.Release();
    if (FoldersToRemove.Count() > 0 && !Stop) {
        // Only what the clean emptied goes: a file left in such a folder (unticked, excluded or
        // locked) keeps its folder.
        // Excluded folders stay, and so do the folders above them.
        const auto excluded = [this](const std::wstring& folder) { return !AcceptFolder(folder + L"\\"); };
        for (const auto& folder : FoldersToRemove) Utilits::RemoveEmptiedFolderTree(folder, excluded);
        FoldersToRemove.Clear();
    }
    Fire(OnCleanEnd);
}
