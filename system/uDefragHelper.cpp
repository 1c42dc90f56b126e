#include "system/uDefragHelper.h"

#include <algorithm>

#include "classlib/OsFacts.h"
#include "classlib/SysUtils.h"
#include "public/Messages.h"
#include "public/uPubFuns.h"
#include "public/ChangeDoor.h"
#include "public/PathAtUse.h"
#include "public/WorkFolder.h"

namespace uDefragHelper {

namespace {

// Switches file-system redirection off for a pass where the 32-bit view rule needs it.
class TRedirectionOff {
public:
    explicit TRedirectionOff(bool needed) : active_(needed && uPubFuns::DisableWowRedirection()) {}
    ~TRedirectionOff() {
        if (active_) uPubFuns::RevertWowRedirection();
    }
private:
    bool active_;
};

REGSAM ViewFlag() { return classlib::OsFacts().Is64BitWindows() ? KEY_WOW64_64KEY : 0; }

bool FileThere(const std::wstring& path) {
    return !path.empty() && GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The volume and index of the file at path, opened on itself and directly in the held work folder
// (a link, or a file anywhere else, is refused); false when it cannot be opened so.
bool CopyIdentity(const std::wstring& path, std::uint32_t& volume, std::uint64_t& index) {
    WorkFolder::TWorkFolder work;
    if (!work.Valid() || path.empty()) return false;
    PathAtUse::THeld held;
    if (PathAtUse::OpenInside(path, work.Path(), FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, held) != PathAtUse::TRefusal::None ||
        !PathAtUse::IsSamePlace(classlib::ExtractFileDir(held.FinalPath()), work.Path()))
        return false;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(held.Handle(), &info)) return false;
    volume = info.dwVolumeSerialNumber;
    index = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return true;
}

// The copy at the hive's CompactFile is still the file the save made.
bool IsTheCopyMade(const THiveInfo& hive) {
    std::uint32_t volume = 0;
    std::uint64_t index = 0;
    return hive.CompactIndex != 0 && CopyIdentity(hive.CompactFile, volume, index) && volume == hive.CompactVolume &&
           index == hive.CompactIndex;
}

void ForgetCopy(THiveInfo& hive, std::int32_t size) {
    hive.CompactFile.clear();
    hive.CompactSize = size;
    hive.CompactVolume = 0;
    hive.CompactIndex = 0;
}

}  // namespace

// ---- System calls ---------------------------------------------------------------------------

void IHiveSystem::GetHiveList(classlib::TStringList& list) { uPubFuns::GetHiveList(&list); }

bool IHiveSystem::OpenKey(HKEY root, const std::wstring& subKey, HKEY& key) {
    return RegOpenKeyExW(root, subKey.c_str(), 0, READ_CONTROL | ViewFlag(), &key) == ERROR_SUCCESS;
}

bool IHiveSystem::KeyExists(HKEY root, const std::wstring& subKey) {
    HKEY h = nullptr;
    if (RegOpenKeyExW(root, subKey.c_str(), 0, KEY_READ | ViewFlag(), &h) != ERROR_SUCCESS) return false;
    RegCloseKey(h);
    return true;
}

bool IHiveSystem::SaveHive(HKEY key, const std::wstring& fileName) { return uPubFuns::SaveHiveFile(key, fileName); }

LONG IHiveSystem::ReplaceHive(HKEY key, const std::wstring& newFile, const std::wstring& oldFile) {
    return uPubFuns::ReplaceHiveFile(key, newFile, oldFile);
}

namespace {

bool ListSubKeys(HKEY key, std::vector<std::wstring>& names) {
    names.clear();
    for (DWORD i = 0;; ++i) {
        wchar_t name[256];
        DWORD size = 256;
        const LONG rc = RegEnumKeyExW(key, i, name, &size, nullptr, nullptr, nullptr, nullptr);
        if (rc == ERROR_NO_MORE_ITEMS) return true;
        if (rc != ERROR_SUCCESS) return false;
        names.emplace_back(name, size);
    }
}

}  // namespace

bool IHiveSystem::TopKeysOfCopy(const std::wstring& fileName, std::vector<std::wstring>& names) {
    HKEY key = nullptr;
    if (RegLoadAppKeyW(fileName.c_str(), &key, KEY_READ, REG_PROCESS_APPKEY, 0) != ERROR_SUCCESS || !key) return false;
    const bool ok = ListSubKeys(key, names);
    RegCloseKey(key);
    return ok;
}

bool IHiveSystem::TopKeysOfKey(HKEY root, const std::wstring& subKey, std::vector<std::wstring>& names) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, subKey.c_str(), 0, KEY_READ | ViewFlag(), &key) != ERROR_SUCCESS) return false;
    const bool ok = ListSubKeys(key, names);
    RegCloseKey(key);
    return ok;
}

bool CopyMatchesHive(IHiveSystem& system, const std::wstring& copy, HKEY root, const std::wstring& subKey,
                     std::wstring* reason) {
    auto say = [reason](const wchar_t* text) {
        if (reason) *reason = text;
        return false;
    };
    std::vector<std::wstring> saved, live;
    if (!system.TopKeysOfKey(root, subKey, live)) return say(L"the hive's keys cannot be listed");
    if (!system.TopKeysOfCopy(copy, saved)) return say(L"the copy does not load as a hive");
    for (auto* list : {&saved, &live}) {
        for (auto& n : *list) n = classlib::UpperCase(n);
        std::sort(list->begin(), list->end());
    }
    if (saved != live) return say(L"the copy does not hold the hive's keys");
    return true;
}

void ApplySoftwareGuard(THiveInfo& hive) {
    if (classlib::UpperCase(hive.Name).find(L"MACHINE\\SOFTWARE") == std::wstring::npos) return;
    const bool noSize = hive.Size <= 0;
    const bool tooSmall = !hive.CompactFile.empty() && hive.Size > 0 &&
                          static_cast<double>(hive.Size - static_cast<double>(hive.CompactSize)) / hive.Size > 0.3;
    if (!noSize && !tooSmall) return;
    if (!hive.CompactFile.empty()) ChangeDoor::DeleteAsWritten(hive.CompactFile);
    ForgetCopy(hive, 0);
}

// ---- Helper ---------------------------------------------------------------------------------

void TProcessHiveThread::Execute() {
    helper_->RunAnalysis();
    helper_->Finish();
}

THivesHelper::THivesHelper(bool threaded, THiveInfos* hives, std::shared_ptr<IHiveSystem> system)
    : Threaded(threaded), Hives(hives), system_(system ? std::move(system) : std::make_shared<IHiveSystem>()) {
    if (!Hives) {
        Error(L"Can not init the obejct.");
        return;
    }
    uPubFuns::DisableWowRedirection();
    LoadHives();
    uPubFuns::RevertWowRedirection();
}

THivesHelper::~THivesHelper() {
    // The worker writes the caller's array: it has ended before the array is touched.
    Stopped = true;
    if (Thread) Thread->WaitFor();
    Thread.reset();
    if (!Hives) return;
    // A copy not handed over is of no use once the page is gone: it leaves the work folder.
    for (const THiveInfo& hive : *Hives)
        if (!hive.Replaced && !hive.CompactFile.empty()) ChangeDoor::DeleteAsWritten(hive.CompactFile);
    Hives->clear();
}

void THivesHelper::Notify(WPARAM code, LPARAM value) {
    if (Wnd) SendMessageW(Wnd, msg::WM_HIVE_NOTIFY, code, value);
}

void THivesHelper::Error(const std::wstring& text) {
    LastError = text;
    Notify(msg::HIVE_ERROR, 0);
}

void THivesHelper::LoadHives() {
    classlib::TStringList list;
    system_->GetHiveList(list);
    Hives->clear();
    for (int i = 0; i < list.Count(); ++i) {
        std::wstring name, file;
        if (!uPubFuns::SplitHiveLine(list[i], name, file)) continue;
        file = uPubFuns::DevicePathToDrivePath(file);
        if (!classlib::FileExists(file)) continue;
        THiveInfo hive;
        hive.Name = name;
        hive.FileName = file;
        hive.Size = static_cast<std::int32_t>(uPubFuns::GetFileSizeLow(file));
        hive.CompactSize = -1;
        Hives->push_back(std::move(hive));
    }
}

void THivesHelper::Analyze() {
    if (!Hives) return;
    Mode = 0;
    Busy = true;
    Stopped = false;
    if (!Threaded) {
        RunAnalysis();
        Finish();
        return;
    }
    if (Thread) {
        // A running analysis stops first; the new one analyses every hive again.
        Stopped = true;
        Thread->WaitFor();
        Thread.reset();
        Stopped = false;
        Busy = true;
    }
    Thread = std::make_unique<TProcessHiveThread>(this);
    Thread->Start();
}

void THivesHelper::RunAnalysis() {
    TRedirectionOff redirection(uPubFuns::NeedWow32KeyAccess());
    Notify(msg::HIVE_PASS_STARTED, Mode);
    for (size_t i = 0; i < Hives->size() && !Stopped; ++i) {
        Current = static_cast<int>(i);
        THiveInfo& hive = (*Hives)[i];
        SaveCopy(hive);
        ApplySoftwareGuard(hive);
        Notify(msg::HIVE_DONE, static_cast<LPARAM>(i));
    }
}

void THivesHelper::SaveCopy(THiveInfo& hive) {
    // Whatever an earlier pass left is forgotten first: a hive has a copy only when this save made it.
    if (!hive.CompactFile.empty()) ChangeDoor::DeleteAsWritten(hive.CompactFile);
    ForgetCopy(hive, -1);
    HKEY root = nullptr;
    std::wstring subKey;
    if (!uPubFuns::SplitHivePath(hive.Name, root, subKey)) return;
    HKEY key = nullptr;
    if (!system_->OpenKey(root, subKey, key)) return;
    ChangeDoor::DeleteAsWritten(classlib::ChangeFileExt(hive.FileName, L".bak"));
    // The copy is made under a free name in the work folder, held while the save writes it; the save
    // makes the file new and fails on a name that is there.
    WorkFolder::TWorkFolder work;
    const std::wstring copy = work.FreeName(L"hive-", L".rhk");
    if (copy.empty()) {
        RegCloseKey(key);
        Error(work.Valid() ? L"The copy of the hive could not be saved." : WorkFolder::RefusedText());
        return;
    }
    SetLastError(ERROR_SUCCESS);
    const bool saved = system_->SaveHive(key, copy);
    const DWORD error = GetLastError();
    RegCloseKey(key);
    std::uint32_t volume = 0;
    std::uint64_t index = 0;
    if (!saved) {
        ChangeDoor::DeleteAsWritten(copy);
        Error(error ? classlib::SysErrorMessage(error) : L"The copy of the hive could not be saved.");
    } else if (Stopped) {
        ChangeDoor::DeleteAsWritten(copy);   // a stopped pass leaves no half-reported copy behind
    } else if (!CopyIdentity(copy, volume, index)) {
        ChangeDoor::DeleteAsWritten(copy);
        Error(L"The copy of the hive could not be saved.");
    } else {
        hive.CompactFile = copy;
        hive.CompactSize = static_cast<std::int32_t>(uPubFuns::GetFileSizeLow(copy));
        hive.CompactVolume = volume;
        hive.CompactIndex = index;
    }
}

void THivesHelper::ReplaceHives() {
    if (!Hives) return;
    if (Thread) Thread->WaitFor();   // an analysis still writing the array ends first
    Busy = true;
    Mode = 1;
    Stopped = false;
    {
        TRedirectionOff redirection(uPubFuns::NeedWow32KeyAccess());
        Notify(msg::HIVE_PASS_STARTED, 1);
        for (THiveInfo& hive : *Hives) {
            hive.Replaced = false;
            hive.Result = L"not handled";
        }
        for (size_t i = 0; i < Hives->size() && !Stopped; ++i) {
            THiveInfo& hive = (*Hives)[i];
            HKEY root = nullptr;
            std::wstring subKey;
            // A hive without a compacted copy stays as it is; the others still go on.
            if (!FileThere(hive.CompactFile) || !uPubFuns::SplitHivePath(hive.Name, root, subKey)) {
                hive.Result = L"no compacted copy";
                continue;
            }
            if (!KeyExists(root, subKey)) {
                hive.Result = L"key not found";
                continue;
            }
            // The copy of the analysis would roll back every registry change made since: the hive is
            // saved again now, and a hive whose fresh copy fails (or is discarded) is left alone.
            SaveCopy(hive);
            ApplySoftwareGuard(hive);
            if (!FileThere(hive.CompactFile)) {
                hive.Result = L"fresh copy could not be saved";
                continue;
            }
            // Every copy is checked before Windows is told to boot from it.
            std::wstring why;
            if (!CopyMatchesHive(*system_, hive.CompactFile, root, subKey, &why)) {
                ChangeDoor::DeleteAsWritten(hive.CompactFile);
                ForgetCopy(hive, 0);
                hive.Result = why;
                continue;
            }
            HKEY key = nullptr;
            if (!system_->OpenKey(root, subKey, key)) {
                hive.Result = L"key cannot be opened";
                Error(L"Can not restore file: " + hive.CompactFile);
                continue;
            }
            const std::wstring old = classlib::ChangeFileExt(hive.FileName, L".bak");
            if (FileThere(old)) ChangeDoor::DeleteAsWritten(old);
            // What is handed over is the file the save made, checked last: nothing else under its name.
            if (!IsTheCopyMade(hive)) {
                RegCloseKey(key);
                ForgetCopy(hive, 0);
                hive.Result = L"the copy is not the file that was saved";
                continue;
            }
            const LONG rc = system_->ReplaceHive(key, hive.CompactFile, old);
            RegCloseKey(key);
            if (rc != ERROR_SUCCESS) {
                hive.Result = classlib::SysErrorMessage(static_cast<unsigned long>(rc));
                Error(hive.Result);
                break;
            }
            hive.Replaced = true;
            hive.Result.clear();
            Notify(msg::HIVE_DONE, static_cast<LPARAM>(i));
        }
    }
    Finish();
}

void THivesHelper::StopAndWait() {
    Stopped = true;
    if (Thread) Thread->WaitFor();
}

void THivesHelper::Finish() {
    Busy = false;
    Notify(msg::HIVE_PASS_FINISHED, Mode);
}

bool THivesHelper::KeyExists(HKEY root, const std::wstring& key) { return system_->KeyExists(root, key); }

std::wstring THivesHelper::ReplaceReport() const {
    std::wstring report;
    if (!Hives) return report;
    for (const THiveInfo& hive : *Hives) {
        report += hive.Replaced ? L"Replaced: " + hive.Name : L"Not replaced: " + hive.Name + L" (" + hive.Result + L")";
        report += L"\r\n";
    }
    return report;
}

}  // namespace uDefragHelper
