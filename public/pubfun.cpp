#include "public/pubfun.h"

#include <shlwapi.h>
#include <mutex>
#include <random>
#include <vector>

#include "classlib/OsFacts.h"
#include "classlib/SysUtils.h"
#include "public/ChangeDoor.h"
#include "public/FileSystemSeam.h"
#include "public/PathAtUse.h"
#include "public/PublicFuns.h"
#include "public/WowRegistry.h"

namespace pubfun {

const wchar_t* const SafeJunkMasks =
    L"*.diz;*.tmp;*.temp;*.chk;*.old;*.gid;*.fts;*.ftg;*.$$$;*.err;*.---;*.~*;~*.*;*.??$;*.___;*.~mp;*._mp;"
    L"*.dmp;*.prv;CHKLIST.MS;*.$db;*.?$?;*.??~;*.?~?;*.db$;chklist.*;mscreate.dir";
const wchar_t* const SpaceJunkMasks =
    L"*.nch;*.wbk;*log.txt;*.log;*.sik;*.bak;thumbs.db;*.ilk;*.aps;*.ncb;*.pch;*.^;*._dd;*._detmp;log*.txt;*.log?";

namespace {

thread_local WowRegistry::RedirectionSlot t_redirection;

std::mutex g_observerLock;
std::function<void(const std::wstring&)> g_wipeObserver;

}  // namespace

bool IsWow64() { return WowRegistry::IsWow64(); }
bool DisableWowRedirection() { return WowRegistry::DisableWowRedirection(t_redirection); }
bool RevertWowRedirection() { return WowRegistry::RevertWowRedirection(t_redirection); }
bool FileExistsEx(const std::wstring& path) { return WowRegistry::FileExistsEx(path); }

bool AdjustPrivilege(HANDLE token, const std::wstring& name, bool enable)
{
    return WowRegistry::AdjustTokenPrivilege(token, name, enable, true);
}

bool EnableDebugPrivilege()
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES, &token)) return false;
    bool ok = AdjustPrivilege(token, L"SeDebugPrivilege", true);
    CloseHandle(token);
    return ok;
}

bool ForceDeleteFileNt(const std::wstring& path) { return PublicFuns::NativeDeleteFile(path); }

void SetWipeObserver(std::function<void(const std::wstring&)> observer)
{
    std::lock_guard<std::mutex> lock(g_observerLock);
    g_wipeObserver = std::move(observer);
}

namespace {

FileSystemSeam::TWipeSteps WipeSteps()
{
    FileSystemSeam::TWipeSteps steps;
    steps.Overwrite = [](HANDLE file, long long size) {
        constexpr DWORD kBlock = 4096;
        std::vector<BYTE> buffer(kBlock);
        std::random_device rd;
        std::mt19937 gen(rd());
        std::uniform_int_distribution<int> byte(0, 8);
        for (auto& b : buffer) b = static_cast<BYTE>(byte(gen));
        for (long long left = size; left > 0; left -= kBlock) {
            DWORD n = 0;
            if (!WriteFile(file, buffer.data(), kBlock, &n, nullptr) || n != kBlock) return false;
        }
        return true;
    };
    steps.AfterOverwrite = [](const std::wstring& name) {
        std::function<void(const std::wstring&)> observer;
        {
            std::lock_guard<std::mutex> lock(g_observerLock);
            observer = g_wipeObserver;
        }
        if (observer) observer(name);
    };
    // A taken name only makes that rename fail (the door never replaces a name).
    steps.NextName = [](const std::wstring& folder) { return folder + RandomLetters(8); };
    steps.DataShare = FILE_SHARE_READ | FILE_SHARE_DELETE;   // the observer reads it back
    return steps;
}

}  // namespace

bool WipeAndDeleteFile(const std::wstring& fileName)
{
    FileSystemSeam::TWipeSteps steps = WipeSteps();
    // As written: no link on the way to it. A link or a hard-linked file loses only its own name:
    // what lies behind it is not ours to wipe.
    steps.Approve = [&fileName](HANDLE object) { return PathAtUse::IsAsWritten(object, fileName); };
    const auto result = ChangeDoor::WipeJudged(fileName, steps);
    return result == FileSystemSeam::TWipeResult::Wiped || result == FileSystemSeam::TWipeResult::NameRemoved;
}

bool DeleteFileOnReboot(const std::wstring& path)
{
    if (!PathFileExistsW(path.c_str())) return false;
    const unsigned platform = classlib::OsFacts().ReportedVersion().PlatformId;
    if (platform == VER_PLATFORM_WIN32_NT)
        return ChangeDoor::DeleteAtRestart(path);
    if (platform == VER_PLATFORM_WIN32s) SetLastError(ERROR_NOT_SUPPORTED);
    return false;
}

TListedDelete DeleteListedFile(const std::wstring& path, const FileSystemSeam::TFileIdentity& seen, bool shred,
                               const std::wstring& place, std::wstring* reason, bool* freed)
{
    std::wstring why;
    auto answer = [&](TListedDelete r, bool dataWent = false) {
        if (reason) *reason = why;
        if (freed) *freed = dataWent;
        return r;
    };
    if (shred) {
        // Through the door: the held folder in place, the file opened in it and judged through the
        // handle that overwrites, renames and deletes it. A link or a name of a file that other hard
        // links keep only loses its name: its data stays.
        switch (ChangeDoor::WipeListed(path, seen, place, WipeSteps(), &why)) {
        case FileSystemSeam::TWipeResult::Wiped: return answer(TListedDelete::Removed, true);
        case FileSystemSeam::TWipeResult::NameRemoved: return answer(TListedDelete::Removed);
        case FileSystemSeam::TWipeResult::Gone: return answer(TListedDelete::Gone);
        case FileSystemSeam::TWipeResult::Changed: return answer(TListedDelete::Changed);
        default:
            if (why.empty()) why = L"the file could not be overwritten and deleted";
            return answer(TListedDelete::Failed);
        }
    }
    // Through the door: its folder opened as written and held in place, the file still the one the
    // scan saw, the privileged fallback only after that check.
    const ChangeDoor::TResult r = ChangeDoor::DeleteListed(path, seen, place);
    why = r.Reason;
    switch (r.Outcome) {
    case ChangeDoor::TOutcome::Done: return answer(TListedDelete::Removed, r.Freed());
    case ChangeDoor::TOutcome::Gone: return answer(TListedDelete::Gone);
    case ChangeDoor::TOutcome::Refused: return answer(TListedDelete::Changed);
    case ChangeDoor::TOutcome::Failed: break;
    }
    return answer(TListedDelete::Failed);
}

int64_t GetFileSize64(const std::wstring& fileName) { return PublicFuns::GetFileSize64(fileName); }
bool IsProcessRunning(const std::wstring& exeName) { return PublicFuns::IsProcessRunning(exeName); }
bool KillProcessByName(const std::wstring& exeName) { return PublicFuns::KillProcessByName(exeName); }
bool IsIERunning() { return PublicFuns::IsIERunning(); }
void TrimOwnWorkingSet() { PublicFuns::TrimWorkingSetWith(&EnableDebugPrivilege); }
std::wstring GetWindowsFolder() { return PublicFuns::GetWindowsFolder(); }
std::wstring AddBackslash(const std::wstring& path) { return PublicFuns::AddBackslash(path); }
std::wstring RandomLetters(int count) { return PublicFuns::RandomLetters(count); }
std::wstring ExpandEnvStr(const std::wstring& text) { return PublicFuns::ExpandEnvStr(text); }
bool RegExMatch(const std::wstring& pattern, const std::wstring& text) { return PublicFuns::RegExMatch(pattern, text); }

void ExtractDriveRoots(classlib::TStringList* list, const std::wstring& text)
{
    if (!list || classlib::Trim(text).empty()) return;
    for (const std::wstring& root : PublicFuns::RegExMatches(L"(\\w:\\\\)", text)) list->Add(root);
}

}  // namespace pubfun
