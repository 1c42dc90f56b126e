#include "system/uFastFindHelper.h"

#include <shlwapi.h>
#include <algorithm>
#include <cwctype>
#include <mutex>

#include "public/PublicFuns.h"
#include "public/pubfun.h"
#include "system/FatScaner.h"
#include "system/FolderWalkScaner.h"
#include "system/NTFSScanFilesEx.h"
#include "system/Utils.h"

namespace uFastFindHelper {

namespace {

std::wstring Lower(std::wstring s)
{
    for (auto& c : s) c = static_cast<wchar_t>(std::towlower(c));
    return s;
}

std::wstring Upper(std::wstring s)
{
    for (auto& c : s) c = static_cast<wchar_t>(std::towupper(c));
    return s;
}

std::wstring Trim(const std::wstring& s)
{
    size_t a = s.find_first_not_of(L" \t\r\n"), b = s.find_last_not_of(L" \t\r\n");
    return a == std::wstring::npos ? std::wstring() : s.substr(a, b - a + 1);
}

std::wstring Extension(std::wstring_view name)
{
    size_t dot = name.rfind(L'.');
    return dot == std::wstring_view::npos ? std::wstring() : Lower(std::wstring(name.substr(dot)));
}

// The entry's folder and name as one text.
std::wstring PathAndName(const TFileInfo& e)
{
    std::wstring full(e.Path);
    full += e.Name;
    return full;
}

std::mutex& ScannerLock()
{
    static std::mutex lock;
    return lock;
}

}  // namespace

TScanHelper::TScanHelper(HWND wnd) : Wnd(wnd) { LoadDrives(); }

TScanHelper::~TScanHelper()
{
    Stop();
    WaitForWorker();
    for (auto& d : Drives) d->Scanner.reset();
    Drives.clear();
    ClearItems();
}

bool TScanHelper::IsPlainName(std::wstring_view name)
{
    if (name.empty() || name == L"." || name == L"..") return false;
    return name.find_first_of(std::wstring_view(L"\\/:\0", 4)) == std::wstring_view::npos;
}

bool TScanHelper::IsAbsoluteFilePath(std::wstring_view path)
{
    if (path.size() < 4 || !std::iswalpha(path[0]) || path[1] != L':' || path[2] != L'\\') return false;
    size_t at = 3;
    while (at <= path.size()) {
        size_t end = path.find(L'\\', at);
        if (end == std::wstring_view::npos) end = path.size();
        if (!IsPlainName(path.substr(at, end - at))) return false;
        at = end + 1;
    }
    return true;
}

void TScanHelper::LoadDrives()
{
    wchar_t roots[512] = {};
    DWORD n = GetLogicalDriveStringsW(511, roots);
    if (n == 0 || n > 511) return;
    for (const wchar_t* root = roots; *root; root += wcslen(root) + 1) {
        if (!PathFileExistsW(root)) continue;
        UINT type = GetDriveTypeW(root);
        if (type != DRIVE_FIXED && type != DRIVE_REMOVABLE) continue;
        // A drive listed before stays as it is (its scanner and CurrentDrive remain valid).
        if (FindDrive(root[0])) continue;
        wchar_t fs[256] = {};
        std::wstring name = GetVolumeInformationW(root, nullptr, 0, nullptr, nullptr, nullptr, fs, 255) ? fs : L"Unknown";
        name = Upper(name);
        if (name.find(L"EXFAT") != std::wstring::npos) continue;
        if (name.find(L"NTFS") == std::wstring::npos && name.find(L"FAT") == std::wstring::npos) continue;
        try {
            Drives.push_back(std::make_unique<TDiskObject>(root[0]));
        } catch (...) {
        }
    }
}

TDiskObject* TScanHelper::GetDrive(int index) const
{
    if (index < 0 || index >= GetDriveCount()) return nullptr;
    return Drives[static_cast<size_t>(index)].get();
}

TDiskObject* TScanHelper::FindDrive(wchar_t letter) const
{
    for (auto& d : Drives)
        if (std::towupper(d->Drive) == std::towupper(letter)) return d.get();
    return nullptr;
}

void TScanHelper::Notify(WPARAM what, LPARAM value)
{
    if (Wnd) SendMessageW(Wnd, WM_FASTFIND, what, value);
}

int TScanHelper::ScanDrive(wchar_t letter)
{
    if (State != 0) return ffBusy;
    Stopped = false;
    CurrentDrive = FindDrive(letter);
    if (CurrentDrive == nullptr) return ffUnknownDrive;
    if (CurrentDrive->FileSystemKind == DiskScaner::fskNone && !WalkUnreadable) return ffNotScannable;
    using DiskScaner::TDiskScaner;
    std::unique_ptr<TDiskScaner> scanner;
    switch (CurrentDrive->FileSystemKind) {
    case DiskScaner::fskNone: scanner = FolderWalkScaner::CreateFolderWalk(CurrentDrive); break;
    case DiskScaner::fskFat12: scanner = TDiskScaner::Create<FatScaner::TFat12Scaner>(CurrentDrive); break;
    case DiskScaner::fskFat16: scanner = TDiskScaner::Create<FatScaner::TFat16Scaner>(CurrentDrive); break;
    case DiskScaner::fskFat32: scanner = TDiskScaner::Create<FatScaner::TFat32Scaner>(CurrentDrive); break;
    default: {
        auto ntfs = TDiskScaner::Create<NTFSScanFilesEx::TNTFSScanFile>(CurrentDrive);
        ntfs->BuildTree = BuildTree;
        scanner = std::move(ntfs);
    }
    }
    {
        std::lock_guard<std::mutex> lock(ScannerLock());
        CurrentDrive->Scanner = std::move(scanner);
        leftOut_.clear();
    }
    State = 1;
    Notify(ffScanStarted);
    if (!StartWorker(1)) {
        State = 0;
        return ffBusy;
    }
    return ffStarted;
}

std::vector<std::wstring> TScanHelper::LeftOutPlaces() const
{
    std::lock_guard<std::mutex> lock(ScannerLock());
    return leftOut_;
}

bool TScanHelper::StartWorker(int mode)
{
    // A worker that has sent its last message may still be returning: it touches nothing more, and
    // is waited for with the next one.
    if (thread_) {
        if (WaitForSingleObject(thread_, 0) == WAIT_OBJECT_0) CloseHandle(thread_);
        else retired_.push_back(thread_);
        thread_ = nullptr;
    }
    mode_ = mode;
    thread_ = CreateThread(nullptr, 0, &TScanHelper::ThreadMain, this, 0, nullptr);
    return thread_ != nullptr;
}

DWORD WINAPI TScanHelper::ThreadMain(void* self)
{
    auto* h = static_cast<TScanHelper*>(self);
    if (h->mode_ == 3) h->DeletePass();
    else h->ScanPass();
    return 0;
}

void TScanHelper::WaitForWorker()
{
    if (thread_) retired_.push_back(thread_);
    thread_ = nullptr;
    for (HANDLE h : retired_) {
        // The worker sends its messages synchronously: they are answered while waiting.
        for (;;) {
            DWORD r = MsgWaitForMultipleObjects(1, &h, FALSE, INFINITE, QS_SENDMESSAGE);
            if (r != WAIT_OBJECT_0 + 1) break;
            MSG msg;
            PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
        }
        CloseHandle(h);
    }
    retired_.clear();
}

void TScanHelper::Stop()
{
    Stopped = true;
    int state = State;
    if (state == 1 || state == 2) {
        std::lock_guard<std::mutex> lock(ScannerLock());
        if (CurrentDrive && CurrentDrive->Scanner) CurrentDrive->Scanner->Stop();
    }
    // Nothing is freed while the worker runs: it is waited for (a delete pass runs to its end). Not
    // while answering a message the worker sent: it waits for that answer.
    if (!InSendMessage()) WaitForWorker();
}

int TScanHelper::GetProgress() const
{
    int state = State;
    if (state == 1) {
        std::lock_guard<std::mutex> lock(ScannerLock());
        return CurrentDrive && CurrentDrive->Scanner ? CurrentDrive->Scanner->Progress.load() : 0;
    }
    if (state == 2) {
        int p = FilterPosition;
        return p > 100 ? 0 : p;
    }
    return 0;
}

TFileItem* TScanHelper::GetItem(int index) const
{
    if (index < 0 || index >= GetItemCount()) return nullptr;
    return Items[static_cast<size_t>(index)];
}

void TScanHelper::RemoveItem(TFileItem* item)
{
    auto it = std::find(Items.begin(), Items.end(), item);
    if (it == Items.end()) return;
    delete *it;
    Items.erase(it);
}

void TScanHelper::ClearItems()
{
    while (!Items.empty()) {
        delete Items.back();
        Items.pop_back();
    }
}

bool TScanHelper::DeleteChecked()
{
    if (State != 0) return false;
    State = 3;
    if (!StartWorker(3)) {
        State = 0;
        return false;
    }
    return true;
}

// --- Worker ---------------------------------------------------------------------------------------

void TScanHelper::ScanPass()
{
    DiskScaner::TDiskScaner* scanner = CurrentDrive ? CurrentDrive->Scanner.get() : nullptr;
    try {
        if (scanner) scanner->Scan();
    } catch (...) {
        Notify(ffError, ffErrorScan);
    }
    {
        // Kept past the scanner, which the filter pass frees.
        std::lock_guard<std::mutex> lock(ScannerLock());
        const auto* walk = dynamic_cast<const FolderWalkScaner::TFolderWalkScaner*>(scanner);
        leftOut_ = walk ? walk->LeftOutPlaces : std::vector<std::wstring>{};
    }
    if (!Stopped) FilterPass();
    State = 0;
    Notify(ffScanDone);   // the last thing the worker does
}

bool TScanHelper::IsListable(const TFileInfo& e) const
{
    if (!e.InUse || !IsPlainName(e.Name) || CurrentDrive == nullptr) return false;
    const std::wstring drive = std::wstring(1, static_cast<wchar_t>(std::towupper(CurrentDrive->Drive))) + L":\\";
    if (e.Path.size() < 3 || Upper(std::wstring(e.Path.substr(0, 3))) != drive) return false;
    if (e.IsDirectory) {
        // A folder's path is its own: it ends with its name.
        return IsAbsoluteFilePath(e.Path) && e.Path.size() > e.Name.size() &&
               e.Path[e.Path.size() - e.Name.size() - 1] == L'\\' && e.Path.ends_with(e.Name);
    }
    return e.Path.back() == L'\\' && IsAbsoluteFilePath(PathAndName(e));
}

bool TScanHelper::TakeEntry(const TFileInfo& e, const std::wstring& mask, int64_t size, bool ticked)
{
    auto* item = new TFileItem;
    item->Name = e.Name;
    // Folder + Name is always the entry itself, for a folder too.
    item->Folder = e.IsDirectory ? e.Path.substr(0, e.Path.size() - e.Name.size()) : e.Path;
    item->Size = size;
    item->Checked = ticked;
    item->CreationTime = Utils::FileTimeToLocalDateTime(e.CreationTime);
    item->AccessTime = Utils::FileTimeToLocalDateTime(e.AccessTime);
    item->ChangeTime = Utils::FileTimeToLocalDateTime(e.ChangeTime);
    item->Mask = mask;
    item->IsFolder = e.IsDirectory;
    // The identity the delete pass checks: on NTFS the whole file reference (the record number in
    // the low 48 bits, the record's sequence number above them: a file made later in the freed
    // record has another), else the size and the last write time (FAT keeps it to two seconds).
    item->Identity.Size = e.IsDirectory ? -1 : size;
    const int kind = CurrentDrive ? CurrentDrive->FileSystemKind : DiskScaner::fskNone;
    if (kind == DiskScaner::fskNtfs && e.RecordNumber > 0) {
        item->Identity.FileId = NtfsFileReference(e);
        item->Identity.FileIdBits = 64;
    } else {
        item->Identity.LastWrite = e.ChangeTime;
        if (kind != DiskScaner::fskNone) item->Identity.WriteTimeSlack = 20000000;
    }
    FoundSize += size;
    Items.push_back(item);
    return true;
}

bool TScanHelper::IsExcluded(const TFindOptions& o, const TFileInfo& e)
{
    if (e.IsSystem) return true;
    const std::wstring full = PathAndName(e), lowerFull = Lower(full), folder(e.Path);
    for (const TExclusion& x : o.Exclusions) {
        if (x.Kind == 0) {
            if (PublicFuns::IsPathInFolder(folder, x.Text)) return true;
        } else if (x.Kind == 1) {
            if (lowerFull == Lower(x.Text)) return true;
        } else if (Utils::MatchesMask(x.Text, full)) {
            return true;
        }
    }
    return false;
}

bool TScanHelper::InIncludedFolder(const TFindOptions& o, const std::wstring& folder)
{
    return std::any_of(o.IncludeFolders.begin(), o.IncludeFolders.end(),
                       [&](const std::wstring& f) { return PublicFuns::IsPathInFolder(folder, f); });
}

bool TScanHelper::ListedTicked(const TFindOptions& o, const std::wstring& folder, const std::wstring* mask)
{
    if (!o.TrustedPlace) return true;
    if (mask && std::any_of(o.OwnMasks.begin(), o.OwnMasks.end(), [&](const std::wstring& m) {
            return CompareStringOrdinal(m.c_str(), -1, mask->c_str(), -1, TRUE) == CSTR_EQUAL;
        }))
        return true;
    return PublicFuns::IsPathInFolder(folder, *o.TrustedPlace);
}

std::optional<std::wstring> TScanHelper::MaskTest(const TFileInfo& e, int64_t& size, bool* byMask)
{
    if (byMask) *byMask = false;
    const TFindOptions& o = *Options;
    if (e.IsDirectory || e.IsSystem || !o.Masks) return std::nullopt;
    const std::wstring full = PathAndName(e);
    size = e.Size;
    if (size == 0) {
        size = pubfun::GetFileSize64(full);
        if (size < 0) return std::nullopt;   // gone since the volume was read
    }
    if (MinSize > 0 && size < MinSize) return std::nullopt;
    try {
        if (IsExcluded(o, e)) return std::nullopt;
        if (o.TakeEmptyFiles && size == 0) return std::wstring(L"*.*");
        if (o.CheckShortcuts && Extension(e.Name) == L".lnk") {
            std::wstring target;
            Utils::ResolveShortcut(full, target);
            target = Trim(target);
            if (!target.empty() && !Utils::IsUncheckablePath(target) && !PublicFuns::FileExistsEx(target))
                return std::wstring(L"*.*");
        }
        const std::wstring lowerName = Lower(std::wstring(e.Name));
        for (const std::wstring& m : *o.Masks)
            if (Utils::MatchesMask(Lower(m), lowerName)) {
                if (byMask) *byMask = true;
                return m;
            }
    } catch (...) {
        Notify(ffError, ffErrorFilter);
    }
    return std::nullopt;
}

void TScanHelper::FilterPass()
{
    DiskScaner::TDiskScaner* scanner = CurrentDrive ? CurrentDrive->Scanner.get() : nullptr;
    if (scanner == nullptr) {
        Notify(ffError, ffErrorNoDrive);
        return;
    }
    State = 2;
    FilterPosition = 0;
    const int n = scanner->GetItemCount();
    if (Options && Options->Filtered) {
        const TFindOptions& o = *Options;
        if (o.CheckShortcuts) Utils::ComInit();
        for (int r = 0; r < n && !Stopped; ++r) {
            FilterPosition = static_cast<int>(static_cast<int64_t>(r) * 100 / n);
            const TFileInfo* e = scanner->GetItem(r);
            if (e == nullptr || e->IsDirectory || !IsListable(*e)) continue;
            bool included = InIncludedFolder(o, std::wstring(e->Path));
            if (included) {
                // A file of a custom folder passes the same exclusions as one a mask takes.
                try {
                    if (IsExcluded(o, *e)) continue;
                } catch (...) {
                    Notify(ffError, ffErrorFilter);
                    continue;
                }
            }
            int64_t size = e->Size;
            const std::wstring folder(e->Path);
            bool byMask = false;
            if (included) {
                if (size == 0 && (size = pubfun::GetFileSize64(PathAndName(*e))) < 0) continue;
                TakeEntry(*e, L"*.*", size, ListedTicked(o, folder, nullptr));
            } else if (auto mask = MaskTest(*e, size, &byMask)) {
                TakeEntry(*e, *mask, size, !byMask || ListedTicked(o, folder, &*mask));
            }
        }
        try {
            std::lock_guard<std::mutex> lock(ScannerLock());
            CurrentDrive->Scanner.reset();
        } catch (...) {
            Notify(ffError, ffErrorFreeScanner);
        }
        if (o.CheckShortcuts) Utils::ComDone();
        return;
    }
    for (int r = 0; r < n && !Stopped; ++r) {
        FilterPosition = static_cast<int>(static_cast<int64_t>(r) * 100 / n);
        const TFileInfo* e = scanner->GetItem(r);
        if (e == nullptr || !IsListable(*e)) continue;
        int64_t size = e->Size;
        if (!e->IsDirectory && size == 0 && (size = pubfun::GetFileSize64(PathAndName(*e))) < 0) continue;
        TakeEntry(*e, L"", size);
    }
}

pubfun::TListedDelete TScanHelper::DeleteItemFile(const TFileItem& item, bool shred, std::wstring* reason, bool* freed)
{
    const std::wstring path = item.Folder + item.Name;
    // Only a file at the absolute path that was listed.
    if (!IsPlainName(item.Name) || !IsAbsoluteFilePath(path)) {
        if (reason) *reason = L"the listed name is no plain file path";
        return pubfun::TListedDelete::Failed;
    }
    // The place is the scanned volume's root: the file's folder must still lie on it (a folder on
    // the way swapped for a link to another volume is refused), and the file be the one listed.
    const std::wstring place = path.size() > 3 && path[1] == L':' && path[2] == L'\\' ? path.substr(0, 3) : std::wstring();
    return pubfun::DeleteListedFile(path, item.Identity, shred, place, reason, freed);
}

void TScanHelper::DeletePass()
{
    DeletedCount = 0;
    HandledCount = FreedSize = FailedCount = ScheduledCount = 0;
    Failures.clear();
    Notify(ffDeleteStarted);
    for (size_t i = Items.size(); i-- > 0;) {
        TFileItem* item = Items[i];
        if (!item->Checked) continue;
        try {
            const std::wstring path = item->Folder + item->Name;
            // Only a file at the absolute path that was listed; anything else stays in the list.
            if (!IsPlainName(item->Name) || !IsAbsoluteFilePath(path)) continue;
            // A folder the scan listed is no file to delete: it stays listed. Judged by what was
            // listed, never by the name now (a name ending in a dot or a blank would be read as its
            // neighbour without them); a folder that took a listed file's name is the door's to refuse.
            if (item->IsFolder) continue;
            std::wstring reason;
            bool freed = false;
            const pubfun::TListedDelete result = DeleteItemFile(*item, Shred, &reason, &freed);
            if (result == pubfun::TListedDelete::Gone) {
                // Already gone: nothing was deleted, and nothing is left to list.
                delete item;
                Items.erase(Items.begin() + static_cast<std::ptrdiff_t>(i));
                continue;
            }
            if (result == pubfun::TListedDelete::Changed) {
                // Not the file that was listed: left alone, and left listed unticked.
                ++FailedCount;
                Failures.push_back({path, reason});
                item->Checked = false;
                continue;
            }
            if (result == pubfun::TListedDelete::Removed) {
                // Space is freed only when the file's last name goes: a name of a file that other
                // hard links keep frees nothing.
                ++HandledCount;
                if (freed) FreedSize += item->Size;
            } else {
                // In use (or refused by the system): not removed, and it stays listed. Nothing is
                // scheduled for the next start: the system would then delete by name, in a folder
                // its user can write, whatever lies under the name by that time.
                ++FailedCount;
                Failures.push_back({path, reason.empty() ? std::wstring(L"the file is in use") : reason});
                continue;
            }
            delete item;
            Items.erase(Items.begin() + static_cast<std::ptrdiff_t>(i));
            ++DeletedCount;
        } catch (...) {
        }
    }
    State = 0;
    if (Wnd) PostMessageW(Wnd, WM_FASTFIND, ffDeleteDone, 0);   // the last thing the worker does
}

}  // namespace uFastFindHelper
