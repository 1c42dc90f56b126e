#include "engines/RegFinder.h"

#include <sddl.h>

#include "classlib/OsFacts.h"
#include "classlib/SysUtils.h"
#include "engines/RegPathCheck.h"
#include "engines/Utilits.h"
#include "public/ChangeDoor.h"
#include "public/FileSystemSeam.h"
#include "public/PathAtUse.h"
#include "public/PublicFuns.h"
#include "public/ScheduleTask.h"
#include "public/WowRegistry.h"

using classlib::LowerCase;
using classlib::TStringList;

namespace {

bool Is64() { return classlib::OsFacts().Is64BitWindows() || classlib::OsFacts().IsWow64(); }

// Names through the 64-bit view, then (64-bit Windows, none found) through the plain view.
void Names(HKEY root, const std::wstring& key, TStringList& out, bool values) {
    out.Clear();
    auto get = [&](bool view) {
        return values ? Utilits::WowRegGetValueNames(root, key, out, view, false)
                      : Utilits::WowRegGetKeyNames(root, key, out, view, false);
    };
    get(true);
    if (out.Count() == 0 && Is64()) get(false);
}

std::wstring StripSlash(std::wstring s) {
    while (!s.empty() && s.back() == L'\\') s.pop_back();
    return s;
}

// True when a listed trace is no longer there: its key, or its value in the key, is not found (in
// the view the clean deletes in). A key or value that cannot be read is not taken as gone.
bool TraceGone(const TTrashItem& e) {
    HKEY h = nullptr;
    const LONG opened = WowRegistry::OpenKey(e.Root, e.Key, WowRegistry::RegViewAccess(e.Key, KEY_READ, true), h);
    if (opened == ERROR_FILE_NOT_FOUND) return true;
    if (opened != ERROR_SUCCESS) return false;
    const bool gone =
        !e.WholeKey && RegQueryValueExW(h, e.Value.c_str(), nullptr, nullptr, nullptr, nullptr) == ERROR_FILE_NOT_FOUND;
    RegCloseKey(h);
    return gone;
}

}  // namespace

// --- Registry ----------------------------------------------------------------------------------

bool TRegFinder::Selected(const std::wstring& name, const TrashRules::TRegTarget& target, int& times) const {
    times = 0;
    if (target.Names.Count() > 0) {
        for (const auto& n : target.Names)
            if (classlib::SameText(n, name)) ++times;
        return times > 0;
    }
    if (!target.RegExpr.empty() && !Utilits::RegExMatch(target.RegExpr, name)) return false;
    times = 1;
    return true;
}

void TRegFinder::AddRegEntry(HKEY root, const std::wstring& key, const std::wstring& value, int isKey, bool wholeKey) {
    if (!Recording) return;
    if (!wholeKey) {
        if (!Utilits::WowRegValueExists(root, key, value)) return;
    } else if (!Utilits::WowRegKeyOpens(root, key)) {
        return;
    }
    std::wstring path = Utilits::RootKeyToName(root) + L"\\" + key;
    if (!wholeKey) path += L"\\" + value;
    const std::wstring low = LowerCase(path);
    for (const auto& ex : Exclusions) {
        std::wstring pat = LowerCase(ex);
        if (pat.empty()) continue;
        if (pat.front() != L'*') pat.insert(pat.begin(), L'*');
        if (pat.back() != L'*') pat.push_back(L'*');
        if (Utilits::WildcardMatch(low, pat)) return;
    }
    if (!Utilits::WowRegKeyOpens(root, key)) return;
    auto e = std::make_unique<TTrashItem>();
    e->Kind = 2;
    e->Root = root;
    e->Key = key;
    e->Value = value;
    e->IsKey = isKey;
    e->WholeKey = wholeKey;
    std::wstring data = Utilits::WowRegReadText(root, key, value, true);
    e->Text = Utilits::RootKeyToName(root) + L"\\" + key + L"\\" + (value.empty() ? data : value + L"\\" + data);
    AddEntry(std::move(e));
}

void TRegFinder::WalkRegKey(HKEY root, const std::wstring& key, const TrashRules::TRegTarget& target) {
    if (Stop) return;
    TStringList values, subkeys;
    Names(root, key, values, true);
    Names(root, key, subkeys, false);
    const int isKey = target.IsKeyTarget ? 1 : 0;
    if (isKey && target.RemoveSelf && classlib::SameText(key, StripSlash(target.Key)) &&
        Utilits::WowRegKeyExists(root, key, true))
        AddRegEntry(root, key, L"", 1, true);
    int times = 0;
    if (isKey) {
        for (const auto& name : subkeys) {
            if (Stop) return;
            if (!Selected(name, target, times)) continue;
            const std::wstring sub = key + L"\\" + name;
            for (int t = 0; t < times; ++t) {
                if (!target.ShowValues) {
                    AddRegEntry(root, sub, L"", 1, true);
                    continue;
                }
                TStringList subValues;
                Names(root, sub, subValues, true);
                if (subValues.Count() == 0) AddRegEntry(root, sub, L"", 1, true);
                // Each value on its own, the default value (an empty name) too: never its key.
                for (const auto& v : subValues) AddRegEntry(root, sub, v, 1, false);
            }
        }
    } else {
        for (const auto& name : values) {
            if (Stop) return;
            if (!Selected(name, target, times)) continue;
            for (int t = 0; t < times; ++t) AddRegEntry(root, key, name, 0, false);
        }
    }
    if (target.FindInSubKey)
        for (const auto& name : subkeys) WalkRegKey(root, key + L"\\" + name, target);
}

void TRegFinder::FindEntries() {
    Utilits::RedirectionOff redirection;
    Fire(OnScanBegin);
    for (const auto& t : Targets) {
        if (Stop) break;
        WalkRegKey(t.Root, StripSlash(t.Key), t);
    }
    Fire(OnScanEnd);
}

void TRegFinder::CleanEntries() {
    Utilits::RedirectionOff redirection;
    Fire(OnCleanBegin);
    ResetCleanResults();
    for (size_t i = Entries.size(); i-- > 0 && !Stop;) {
        TTrashItem* e = Entries[i].get();
        if (!e->Checked) continue;
        bool ok;
        // A value entry removes its value alone (the default value when its name is empty).
        if (!e->WholeKey)
            ok = Utilits::WowRegDeleteValue(e->Root, e->Key, e->Value);
        else
            ok = Utilits::WowRegDeleteKey(e->Root, e->Key);
        // A trace that is gone already was not cleaned by this clean, nor did its clean fail: it
        // counts nowhere.
        if (ok)
            ++CleanedEntries;
        else if (!TraceGone(*e))
            ++Failed;
        Entries.erase(Entries.begin() + static_cast<std::ptrdiff_t>(i));
    }
    Fire(OnCleanEnd);
}

// --- Start menu --------------------------------------------------------------------------------

namespace {

bool IsShortcutName(const std::wstring& name) {
    const std::wstring low = LowerCase(name);
    return low.size() >= 4 && low.substr(low.size() - 4) == L".lnk";
}

// Deletes the shortcuts of a listed dead menu folder that are still dead now, at every depth, through
// the door: each folder opened as written (no link on the way) and lying below the start-menu root,
// each shortcut directly in it. Links are not entered, and whatever else the folder holds stays.
void DeleteDeadShortcuts(const std::wstring& folder, const std::wstring& root, int depth) {
    if (depth > 32) return;
    PathAtUse::THeld held;
    if (!ChangeDoor::OpenFolder(folder, root, held).Done()) return;
    FileSystemSeam::TFind find(held.FinalPath() + L"\\*.*");
    if (!find.Found()) return;
    do {
        const WIN32_FIND_DATAW& fd = find.Data;
        if (FileSystemSeam::IsDots(fd.cFileName) || FileSystemSeam::IsLinkEntry(fd)) continue;
        const std::wstring path = held.FinalPath() + L"\\" + fd.cFileName;
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            DeleteDeadShortcuts(path, root, depth + 1);
        } else if (IsShortcutName(fd.cFileName) && !TMenuFinder::IsLinkAlive(path)) {
            FileSystemSeam::TFileIdentity now;
            if (ChangeDoor::ReadIdentity(path, now)) ChangeDoor::DeleteListed(path, now, held.FinalPath());
        }
    } while (find.Next());
}

}  // namespace

TMenuFinder::TMenuFinder() : TCategoryBase(6) {
    for (const wchar_t* macro : {L"%startmenu%", L"%common_startmenu%"}) {
        std::wstring r = Utilits::ExpandMacros(macro);
        if (!r.empty() && r != macro) Roots.Add(StripSlash(r));
    }
    for (const wchar_t* n : {L"Startup\\", L"Accessories\\", L"Administrative Tools\\", L"System Tools\\",
                             L"Maintenance\\", L"Tablet PC\\", L"Games\\", L"Desktop.lnk"})
        SystemNames.Add(n);
}

bool TMenuFinder::AcceptMenuName(const std::wstring& name) const {
    if (name.empty()) return false;
    std::wstring low = LowerCase(name);
    if (low.find(L"recycle") != std::wstring::npos) return false;
    low += L"\\";
    for (const auto& m : Exclusions)
        if (Utilits::WildcardMatch(low, LowerCase(m))) return false;
    for (const auto& m : SystemNames)
        if (Utilits::WildcardMatch(low, LowerCase(m))) return false;
    return true;
}

bool TMenuFinder::IsLinkAlive(const std::wstring& shortcut) {
    std::wstring target = RegPathCheck::ExtractCommandFile(Utilits::GetShortcutTarget(shortcut));
    if (target.empty() || Utilits::IsUncheckablePath(target)) return true;
    // Dead only when the target is known to be missing; a target that cannot be read is alive.
    return Utilits::FileExistsEx(target) || !FileSystemSeam::PathGone(target);
}

bool TMenuFinder::IsDeadMenuFolder(const std::wstring& folder, int depth) {
    if (depth > 32) return false;
    FileSystemSeam::TFind find(folder + L"\\*.*");
    // A folder that cannot be listed may hold anything: it is not dead.
    if (!find.Found()) return false;
    bool usable = false;
    do {
        const WIN32_FIND_DATAW& fd = find.Data;
        std::wstring name = fd.cFileName;
        if (name == L"." || name == L"..") continue;
        const std::wstring path = folder + L"\\" + name;
        if (FileSystemSeam::IsLinkEntry(fd)) {
            usable = true;   // a link (to a folder or a file) is something the user made
        } else if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            usable = !IsDeadMenuFolder(path, depth + 1);
        } else {
            usable = !IsShortcutName(name) || IsLinkAlive(path);
        }
    } while (!usable && find.Next());
    return !usable;
}

void TMenuFinder::AddMenuEntry(int kind, const std::wstring& folder, const std::wstring& name) {
    auto info = std::make_unique<TStartMenuInfo>();
    info->Kind = kind;
    info->Name = name;
    info->Folder = folder + L"\\";
    info->Root = currentRoot_;
    if (kind == 1) ChangeDoor::ReadIdentity(info->Folder + name, info->Seen);
    auto e = std::make_unique<TTrashItem>();
    e->Kind = 6;
    e->Text = info->Folder + name;
    e->FullPath = e->Text;
    e->Folder = info->Folder;
    e->FileName = name;
    e->Size = kind == 0 ? Utilits::GetFolderSize(e->Text) : PublicFuns::GetFileSize64(e->Text);
    if (e->Size < 0) e->Size = 0;
    e->Extra = std::move(info);
    AddEntry(std::move(e));
}

void TMenuFinder::WalkMenuFolder(const std::wstring& folder, bool nested, int depth) {
    if (Stop || depth > 32) return;
    DWORD attr = FileSystemSeam::PathAttributes(folder);
    if (attr == INVALID_FILE_ATTRIBUTES || !(attr & FILE_ATTRIBUTE_DIRECTORY)) return;
    CurrentFolder = folder;
    FileSystemSeam::TFind find(folder + L"\\*.*");
    if (!find.Found()) return;
    do {
        if (Stop) break;
        const WIN32_FIND_DATAW& fd = find.Data;
        std::wstring name = fd.cFileName;
        if (name == L"." || name == L"..") continue;
        const std::wstring path = folder + L"\\" + name;
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            if (fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) continue;   // never entered
            if (!nested)
                WalkMenuFolder(path, true, depth + 1);
            else if (AcceptMenuName(name) && IsDeadMenuFolder(path))
                AddMenuEntry(0, folder, name);
            else
                WalkMenuFolder(path, true, depth + 1);
        } else {
            // A file link is something the user made, whatever it points at.
            if (IsShortcutName(name) && !FileSystemSeam::IsLinkEntry(fd) && !IsLinkAlive(path))
                AddMenuEntry(1, folder, name);
        }
    } while (find.Next());
}

void TMenuFinder::FindEntries() {
    Utilits::RedirectionOff redirection;
    Fire(OnScanBegin);
    for (const auto& root : Roots) {
        if (Stop) break;
        try {
            currentRoot_ = StripSlash(root);
            WalkMenuFolder(currentRoot_, false);
        } catch (...) {
        }
    }
    Fire(OnScanEnd);
}

void TMenuFinder::CleanEntries() {
    Utilits::RedirectionOff redirection;
    Fire(OnCleanBegin);
    ResetCleanResults();
    for (size_t i = Entries.size(); i-- > 0 && !Stop;) {
        TTrashItem* e = Entries[i].get();
        if (e->Checked) {
            auto* info = dynamic_cast<TStartMenuInfo*>(e->Extra.get());
            bool folder = info && info->Kind == 0;
            const std::wstring root = info ? info->Root : std::wstring();
            // A dead folder goes as it is now: its still-dead shortcuts, then the folders that end up
            // empty. Anything that came since the scan keeps its folder. A folder that is no longer
            // where the scan found it (a link on the way) is not walked.
            // An entry that is gone already was not cleaned by this clean, nor did its clean fail: it
            // counts nowhere.
            bool ok = false, gone = false, freed = false;
            if (folder) {
                PathAtUse::THeld held;
                const ChangeDoor::TResult opened =
                    root.empty() ? ChangeDoor::TResult{} : ChangeDoor::OpenFolder(StripSlash(e->Text), root, held);
                if (opened.Done()) {
                    held.Close();
                    DeleteDeadShortcuts(StripSlash(e->Text), root, 0);
                    ok = Utilits::RemoveEmptiedFolderTree(e->Text);
                }
                freed = ok;
                gone = opened.Outcome == ChangeDoor::TOutcome::Gone;
            } else if (info && !root.empty()) {
                // Only the shortcut the scan listed, still in its folder below the start menu.
                const ChangeDoor::TResult deleted = ChangeDoor::DeleteListed(e->Text, info->Seen, root);
                ok = deleted.Done();
                // A name of a shortcut that other hard links keep frees nothing.
                freed = deleted.Freed();
                gone = deleted.Outcome == ChangeDoor::TOutcome::Gone;
            }
            if (ok) {
                ++CleanedFiles;
                if (freed) CleanedBytes += e->Size;
            } else if (!gone) {
                ++Failed;
            }
            Entries.erase(Entries.begin() + static_cast<std::ptrdiff_t>(i));
        }
        Fire(OnProgress);
    }
    Fire(OnCleanEnd);
}

// --- Scheduled tasks ---------------------------------------------------------------------------

namespace {

// The current account as "name", "DOMAIN\name" and its SID text.
struct CurrentUser {
    std::wstring Name, Qualified, Sid;
    CurrentUser() {
        HANDLE token = nullptr;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return;
        BYTE buf[256];
        DWORD len = 0;
        if (GetTokenInformation(token, TokenUser, buf, sizeof(buf), &len)) {
            PSID sid = reinterpret_cast<TOKEN_USER*>(buf)->User.Sid;
            wchar_t* text = nullptr;
            if (ConvertSidToStringSidW(sid, &text)) {
                Sid = text;
                LocalFree(text);
            }
            wchar_t name[257], domain[257];
            DWORD n = 257, d = 257;
            SID_NAME_USE use;
            if (LookupAccountSidW(nullptr, sid, name, &n, domain, &d, &use)) {
                Name = name;
                Qualified = std::wstring(domain) + L"\\" + name;
            }
        }
        CloseHandle(token);
    }
};

bool IsOtherAccount(const std::wstring& userId) {
    if (userId.empty()) return false;
    static const CurrentUser me;
    for (const std::wstring* mine : {&me.Name, &me.Qualified, &me.Sid})
        if (!mine->empty() && classlib::SameText(userId, *mine)) return false;
    // The machine's own service accounts run with machine-wide paths.
    for (const wchar_t* svc : {L"SYSTEM", L"NT AUTHORITY\\SYSTEM", L"S-1-5-18", L"LOCAL SERVICE",
                               L"NT AUTHORITY\\LOCAL SERVICE", L"S-1-5-19", L"NETWORK SERVICE",
                               L"NT AUTHORITY\\NETWORK SERVICE", L"S-1-5-20"})
        if (classlib::SameText(userId, svc)) return false;
    return true;
}

}  // namespace

TTaskQuery::TTaskQuery() : TCategoryBase(8) { UTaskFunEx::ConnectTaskService(); }

bool TTaskQuery::IsTaskAlive(const TaskSchedulerSeam::TTaskInfo& task, std::wstring& missing) {
    missing.clear();
    if (!task.DefinitionRead) return true;
    if (task.Actions.empty()) return false;
    if (IsOtherAccount(task.UserId)) return true;
    for (const auto& a : task.Actions) {
        if (a.Type != 0) continue;
        std::wstring path = RegPathCheck::StripQuotes(a.Path);
        std::wstring normal = Utilits::NormalizeExePath(path);
        if (normal.find(L'%') != std::wstring::npos) continue;   // a variable of another environment
        if (normal.find(L":\\") == std::wstring::npos) continue;
        if (!Utilits::FileExistsEx(normal)) {
            missing = normal;
            return false;
        }
    }
    return true;
}

void TTaskQuery::WalkFolder(const std::wstring& folder, int depth) {
    if (Stop || depth > 32) return;
    auto& backend = TaskSchedulerSeam::Backend();
    std::vector<TaskSchedulerSeam::TTaskInfo> tasks;
    if (backend.GetTasks(folder, true, tasks)) {
        for (const auto& t : tasks) {
            if (Stop) return;
            std::wstring missing;
            if (!IsTaskAlive(t, missing)) {
                auto e = std::make_unique<TTrashItem>();
                e->Kind = 8;
                e->Text = t.Path;
                e->Hint = L"You can view the detail with MS schedule tasks.";
                e->TaskName = t.Name;
                size_t p = t.Path.find_last_of(L'\\');
                e->TaskFolder = p == std::wstring::npos ? std::wstring(L"\\") : t.Path.substr(0, p + 1);
                e->ExePath = missing;
                AddEntry(std::move(e));
            } else {
                Fire(OnProgress);
            }
        }
    }
    std::vector<std::wstring> subs;
    if (backend.GetSubFolders(folder, subs))
        for (const auto& s : subs) WalkFolder(s, depth + 1);
}

void TTaskQuery::FindEntries() {
    Utilits::RedirectionOff redirection;
    Fire(OnScanBegin);
    try {
        if (UTaskFunEx::ConnectTaskService()) WalkFolder(L"\\", 0);
    } catch (...) {
    }
    Fire(OnScanEnd);
}

void TTaskQuery::CleanEntries() {
    Fire(OnCleanBegin);
    ResetCleanResults();
    for (size_t i = Entries.size(); i-- > 0 && !Stop;) {
        TTrashItem* e = Entries[i].get();
        if (e->Checked) {
            // The folder as the scheduler names it: "\" or "\Sub" (no trailing "\").
            std::wstring folder = e->TaskFolder;
            if (folder.size() > 1 && folder.back() == L'\\') folder.pop_back();
            // A task that is no longer there was not cleaned by this clean: it counts nowhere. A
            // scheduler out of reach cannot tell, so its tasks fail.
            bool ok = false, gone = false;
            try {
                if (UTaskFunEx::ConnectTaskService()) {
                    gone = !UTaskFunEx::TaskExists(e->TaskName, folder, L"");
                    ok = !gone && UTaskFunEx::DeleteTask(e->TaskName, folder);
                }
            } catch (...) {
            }
            if (ok)
                ++CleanedEntries;
            else if (!gone)
                ++Failed;
            Entries.erase(Entries.begin() + static_cast<std::ptrdiff_t>(i));
        }
        Fire(OnProgress);
    }
    Fire(OnCleanEnd);
}

void RegisterRegFinders() {
    RegisterFinderFactory(TrashRules::kFinderRegistry, [](const TrashRules::TFinderSpec& spec) {
        auto f = std::make_unique<TRegFinder>();
        f->Targets = spec.RegTargets;
        return std::unique_ptr<TCategoryBase>(std::move(f));
    });
    RegisterFinderFactory(TrashRules::kFinderStartMenu, [](const TrashRules::TFinderSpec&) {
        return std::unique_ptr<TCategoryBase>(std::make_unique<TMenuFinder>());
    });
    RegisterFinderFactory(TrashRules::kFinderScheduleTask, [](const TrashRules::TFinderSpec&) {
        return std::unique_ptr<TCategoryBase>(std::make_unique<TTaskQuery>());
    });
}
