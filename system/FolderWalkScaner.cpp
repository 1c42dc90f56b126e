#include "system/FolderWalkScaner.h"

#include <cwctype>
#include <vector>

namespace FolderWalkScaner {

TFolderWalkScaner::TFolderWalkScaner(TDiskObject* disk, std::unique_ptr<DiskScaner::IVolumeReader> volume)
    : TDiskScaner(disk, std::move(volume))
{
    if (disk) Root = std::wstring(1, static_cast<wchar_t>(std::towupper(disk->Drive))) + L":\\";
}

TFolderWalkScaner::~TFolderWalkScaner() { Clear(); }

void TFolderWalkScaner::FreeItem(TFileInfo* item) { delete item; }

void TFolderWalkScaner::Clear()
{
    for (TFileInfo* item : Items) delete item;
    Items.clear();
    Texts.Clear();
}

void TFolderWalkScaner::Scan()
{
    TDiskScaner::Scan();
    Progress = 0;
    if (Root.empty()) return;
    // Depth first over an explicit stack of folders (each with a trailing backslash). Progress counts
    // the root's own folders done.
    struct TFolder {
        std::wstring Path;
        bool TopLevel;
    };
    std::vector<TFolder> pending{{Root, false}};
    size_t topLevel = 0, topLevelDone = 0;
    while (!pending.empty() && !Stopped) {
        TFolder folder = std::move(pending.back());
        pending.pop_back();
        if (folder.TopLevel) {
            ++topLevelDone;
            Progress = topLevel ? static_cast<int>(topLevelDone * 99 / topLevel) : 0;
        }
        WIN32_FIND_DATAW fd{};
        HANDLE h = FindFirstFileExW((folder.Path + L"*").c_str(), FindExInfoBasic, &fd, FindExSearchNameMatch, nullptr, 0);
        if (h == INVALID_HANDLE_VALUE) {
            if (GetLastError() != ERROR_FILE_NOT_FOUND) Fail(L"cannot list " + folder.Path);
            continue;
        }
        // The folder's path (with its backslash) pooled once for every file in it.
        std::wstring_view folderPath;
        do {
            const std::wstring_view name = fd.cFileName;
            if (name == L"." || name == L"..") continue;
            auto* e = new TFileInfo;
            e->Name = Texts.Add(name);
            e->InUse = true;
            e->CreationTime = fd.ftCreationTime;
            e->AccessTime = fd.ftLastAccessTime;
            e->ChangeTime = fd.ftLastWriteTime;
            const bool dir = (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
            const bool link = (fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
            e->IsDirectory = dir;
            if (dir) {
                const std::wstring_view own = Texts.Join({folder.Path, name, L"\\"});
                e->Path = own.substr(0, own.size() - 1);
                if (!link) {
                    pending.push_back({std::wstring(own), folder.Path == Root});
                    if (folder.Path == Root) ++topLevel;
                }
            } else {
                if (folderPath.empty()) folderPath = Texts.Add(folder.Path);
                e->Path = folderPath;
                e->Size = static_cast<int64_t>((static_cast<uint64_t>(fd.nFileSizeHigh) << 32) | fd.nFileSizeLow);
            }
            AddItem(e);
        } while (!Stopped && FindNextFileW(h, &fd));
        FindClose(h);
    }
    if (!Stopped) Progress = 100;
}

std::unique_ptr<TFolderWalkScaner> CreateFolderWalk(TDiskObject* disk)
{
    return DiskScaner::TDiskScaner::Create<TFolderWalkScaner>(disk, DiskScaner::OpenVolumeReader(L""));
}

}  // namespace FolderWalkScaner
