#include "engines/EraseFile.h"

#include <windows.h>

#include <cstring>
#include <random>
#include <vector>

#include "classlib/Thread.h"
#include "engines/IgnoreDirList.h"
#include "public/ChangeDoor.h"
#include "public/FileSystemSeam.h"
#include "public/PathAtUse.h"
#include "public/PublicFuns.h"

namespace EraseFile {

namespace {

constexpr DWORD kBlockSize = 4096;
constexpr DWORD kBlocksPerWrite = 64;   // between two checks of the cancel flag

// One generator for the whole process, seeded once.
void FillRandomBlock(unsigned char* block, size_t size) {
    static std::mutex lock;
    static std::mt19937 gen([] {
        std::random_device rd;
        std::seed_seq seq{rd(), rd(), static_cast<unsigned>(GetTickCount()), static_cast<unsigned>(GetCurrentProcessId())};
        return std::mt19937(seq);
    }());
    std::lock_guard<std::mutex> hold(lock);
    std::uniform_int_distribution<int> value(0, 254);
    for (size_t i = 0; i < size; ++i) block[i] = static_cast<unsigned char>(value(gen));
}

bool IsLinkAttr(DWORD a) { return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_REPARSE_POINT); }

// True when the open object is where the list saw it: at its listed final path, else at the path
// as written. Judged through the handle that changes it, so a parent swapped for a link since the
// listing leads elsewhere and is refused.
bool IsWhereListed(HANDLE object, const std::wstring& path, const std::wstring& finalPath) {
    return PathAtUse::IsAsWritten(object, finalPath.empty() ? path : finalPath);
}

// Removes an empty folder (or a linked folder, as the link) through a handle opened on it, only
// where it was listed; a folder that still holds anything stays.
bool RemoveEmptyFolder(const std::wstring& path, const std::wstring& finalPath) {
    const HANDLE h = FileSystemSeam::OpenObject(path, DELETE | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
    if (h == INVALID_HANDLE_VALUE) return false;
    FileSystemSeam::TObjectFacts facts;
    const bool ok = FileSystemSeam::QueryObject(h, path, facts) && facts.IsDirectory() &&
                    IsWhereListed(h, path, finalPath) && FileSystemSeam::DeleteObject(h);
    CloseHandle(h);
    return ok;
}

void WalkFolder(TFileList& list, TDirFileInfo& folder, const IgnoreDirList::TProtectedFolders& protectedFolders) {
    if (IsLinkAttr(FileSystemSeam::PathAttributes(folder.Path))) return;   // a link is removed, not entered
    FileSystemSeam::TFind find(folder.Path + L"\\*.*");
    if (!find.Found()) return;
    do {
        const WIN32_FIND_DATAW& fd = find.Data;
        const std::wstring name = fd.cFileName;
        if (name == L"." || name == L"..") continue;
        auto item = TFileList::NewItem();
        item->Name = name;
        item->Path = folder.Path + L"\\" + name;
        // The walk enters no links, so what lies in the folder lies below its final path.
        if (!folder.FinalPath.empty()) item->FinalPath = folder.FinalPath + L"\\" + name;
        if (protectedFolders.Covers(item->Path)) continue;
        item->State = esNone;
        item->StatusText = L"NONE";
        item->Checked = false;
        const bool isDir = (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        const bool isLink = (fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        item->IsFolder = isDir;
        TDirFileInfo* raw = item.get();
        folder.ChildCount += 1;
        folder.Children.push_back(std::move(item));
        list.Missing = false;
        if (isDir) {
            if (!isLink) WalkFolder(list, *raw, protectedFolders);
        } else {
            list.FileCount += 1;
        }
        list.Count += 1;
    } while (find.Next());
}

void FilterUnchecked(std::vector<std::unique_ptr<TDirFileInfo>>& items) {
    for (size_t i = items.size(); i-- > 0;) {
        if (!items[i]->Checked) {
            items.erase(items.begin() + static_cast<std::ptrdiff_t>(i));
        } else if (items[i]->IsFolder) {
            FilterUnchecked(items[i]->Children);
            items[i]->ChildCount = static_cast<std::int32_t>(items[i]->Children.size());
        }
    }
}

bool AllErasedIn(const std::vector<std::unique_ptr<TDirFileInfo>>& items) {
    for (const auto& item : items) {
        if (item->State != esErased) return false;
        if (!AllErasedIn(item->Children)) return false;
    }
    return true;
}

// The system's streams: listed through the file's handle, opened relative to it.
class TSystemStreams : public IStreamAccess {
public:
    bool ListStreams(void* file, const std::wstring&, std::vector<TNamedStream>& streams) override {
        streams.clear();
        std::vector<unsigned char> buf(64 * 1024);
        for (;;) {
            if (GetFileInformationByHandleEx(file, FileStreamInfo, buf.data(), static_cast<DWORD>(buf.size()))) break;
            const DWORD err = GetLastError();
            if (err == ERROR_MORE_DATA && buf.size() < (16u << 20)) {
                buf.resize(buf.size() * 4);
                continue;
            }
            if (err == ERROR_HANDLE_EOF) return true;   // no streams at all
            // A volume that keeps no named streams has none to overwrite.
            DWORD flags = 0;
            if (GetVolumeInformationByHandleW(file, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0) &&
                !(flags & FILE_NAMED_STREAMS))
                return true;
            return false;
        }
        size_t at = 0;
        for (;;) {
            if (at + sizeof(FILE_STREAM_INFO) > buf.size()) return false;
            const auto* info = reinterpret_cast<const FILE_STREAM_INFO*>(buf.data() + at);
            const std::wstring name(info->StreamName, info->StreamNameLength / sizeof(wchar_t));
            if (!name.empty() && name != L"::$DATA") streams.push_back({name, info->StreamSize.QuadPart});
            if (!info->NextEntryOffset) break;
            at += info->NextEntryOffset;
        }
        return true;
    }
    void* OpenStream(void* file, const std::wstring&, const TNamedStream& stream) override {
        using TNtCreateFile = LONG(NTAPI*)(PHANDLE, ACCESS_MASK, PVOID, PVOID, PLARGE_INTEGER, ULONG, ULONG, ULONG,
                                           ULONG, PVOID, ULONG);
        static const auto create = reinterpret_cast<TNtCreateFile>(
            reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtCreateFile")));
        if (!create) return INVALID_HANDLE_VALUE;
        struct {
            USHORT Length, MaximumLength;
            PWSTR Buffer;
        } name{static_cast<USHORT>(stream.Name.size() * sizeof(wchar_t)),
               static_cast<USHORT>(stream.Name.size() * sizeof(wchar_t)), const_cast<PWSTR>(stream.Name.c_str())};
        struct {
            ULONG Length;
            HANDLE RootDirectory;
            void* ObjectName;
            ULONG Attributes;
            PVOID SecurityDescriptor, SecurityQualityOfService;
        } attrs{sizeof attrs, file, &name, 0x40 /* OBJ_CASE_INSENSITIVE */, nullptr, nullptr};
        struct {
            union {
                LONG Status;
                PVOID Pointer;
            };
            ULONG_PTR Information;
        } io{};
        HANDLE h = INVALID_HANDLE_VALUE;
        const ULONG kOpen = 1, kNonDirectory = 0x40, kSynchronous = 0x20, kOpenReparse = 0x00200000;
        const LONG status = create(&h, GENERIC_READ | GENERIC_WRITE | SYNCHRONIZE, &attrs, &io, nullptr, 0,
                                   FILE_SHARE_DELETE, kOpen, kNonDirectory | kSynchronous | kOpenReparse, nullptr, 0);
        return status >= 0 ? h : INVALID_HANDLE_VALUE;
    }
};

std::mutex g_streamLock;
std::shared_ptr<IStreamAccess> g_streams;

class TEraseFileThread : public classlib::TThread {
public:
    explicit TEraseFileThread(TEraseFile* eraser) : eraser_(eraser) {}
    ~TEraseFileThread() override { Stop(); }
protected:
    void Execute() override { eraser_->EraseAll(); }
private:
    TEraseFile* eraser_;
};

}  // namespace

std::shared_ptr<IStreamAccess> StreamAccess() {
    std::lock_guard<std::mutex> hold(g_streamLock);
    if (!g_streams) g_streams = std::make_shared<TSystemStreams>();
    return g_streams;
}

void SetStreamAccess(std::shared_ptr<IStreamAccess> access) {
    std::lock_guard<std::mutex> hold(g_streamLock);
    g_streams = std::move(access);
}

// --- TFileList ------------------------------------------------------------------------------------

std::unique_ptr<TDirFileInfo> TFileList::NewItem() { return std::make_unique<TDirFileInfo>(); }

int TFileList::AddItem(std::unique_ptr<TDirFileInfo> item) {
    const DWORD a = GetFileAttributesW(item->Path.c_str());
    const bool isDir = a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
    Missing = a == INVALID_FILE_ATTRIBUTES || isDir != item->IsFolder;
    if (item->FinalPath.empty()) item->FinalPath = PathAtUse::ResolvedPath(item->Path);
    Items.push_back(std::move(item));
    return static_cast<int>(Items.size()) - 1;
}

void TFileList::DeleteItem(const TDirFileInfo* item) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    for (auto it = Items.begin(); it != Items.end(); ++it)
        if (it->get() == item) {
            Items.erase(it);
            return;
        }
}

bool TFileList::ContainsPath(const std::wstring& path) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    for (const auto& item : Items)
        if (item->Path == path) return true;
    return false;
}

void TFileList::RemoveUnchecked() {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    FilterUnchecked(Items);
}

void TFileList::ExpandFolders() {
    RemoveUnchecked();
    std::lock_guard<std::recursive_mutex> hold(lock_);
    const IgnoreDirList::TProtectedFolders protectedFolders;
    Count = FileCount = 0;
    for (auto& item : Items) {
        if (item->IsFolder) {
            item->Children.clear();
            item->ChildCount = 0;
            WalkFolder(*this, *item, protectedFolders);
        } else {
            FileCount += 1;
        }
        Count += 1;
    }
}

bool TFileList::AllErased() const {
    if (Items.empty()) return false;
    return AllErasedIn(Items);
}

void TFileList::Clear() {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    Items.clear();
    Missing = false;
}

// --- TEraseFile -----------------------------------------------------------------------------------

TEraseFile::TEraseFile() = default;

TEraseFile::~TEraseFile() {
    Cancelled = true;
    WaitFor();
    worker_.reset();
}

void TEraseFile::WaitFor() {
    if (worker_) worker_->WaitFor();
}

void TEraseFile::EraseList(TFileList* list) {
    Busy = true;
    if (OnStart) OnStart(this);
    if (!list || list->Items.empty()) {
        Busy = false;
        if (OnEnd) OnEnd(this);
        return;
    }
    List = list;
    if (Threaded) {
        if (worker_) {
            worker_->WaitFor();
            worker_.reset();
        }
        worker_ = std::make_unique<TEraseFileThread>(this);
        worker_->Start();
    } else {
        EraseInCaller();
    }
}

void TEraseFile::ComputeListSizes() {
    std::lock_guard<std::recursive_mutex> hold(List->lock_);
    List->TotalSize = 0;
    std::function<void(std::vector<std::unique_ptr<TDirFileInfo>>&)> walk = [&](auto& items) {
        for (auto& item : items) {
            if (item->IsFolder) {
                if (item->ChildCount > 0) walk(item->Children);
            } else {
                item->Size = PublicFuns::FindFileSize(item->Path);
                if (item->Size > 0) List->TotalSize += item->Size;
            }
        }
    };
    walk(List->Items);
    TotalSize = List->TotalSize;
}

void TEraseFile::EraseFileItem(TDirFileInfo& item, std::int32_t& number, bool topLevel) {
    number += 1;
    if (OnProgress) OnProgress(List->Count, number, topLevel, &item);
    const bool erased = EraseOneFile(item.Path, &item.NameOnly, item.FinalPath);
    if (!erased) {
        item.FailCount += 1;
        FailedCount += 1;
    }
    if (OnItemDone) OnItemDone(&item, erased);
}

void TEraseFile::EraseFolder(TDirFileInfo& folder, std::int32_t& number) {
    for (auto& child : folder.Children) {
        if (Cancelled) {
            if (OnCancel) OnCancel(number);
            break;
        }
        child->State = esWorking;
        child->StatusText.clear();
        if (child->IsFolder) EraseFolder(*child, number);
        else EraseFileItem(*child, number, false);
    }
    bool erased = true;
    if (!FileSystemSeam::PathGone(folder.Path)) erased = RemoveEmptyFolder(folder.Path, folder.FinalPath);
    if (OnItemDone) OnItemDone(&folder, erased);
}

void TEraseFile::EraseAll() {
    ErasedCount = 0;
    // The entries of this run, taken once under the list's lock: an entry added while the run goes
    // on is not part of it, and the list may grow without moving what the worker holds.
    std::vector<TDirFileInfo*> items;
    if (List) {
        std::lock_guard<std::recursive_mutex> hold(List->lock_);
        for (auto& item : List->Items) items.push_back(item.get());
    }
    if (!items.empty()) {
        FailedCount = 0;
        ComputeListSizes();
        std::int32_t number = 0;
        for (size_t i = 0; i < items.size(); ++i) {
            TDirFileInfo& item = *items[i];
            if (Cancelled) {
                if (OnCancel) OnCancel(static_cast<std::int32_t>(i));
                break;
            }
            item.State = esWorking;
            item.StatusText.clear();
            if (item.IsFolder) EraseFolder(item, number);
            else EraseFileItem(item, number, true);
        }
    }
    Busy = false;
    if (OnEnd) OnEnd(this);
}

void TEraseFile::EraseInCaller() {
    const auto count = static_cast<std::int32_t>(List->Items.size());
    for (std::int32_t i = 0; i < count; ++i) {
        TDirFileInfo& item = *List->Items[static_cast<size_t>(i)];
        if (Cancelled) {
            if (OnCancel) OnCancel(i);
            break;
        }
        if (!item.IsFolder) {
            const bool erased = EraseOneFile(item.Path, &item.NameOnly, item.FinalPath);
            if (OnProgress) OnProgress(count, i + 1, erased, &item);
        }
        classlib::ProcessMessages();
    }
    Busy = false;
    if (OnEnd) OnEnd(this);
}

bool TEraseFile::OverwriteOpened(HANDLE h, std::int64_t size) {
    bool ok = true;
    // The random block repeated, so that one write call covers many blocks; the bytes on disk are
    // the same as block after block, and the file still ends at the next multiple of the block size.
    std::vector<unsigned char> run(static_cast<size_t>(kBlockSize) * kBlocksPerWrite);
    for (int pass = 0; ok && pass < Passes && !Cancelled; ++pass) {
        FillRandomBlock(run.data(), kBlockSize);
        for (DWORD i = 1; i < kBlocksPerWrite; ++i) memcpy(run.data() + i * kBlockSize, run.data(), kBlockSize);
        if (Cancelled) break;
        LARGE_INTEGER zero{};
        SetFilePointerEx(h, zero, nullptr, FILE_BEGIN);
        for (std::int64_t left = size; left > 0 && !Cancelled;) {
            const std::int64_t blocks = (left + kBlockSize - 1) / kBlockSize;
            const DWORD now = static_cast<DWORD>(blocks < kBlocksPerWrite ? blocks : kBlocksPerWrite) * kBlockSize;
            DWORD written = 0;
            if (!WriteFile(h, run.data(), now, &written, nullptr) || written != now) {
                ok = false;
                break;
            }
            left -= now;
        }
        FlushFileBuffers(h);
    }
    return ok;
}

bool TEraseFile::OverwriteNamedStreams(HANDLE h, const std::wstring& path) {
    const std::shared_ptr<IStreamAccess> access = StreamAccess();
    std::vector<TNamedStream> streams;
    if (!access->ListStreams(h, path, streams)) return false;
    for (const TNamedStream& stream : streams) {
        if (Cancelled) return false;
        HANDLE s = access->OpenStream(h, path, stream);
        if (s == INVALID_HANDLE_VALUE || !s) return false;
        LARGE_INTEGER size{};
        bool ok = GetFileSizeEx(s, &size) != 0;
        if (ok) ok = OverwriteOpened(s, size.QuadPart);
        // The stream's data is gone before its name goes with the file.
        LARGE_INTEGER zero{};
        if (ok) ok = SetFilePointerEx(s, zero, nullptr, FILE_BEGIN) && SetEndOfFile(s);
        FlushFileBuffers(s);
        CloseHandle(s);
        if (!ok) return false;
    }
    return true;
}

bool TEraseFile::OverwriteFile(const std::wstring& path) {
    // Opened as the object itself; a link or a file whose data other names share is not written.
    HANDLE h = FileSystemSeam::OpenObject(path, GENERIC_READ | GENERIC_WRITE, 0);
    if (h == INVALID_HANDLE_VALUE) return false;
    FileSystemSeam::TObjectFacts facts;
    LARGE_INTEGER size{};
    bool ok = FileSystemSeam::QueryObject(h, path, facts) && !facts.NameOnly() && !facts.IsDirectory() &&
              GetFileSizeEx(h, &size) != 0;
    if (ok) ok = OverwriteOpened(h, size.QuadPart);
    CloseHandle(h);
    return ok;
}

bool TEraseFile::EraseOneFile(const std::wstring& path, bool* nameOnly, const std::wstring& finalPath) {
    if (nameOnly) *nameOnly = false;
    if (Cancelled) return false;
    FileSystemSeam::TWipeSteps steps;
    steps.Approve = [&](HANDLE object) { return IsWhereListed(object, path, finalPath); };
    // The file's data and every named stream it carries: a stream that cannot be overwritten leaves
    // the file in place, not counted as shredded.
    steps.Overwrite = [this, &path](HANDLE h, std::int64_t size) {
        return OverwriteOpened(h, size) && OverwriteNamedStreams(h, path);
    };
    steps.Cancelled = [this] { return Cancelled.load(); };
    steps.NextName = [](const std::wstring& folder) {
        // A taken name only makes that rename fail (names are never replaced), so the draws are
        // bounded for a folder whose names cannot be read.
        std::wstring next;
        for (int draw = 0; draw < 64; ++draw) {
            next = folder + PublicFuns::RandomLetters(8);
            if (FileSystemSeam::PathGone(next)) break;
        }
        return next;
    };
    // Through the door: the file's folder held while it is overwritten, renamed and removed in it.
    switch (ChangeDoor::WipeJudged(path, steps)) {
    case FileSystemSeam::TWipeResult::Wiped:
        ErasedCount += 1;
        return true;
    case FileSystemSeam::TWipeResult::NameRemoved:
        // A link, or a name of data that other hard links keep: only the name went, nothing was
        // destroyed, so it is not counted as erased.
        if (nameOnly) *nameOnly = true;
        return true;
    case FileSystemSeam::TWipeResult::Gone:
        return true;   // gone already; not counted
    default:
        return false;
    }
}

}  // namespace EraseFile
