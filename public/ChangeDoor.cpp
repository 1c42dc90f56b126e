#include "public/ChangeDoor.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <mutex>
#include <utility>

#include <sddl.h>

#include "public/InstalledProgram.h"
#include "public/PublicFuns.h"
#include "public/WowRegistry.h"

namespace ChangeDoor {

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr DWORD kNameAccess = FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | DELETE | SYNCHRONIZE;

TResult Say(TOutcome outcome, std::wstring reason) { return TResult{outcome, std::move(reason)}; }

TResult Refused(const std::wstring& what, PathAtUse::TRefusal why) {
    return Say(TOutcome::Refused, what + L" " + PathAtUse::RefusalText(why));
}

// The folder part and the last component of a path; false when there is no folder part.
bool SplitPath(const std::wstring& path, std::wstring& folder, std::wstring& name) {
    std::wstring p = path;
    while (p.size() > 3 && (p.back() == L'\\' || p.back() == L'/')) p.pop_back();
    const size_t cut = p.find_last_of(L"\\/");
    if (cut == std::wstring::npos || cut + 1 >= p.size()) return false;
    folder = p.substr(0, cut == 2 && p[1] == L':' ? 3 : cut);
    name = p.substr(cut + 1);
    return !folder.empty() && name != L"." && name != L"..";
}

bool StartsWith(const std::wstring& s, const wchar_t* prefix) { return s.rfind(prefix, 0) == 0; }

// A name the plain form reads as another: one ending in a dot or a blank (the system drops them, so
// "name." opens "name").
bool EndsInDotOrBlank(const std::wstring& name) {
    return !name.empty() && (name.back() == L'.' || name.back() == L' ');
}

// Why the path as written is no plain name of a file in a folder, or empty: a ':' past the drive
// names a stream of another file, and a folder component ending in a dot or a blank is read as its
// neighbour (the file's own name is judged as itself instead, through its "\\?\" form).
std::wstring OddNameIn(const std::wstring& folder, const std::wstring& name) {
    if (name.find(L':') != std::wstring::npos) return L"the name holds ':' (a stream of another file)";
    std::wstring rest = folder;
    if (StartsWith(rest, L"\\\\?\\UNC\\")) rest.erase(0, 8);
    else if (StartsWith(rest, L"\\\\?\\") || StartsWith(rest, L"\\\\.\\")) rest.erase(0, 4);
    else if (StartsWith(rest, L"\\\\")) rest.erase(0, 2);
    if (rest.size() >= 2 && rest[1] == L':') rest.erase(0, 2);
    if (rest.find(L':') != std::wstring::npos) return L"the folder's name holds ':'";
    size_t from = 0;
    while (from <= rest.size()) {
        size_t to = rest.find_first_of(L"\\/", from);
        if (to == std::wstring::npos) to = rest.size();
        if (EndsInDotOrBlank(rest.substr(from, to - from)))
            return L"a folder's name ends in a dot or a blank (the system would read another)";
        from = to + 1;
    }
    return {};
}

// The "\\?\" form of a full path whose components are taken as written (a final path of a folder
// plus a plain name): the system then drops no trailing dot or blank. Other paths unchanged.
std::wstring Literal(const std::wstring& path) {
    if (StartsWith(path, L"\\\\?\\") || StartsWith(path, L"\\\\.\\")) return path;
    if (path.size() > 2 && path[1] == L':' && path[2] == L'\\') return L"\\\\?\\" + path;
    if (StartsWith(path, L"\\\\")) return L"\\\\?\\UNC\\" + path.substr(2);
    return path;
}

// True when final is folderFinal plus one component (compared by whole components, ignoring case).
bool DirectlyIn(const std::wstring& final, const std::wstring& folderFinal) {
    const std::wstring f = PathAtUse::Canonical(final);
    const size_t cut = f.find_last_of(L'\\');
    if (cut == std::wstring::npos || f.size() <= cut + 1) return false;
    const std::wstring parent = f.substr(0, cut == 2 && f[1] == L':' ? 3 : cut);
    return PathAtUse::IsInside(f, folderFinal) && PathAtUse::IsSameOrInside(folderFinal, parent);
}

// The volume serial number and file index of an open object.
bool VolumeAndIndex(HANDLE object, DWORD& volume, uint64_t& index) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(object, &info)) return false;
    volume = info.dwVolumeSerialNumber;
    index = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return true;
}

// True when both handles are open on one object of one volume.
bool SameFileObject(HANDLE a, HANDLE b) {
    DWORD va = 0, vb = 0;
    uint64_t ia = 0, ib = 0;
    return VolumeAndIndex(a, va, ia) && VolumeAndIndex(b, vb, ib) && va == vb && ia == ib;
}

// True when another handle holds the file open without sharing its deletion: the delete is then
// only delayed, and no access list would let it go sooner.
bool IsHeldOpenAgainstDelete(const std::wstring& path) {
    const HANDLE h = FileSystemSeam::OpenObject(path, DELETE, kShareAll);
    if (h != INVALID_HANDLE_VALUE) {
        CloseHandle(h);
        return false;
    }
    return GetLastError() == ERROR_SHARING_VIOLATION;
}

// The access list the privileged step gives a file it deletes: the administrators and the system,
// nobody else, not inherited.
constexpr const wchar_t* kAdministratorsAloneSddl = L"D:P(A;;FA;;;BA)(A;;FA;;;SY)";

std::mutex g_daclLock;
TDaclAccess g_daclAccess;

bool ReadDacl(HANDLE object, std::vector<BYTE>& descriptor) {
    DWORD needed = 0;
    GetKernelObjectSecurity(object, DACL_SECURITY_INFORMATION, nullptr, 0, &needed);
    if (needed == 0) return false;
    descriptor.assign(needed, 0);
    return GetKernelObjectSecurity(object, DACL_SECURITY_INFORMATION,
                                   reinterpret_cast<PSECURITY_DESCRIPTOR>(descriptor.data()), needed, &needed) != FALSE;
}

bool WriteDacl(HANDLE object, PSECURITY_DESCRIPTOR descriptor) {
    return SetKernelObjectSecurity(object, DACL_SECURITY_INFORMATION, descriptor) != FALSE;
}

TDaclAccess CurrentDaclAccess() {
    std::lock_guard<std::mutex> lock(g_daclLock);
    TDaclAccess a = g_daclAccess;
    if (!a.Read) a.Read = ReadDacl;
    if (!a.Write) a.Write = WriteDacl;
    return a;
}

// Judges an object through a handle open on it, with the facts already read through that handle.
using TFactsJudge = std::function<bool(HANDLE object, const FileSystemSeam::TObjectFacts& facts)>;

// The plain delete of the object at path through one handle the judge accepted. Gone when nothing
// is there; Refused when the judge says no; Failed when the system refused.
TOutcome PlainDeleteJudged(const std::wstring& path, const TFactsJudge& judge) {
    SetLastError(0);
    PathAtUse::THeld object;
    const HANDLE h = FileSystemSeam::OpenObject(path, kNameAccess, kShareAll);
    if (h == INVALID_HANDLE_VALUE)
        return FileSystemSeam::IsGoneError(GetLastError()) ? TOutcome::Gone : TOutcome::Failed;
    object.Reset(h, {});
    FileSystemSeam::TObjectFacts facts;
    if (!FileSystemSeam::QueryObject(h, path, facts)) return TOutcome::Failed;
    if (!judge(h, facts)) return TOutcome::Refused;
    if (facts.IsDirectory() && !facts.IsLink()) return TOutcome::Failed;
    return FileSystemSeam::RemoveOpenedName(h, facts) ? TOutcome::Done : TOutcome::Failed;
}

TOutcome PlainDeleteJudged(const std::wstring& path, const TJudge& judge) {
    return PlainDeleteJudged(path, [&judge](HANDLE object, const FileSystemSeam::TObjectFacts&) { return judge(object); });
}

}  // namespace

void SetDaclAccess(TDaclAccess access) {
    std::lock_guard<std::mutex> lock(g_daclLock);
    g_daclAccess = std::move(access);
}

bool ReadIdentity(const std::wstring& path, FileSystemSeam::TFileIdentity& out, bool readVolume) {
    out = FileSystemSeam::TFileIdentity{};
    // The name as written: the folder made full, the file's own name kept whole (a trailing dot or
    // blank included), opened in the "\\?\" form.
    std::wstring folder, name, literal = path;
    if (SplitPath(path, folder, name) && name.find(L':') == std::wstring::npos) {
        const std::wstring full = PathAtUse::Canonical(folder);
        if (!full.empty()) literal = Literal(full + (full.back() == L'\\' ? L"" : L"\\") + name);
    }
    PathAtUse::THeld object;
    const HANDLE h = FileSystemSeam::OpenObject(literal, FILE_READ_ATTRIBUTES | SYNCHRONIZE, kShareAll);
    if (h == INVALID_HANDLE_VALUE) return false;
    object.Reset(h, {});
    FileSystemSeam::TObjectFacts facts;
    if (!FileSystemSeam::QueryObject(h, path, facts) || facts.IsLink() || facts.IsDirectory()) return false;
    out.Size = facts.Size;
    out.LastWrite = facts.LastWrite;
    out.FileId = facts.FileId;
    DWORD volume = 0;
    uint64_t index = 0;
    if (readVolume && VolumeAndIndex(h, volume, index)) out.VolumeSerial = volume;
    return true;
}

DWORD ReadVolumeSerial(const std::wstring& path) {
    PathAtUse::THeld object;
    const HANDLE h = FileSystemSeam::OpenObject(path, FILE_READ_ATTRIBUTES | SYNCHRONIZE, kShareAll);
    if (h == INVALID_HANDLE_VALUE) return 0;
    object.Reset(h, {});
    DWORD volume = 0;
    uint64_t index = 0;
    return VolumeAndIndex(h, volume, index) ? volume : 0;
}

TResult OpenFolder(const std::wstring& folder, const std::wstring& within, PathAtUse::THeld& out) {
    // Held without delete sharing: nobody renames it or swaps it for another while it is held.
    const PathAtUse::TRefusal r = PathAtUse::OpenAsWritten(
        folder, FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
        FILE_SHARE_READ | FILE_SHARE_WRITE, out);
    if (r == PathAtUse::TRefusal::OpenFailed) {
        if (FileSystemSeam::IsGoneError(GetLastError())) return Say(TOutcome::Gone, L"the folder is gone");
        return Say(TOutcome::Failed, L"the folder could not be opened");
    }
    if (r != PathAtUse::TRefusal::None) return Refused(L"the folder", r);
    FileSystemSeam::TObjectFacts facts;
    if (!FileSystemSeam::QueryObject(out.Handle(), folder, facts) || !facts.IsDirectory()) {
        out.Close();
        return Say(TOutcome::Refused, L"a file stands where the folder was");
    }
    if (!within.empty()) {
        if (!PathAtUse::IsSameOrInside(out.FinalPath(), within)) {
            out.Close();
            return Say(TOutcome::Refused, L"the folder does not lie in the place it must lie in");
        }
    }
    return Say(TOutcome::Done, {});
}

TResult OpenFileInFolder(const PathAtUse::THeld& folder, const std::wstring& name, DWORD access, DWORD share,
                     PathAtUse::THeld& out) {
    out.Close();
    if (!folder.Open() || name.empty() || name.find_first_of(L"\\/:") != std::wstring::npos || name == L"." ||
        name == L"..")
        return Say(TOutcome::Refused, L"the name is not a plain name in its folder");
    const std::wstring path = folder.FinalPath() + L"\\" + name;
    SetLastError(0);
    const PathAtUse::TRefusal r = PathAtUse::OpenItself(path, access, share, out);
    if (r == PathAtUse::TRefusal::OpenFailed) {
        const DWORD error = GetLastError();
        if (FileSystemSeam::IsGoneError(error)) return Say(TOutcome::Gone, L"the file is gone");
        if (error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED)
            return Say(TOutcome::Failed, L"the file could not be opened (it may be in use)");
    }
    if (r != PathAtUse::TRefusal::None) return Refused(L"the file", r);
    FileSystemSeam::TObjectFacts facts;
    if (!FileSystemSeam::QueryObject(out.Handle(), path, facts) || facts.IsDirectory()) {
        out.Close();
        return Say(TOutcome::Refused, L"a folder stands where the file was");
    }
    if (!DirectlyIn(out.FinalPath(), folder.FinalPath())) {
        out.Close();
        return Say(TOutcome::Refused, L"the file does not lie in its folder");
    }
    return Say(TOutcome::Done, {});
}

namespace {

// True when two paths are the same text, ignoring case.
bool SameTextIgnoringCase(const std::wstring& a, const std::wstring& b) {
    return a.size() == b.size() &&
           CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE) ==
               CSTR_EQUAL;
}

// The judge of a listed file through a handle open on it: directly in the held folder under its name
// as written, no folder, and the file the listing saw (its volume too, when the listing read it).
// folderVolume is the held folder's volume serial when it was read (0: not read): a file whose name
// lies directly in the folder lies on the folder's volume, so that is compared with the listed one
// instead of reading each file's volume.
TFactsJudge ListedJudge(const std::wstring& expected, const std::wstring& name, DWORD folderVolume,
                        const FileSystemSeam::TFileIdentity& seen, std::wstring& why) {
    return [&expected, &seen, &why, folderVolume, exactOnly = EndsInDotOrBlank(name)](
               HANDLE object, const FileSystemSeam::TObjectFacts& facts) {
        // The final path as the held folder's final path plus the name is the plain case; any other
        // spelling is compared in full (canonical forms, a short name in its long form), except for a
        // name ending in a dot or a blank, which canonical forms would drop: that one only as itself.
        const std::wstring final = PathAtUse::FinalPathOf(object);
        if (final.empty() ||
            (!SameTextIgnoringCase(final, expected) && (exactOnly || !PathAtUse::IsSamePlace(final, expected)))) {
            why = L"the file does not lie in its listed folder under its listed name";
            return false;
        }
        if (!FileSystemSeam::SameObject(facts, seen, &why)) return false;
        if (seen.VolumeSerial != 0) {
            DWORD volume = folderVolume;
            uint64_t index = 0;
            if ((volume == 0 && !VolumeAndIndex(object, volume, index)) || volume != seen.VolumeSerial) {
                why = L"the file lies on another volume than the one listed";
                return false;
            }
        }
        return true;
    };
}

// Deletes the file name in the held folder when it is still the file the listing saw.
TResult DeleteInHeldFolder(const PathAtUse::THeld& folder, DWORD folderVolume, const std::wstring& name,
                           const std::wstring& path, const FileSystemSeam::TFileIdentity& seen) {
    // Judged through every handle that changes the object, opened by its name as written.
    const std::wstring expected = folder.FinalPath() + L"\\" + name;
    const std::wstring literal = Literal(expected);
    std::wstring why;
    DWORD names = 0;   // of the object the last judge accepted
    const TFactsJudge judgeFacts = [&names, listed = ListedJudge(expected, name, folderVolume, seen, why)](
                                       HANDLE object, const FileSystemSeam::TObjectFacts& facts) {
        if (!listed(object, facts)) return false;
        names = facts.LinkCount;
        return true;
    };
    const auto done = [&names] {
        TResult r = Say(TOutcome::Done, {});
        r.Names = names;
        return r;
    };
    // The fallback's handles are judged with facts read through each of them.
    const TJudge judge = [&](HANDLE object) {
        FileSystemSeam::TObjectFacts facts;
        if (!FileSystemSeam::QueryObject(object, path, facts)) {
            why = L"the file's facts could not be read";
            return false;
        }
        return judgeFacts(object, facts);
    };
    switch (PlainDeleteJudged(literal, judgeFacts)) {
    case TOutcome::Done: return done();
    case TOutcome::Gone: return Say(TOutcome::Gone, L"the file is gone");
    case TOutcome::Refused: return Say(TOutcome::Refused, why);
    case TOutcome::Failed: break;
    }
    why.clear();
    if (ForceDeleteJudged(literal, judge)) return done();
    if (!why.empty()) return Say(TOutcome::Refused, why);
    if (FileSystemSeam::PathGone(literal)) return Say(TOutcome::Gone, L"the file is gone");
    return Say(TOutcome::Failed, L"the file could not be deleted (it may be in use)");
}

}  // namespace

TResult DeleteListed(const std::wstring& path, const FileSystemSeam::TFileIdentity& seen, const std::wstring& place) {
    TListedDeletes batch;
    return batch.Delete(path, seen, place);
}

TResult TListedDeletes::Delete(const std::wstring& path, const FileSystemSeam::TFileIdentity& seen,
                               const std::wstring& place) {
    std::wstring folderPath, name;
    if (!SplitPath(path, folderPath, name)) return Say(TOutcome::Refused, L"the path names no file in a folder");
    if (place.empty()) return Say(TOutcome::Refused, L"the delete names no place the file must lie in");
    if (const std::wstring odd = OddNameIn(folderPath, name); !odd.empty()) return Say(TOutcome::Refused, odd);
    if (!seen.Known()) return Say(TOutcome::Refused, L"nothing was recorded of the file when it was listed");
    // The folder held for the file before, when it is the same folder for the same place: it was
    // checked when it was opened and has been held without delete sharing since.
    if (!folder_.Open() || folderPath != folderPath_ || place != place_) {
        Release();
        TResult opened = OpenFolder(folderPath, place, folder_);
        if (!opened.Done()) return opened;
        folderPath_ = folderPath;
        place_ = place;
    }
    // The folder's volume is read once, when a listing first recorded one to compare (reading a
    // volume's facts is slow on some systems).
    if (seen.VolumeSerial != 0 && !volumeRead_) {
        volumeRead_ = true;
        uint64_t index = 0;
        if (!VolumeAndIndex(folder_.Handle(), folderVolume_, index)) folderVolume_ = 0;
    }
    return DeleteInHeldFolder(folder_, folderVolume_, name, path, seen);
}

void TListedDeletes::Release() {
    folder_.Close();
    folderPath_.clear();
    place_.clear();
    folderVolume_ = 0;
    volumeRead_ = false;
}

bool DeleteAsWritten(const std::wstring& path, const TPrivilegeSwitch& privilege) {
    const auto judge = [&path](HANDLE object) { return PathAtUse::IsAsWritten(object, path); };
    switch (PlainDeleteJudged(path, judge)) {
    case TOutcome::Done:
    case TOutcome::Gone: return true;
    case TOutcome::Refused: return false;
    case TOutcome::Failed: break;
    }
    return ForceDeleteJudged(path, judge, privilege);
}

bool RemoveNameAsWritten(const std::wstring& path) {
    const auto judge = [&path](HANDLE object) { return PathAtUse::IsAsWritten(object, path); };
    SetLastError(0);
    PathAtUse::THeld object;
    const HANDLE h = FileSystemSeam::OpenObject(path, kNameAccess, kShareAll);
    if (h == INVALID_HANDLE_VALUE) return FileSystemSeam::IsGoneError(GetLastError());
    object.Reset(h, {});
    FileSystemSeam::TObjectFacts facts;
    if (!FileSystemSeam::QueryObject(h, path, facts) || !judge(h)) return false;
    return FileSystemSeam::RemoveOpenedName(h, facts);
}

bool DeleteJudged(const std::wstring& path, const TJudge& judge, const TPrivilegeSwitch& privilege) {
    if (!judge) return false;
    switch (PlainDeleteJudged(path, judge)) {
    case TOutcome::Done: return true;
    case TOutcome::Gone:
    case TOutcome::Refused: return false;
    case TOutcome::Failed: break;
    }
    return ForceDeleteJudged(path, judge, privilege);
}

bool ForceDeleteJudged(const std::wstring& path, const TJudge& judge, const TPrivilegeSwitch& setPrivilege) {
    if (!judge) return false;
    const TPrivilegeSwitch privilege =
        setPrivilege ? setPrivilege : TPrivilegeSwitch([](const std::wstring& name, bool on) {
            return PublicFuns::SetPrivilege(name, on);
        });
    const TDaclAccess dacl = CurrentDaclAccess();
    WowRegistry::WowRedirectionGuard redirectionOff;
    privilege(L"SeBackupPrivilege", true);
    privilege(L"SeRestorePrivilege", true);

    // Everything happens through handles opened on the object itself, never by its name: the
    // object is judged first, its attributes are changed through that same handle, and the handle
    // that deletes must be open on that very object and is judged again. A name swapped for a link or
    // another file in between changes nothing elsewhere.
    // First the privileges alone: the deleting handle is opened with backup semantics while the
    // restore privilege is on, which lets it delete whatever the file's access list says, and the
    // list stays as it is, so nobody else is let in. Only when that open is refused (the privilege
    // is not held, or does not reach the file) is the file's access list made one for the
    // administrators and the system alone (never a null list, which would let any process open the
    // file and keep that handle), and the open tried once more. The original access list and
    // attributes are kept so that a delete that still fails loses nothing. Without a copy of the
    // original the access list is left alone, and so it is while the file is held open (that delete
    // is merely delayed), for a link (its own access list is not what refuses) and for a file whose
    // data other hard links keep (they share its access list and attributes).
    bool deleted = false;
    HANDLE checked = FileSystemSeam::OpenObject(path, READ_CONTROL | WRITE_DAC | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                                                kShareAll);
    if (checked == INVALID_HANDLE_VALUE) checked = FileSystemSeam::OpenObject(path, FILE_READ_ATTRIBUTES, kShareAll);
    FileSystemSeam::TObjectFacts facts;
    if (checked != INVALID_HANDLE_VALUE && FileSystemSeam::QueryObject(checked, path, facts) && !facts.IsDirectory() &&
        judge(checked)) {
        FileSystemSeam::SetObjectAttributes(checked, FILE_ATTRIBUTE_NORMAL);
        enum class TTry { Deleted, NotOpened, NotDeleted, Refused };
        const auto deleteThrough = [&] {
            HANDLE object = FileSystemSeam::OpenObject(path, DELETE | FILE_READ_ATTRIBUTES | SYNCHRONIZE, kShareAll);
            if (object == INVALID_HANDLE_VALUE) return TTry::NotOpened;
            TTry t = TTry::Refused;
            if (SameFileObject(object, checked) && judge(object))
                t = FileSystemSeam::DeleteObject(object) ? TTry::Deleted : TTry::NotDeleted;
            CloseHandle(object);
            return t;
        };
        TTry tried = deleteThrough();
        std::vector<BYTE> original;
        bool daclChanged = false;
        if (tried == TTry::NotOpened && !facts.IsLink() && !facts.SharesData() && !IsHeldOpenAgainstDelete(path) &&
            dacl.Read(checked, original) && !original.empty()) {
            PSECURITY_DESCRIPTOR sd = nullptr;
            if (ConvertStringSecurityDescriptorToSecurityDescriptorW(kAdministratorsAloneSddl, SDDL_REVISION_1, &sd,
                                                                     nullptr) &&
                sd) {
                daclChanged = dacl.Write(checked, sd);
                LocalFree(sd);
            }
            if (daclChanged) tried = deleteThrough();
        }
        deleted = tried == TTry::Deleted;
        if (!deleted) {
            if (daclChanged) dacl.Write(checked, reinterpret_cast<PSECURITY_DESCRIPTOR>(original.data()));
            FileSystemSeam::SetObjectAttributes(checked, facts.Attributes);
        }
    }
    if (checked != INVALID_HANDLE_VALUE) CloseHandle(checked);
    privilege(L"SeBackupPrivilege", false);
    privilege(L"SeRestorePrivilege", false);
    return deleted;
}

namespace {

// The wipe of a file opened on itself directly in the held folder and judged by the caller; a
// delete that fails at the end goes through the privileged fallback for that same object, under the
// name it has by then (directly in the held folder).
FileSystemSeam::TWipeResult WipeInHeldFolder(HANDLE object, const FileSystemSeam::TObjectFacts& facts,
                                             const PathAtUse::THeld& folder, const std::wstring& name,
                                             const FileSystemSeam::TWipeSteps& steps) {
    FileSystemSeam::TWipeState state;
    const FileSystemSeam::TWipeResult result =
        FileSystemSeam::WipeOpened(object, facts, folder.Handle(), folder.FinalPath(), name, steps, state);
    if (result != FileSystemSeam::TWipeResult::Failed || !state.Overwritten) return result;
    const std::wstring now = Literal(folder.FinalPath() + L"\\" + state.Name);
    const TJudge same = [&](HANDLE other) {
        return SameFileObject(other, object) && DirectlyIn(PathAtUse::FinalPathOf(other), folder.FinalPath());
    };
    return ForceDeleteJudged(now, same) ? FileSystemSeam::TWipeResult::Wiped : FileSystemSeam::TWipeResult::Failed;
}

}  // namespace

FileSystemSeam::TWipeResult WipeListed(const std::wstring& path, const FileSystemSeam::TFileIdentity& seen,
                                       const std::wstring& place, const FileSystemSeam::TWipeSteps& steps,
                                       std::wstring* reason) {
    using FileSystemSeam::TWipeResult;
    std::wstring why;
    auto answer = [&](TWipeResult r) {
        if (reason) *reason = why;
        return r;
    };
    std::wstring folderPath, name;
    if (!SplitPath(path, folderPath, name)) {
        why = L"the path names no file in a folder";
        return answer(TWipeResult::Changed);
    }
    if (place.empty()) {
        why = L"the wipe names no place the file must lie in";
        return answer(TWipeResult::Changed);
    }
    if (why = OddNameIn(folderPath, name); !why.empty()) return answer(TWipeResult::Changed);
    if (!seen.Known()) {
        why = L"nothing was recorded of the file when it was listed";
        return answer(TWipeResult::Changed);
    }
    PathAtUse::THeld folder;
    const TResult opened = OpenFolder(folderPath, place, folder);
    if (!opened.Done()) {
        why = opened.Reason;
        if (opened.Outcome == TOutcome::Gone) return answer(TWipeResult::Gone);
        return answer(opened.Outcome == TOutcome::Refused ? TWipeResult::Changed : TWipeResult::Failed);
    }
    DWORD folderVolume = 0;
    uint64_t index = 0;
    if (seen.VolumeSerial != 0 && !VolumeAndIndex(folder.Handle(), folderVolume, index)) folderVolume = 0;
    const std::wstring expected = folder.FinalPath() + L"\\" + name;
    SetLastError(0);
    PathAtUse::THeld object;
    const HANDLE h = FileSystemSeam::OpenObject(Literal(expected), kNameAccess, kShareAll);
    if (h == INVALID_HANDLE_VALUE) {
        if (FileSystemSeam::IsGoneError(GetLastError())) return answer(TWipeResult::Gone);
        why = L"the file could not be opened (it may be in use)";
        return answer(TWipeResult::Failed);
    }
    object.Reset(h, {});
    FileSystemSeam::TObjectFacts facts;
    if (!FileSystemSeam::QueryObject(h, expected, facts)) {
        why = L"the file's facts could not be read";
        return answer(TWipeResult::Failed);
    }
    // Judged through the handle that overwrites, renames and deletes it.
    if (!ListedJudge(expected, name, folderVolume, seen, why)(h, facts)) return answer(TWipeResult::Changed);
    if (steps.Approve && !steps.Approve(h)) {
        why = L"the file was not approved where it lies";
        return answer(TWipeResult::Changed);
    }
    const TWipeResult r = WipeInHeldFolder(h, facts, folder, name, steps);
    if (r == TWipeResult::Failed) why = L"the file could not be overwritten and deleted (it may be in use)";
    return answer(r);
}

FileSystemSeam::TWipeResult WipeJudged(const std::wstring& path, const FileSystemSeam::TWipeSteps& steps) {
    using FileSystemSeam::TWipeResult;
    if (!steps.Approve && !steps.Expected) return TWipeResult::Failed;
    SetLastError(0);
    PathAtUse::THeld object;
    const HANDLE h = FileSystemSeam::OpenObject(path, kNameAccess, kShareAll);
    if (h == INVALID_HANDLE_VALUE) return FileSystemSeam::IsGoneError(GetLastError()) ? TWipeResult::Gone : TWipeResult::Failed;
    object.Reset(h, {});
    FileSystemSeam::TObjectFacts facts;
    if (!FileSystemSeam::QueryObject(h, path, facts)) return TWipeResult::Failed;
    if (facts.IsDirectory() && !facts.IsLink()) return TWipeResult::Failed;
    if (steps.Expected && !FileSystemSeam::SameObject(facts, *steps.Expected, steps.ChangeReason)) return TWipeResult::Changed;
    if (steps.Approve && !steps.Approve(h)) return TWipeResult::Changed;
    // The folder the object really lies in, held while it is wiped, renamed and removed in it.
    std::wstring folderPath, name;
    if (!SplitPath(PathAtUse::FinalPathOf(h), folderPath, name)) return TWipeResult::Failed;
    PathAtUse::THeld folder;
    if (!OpenFolder(folderPath, {}, folder).Done()) return TWipeResult::Changed;
    if (!DirectlyIn(PathAtUse::FinalPathOf(h), folder.FinalPath())) return TWipeResult::Changed;
    return WipeInHeldFolder(h, facts, folder, name, steps);
}

TResult MoveInto(HANDLE file, const std::string& bytes, const PathAtUse::THeld& folder, const std::wstring& name) {
    if (!folder.Open() || file == INVALID_HANDLE_VALUE || name.empty() ||
        name.find_first_of(L"\\/:") != std::wstring::npos || name == L"." || name == L"..")
        return Say(TOutcome::Refused, L"the target is not a plain name in a held folder");
    const std::wstring before = PathAtUse::FinalPathOf(file);
    if (FileSystemSeam::RenameObjectInto(file, folder.Handle(), name)) {
        if (DirectlyIn(PathAtUse::FinalPathOf(file), folder.FinalPath())) return Say(TOutcome::Done, {});
        // Arrived elsewhere than the held folder says: back to where it was.
        if (!before.empty()) FileSystemSeam::RenameObject(file, before);
        return Say(TOutcome::Refused, L"the file did not arrive in its folder");
    }
    const DWORD error = GetLastError();
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS)
        return Say(TOutcome::Failed, L"a file of that name is in the folder already");
    if (error != ERROR_NOT_SAME_DEVICE) return Say(TOutcome::Failed, L"the file could not be moved");
    // Another volume: a new file made in the held folder (never over an existing one) gets the bytes
    // that were read, then the file goes through its own handle.
    const std::wstring target = folder.FinalPath() + L"\\" + name;
    const HANDLE out = CreateFileW(FileSystemSeam::LongPathForm(target).c_str(), GENERIC_WRITE | DELETE, 0, nullptr,
                                   CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (out == INVALID_HANDLE_VALUE) return Say(TOutcome::Failed, L"the file could not be written to its folder");
    bool ok = DirectlyIn(PathAtUse::FinalPathOf(out), folder.FinalPath());
    size_t done = 0;
    while (ok && done < bytes.size()) {
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 24));
        DWORD written = 0;
        ok = WriteFile(out, bytes.data() + done, chunk, &written, nullptr) && written == chunk;
        done += written;
    }
    ok = ok && FlushFileBuffers(out) && FileSystemSeam::DeleteObject(file);
    if (!ok) FileSystemSeam::DeleteObject(out);
    CloseHandle(out);
    return ok ? Say(TOutcome::Done, {}) : Say(TOutcome::Failed, L"the file could not be written to its folder");
}

namespace {

// Copies the file open as from (DELETE access) into a new file name in the held folder, then deletes
// the original through its handle; the new file goes again when anything fails.
bool CopyIntoThenDelete(HANDLE from, const PathAtUse::THeld& folder, const std::wstring& name) {
    PathAtUse::THeld source;
    const HANDLE data = ReOpenFile(from, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, FILE_FLAG_SEQUENTIAL_SCAN);
    if (data == INVALID_HANDLE_VALUE) return false;
    source.Reset(data, {});
    const std::wstring target = folder.FinalPath() + L"\\" + name;
    const HANDLE out = CreateFileW(FileSystemSeam::LongPathForm(target).c_str(), GENERIC_WRITE | DELETE, 0, nullptr,
                                   CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (out == INVALID_HANDLE_VALUE) return false;
    bool ok = DirectlyIn(PathAtUse::FinalPathOf(out), folder.FinalPath());
    std::vector<char> buffer(1 << 16);
    for (;;) {
        DWORD got = 0, put = 0;
        if (!ok || !ReadFile(data, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) {
            ok = false;
            break;
        }
        if (got == 0) break;
        ok = WriteFile(out, buffer.data(), got, &put, nullptr) && put == got;
    }
    ok = ok && FlushFileBuffers(out) && FileSystemSeam::DeleteObject(from);
    if (!ok) FileSystemSeam::DeleteObject(out);
    CloseHandle(out);
    return ok;
}

}  // namespace

bool MoveAsWritten(const std::wstring& from, const std::wstring& to, bool replace, bool acrossVolumes) {
    std::wstring folderPath, name;
    if (!SplitPath(to, folderPath, name)) return false;
    PathAtUse::THeld file, folder;
    if (PathAtUse::OpenAsWritten(from, DELETE | SYNCHRONIZE, kShareAll, file) != PathAtUse::TRefusal::None) return false;
    FileSystemSeam::TObjectFacts facts;
    if (!FileSystemSeam::QueryObject(file.Handle(), from, facts) || facts.IsDirectory()) return false;
    if (!OpenFolder(folderPath, {}, folder).Done()) return false;
    if (replace) {
        // What the name replaces must be a plain file lying there, never a folder or a link.
        PathAtUse::THeld old;
        const TResult there = OpenFileInFolder(folder, name, FILE_READ_ATTRIBUTES, kShareAll, old);
        if (there.Outcome != TOutcome::Done && there.Outcome != TOutcome::Gone) return false;
    }
    if (!FileSystemSeam::RenameObjectInto(file.Handle(), folder.Handle(), name, replace)) {
        if (GetLastError() != ERROR_NOT_SAME_DEVICE || !acrossVolumes || replace) return false;
        return CopyIntoThenDelete(file.Handle(), folder, name);
    }
    if (DirectlyIn(PathAtUse::FinalPathOf(file.Handle()), folder.FinalPath())) return true;
    FileSystemSeam::RenameObject(file.Handle(), PathAtUse::Canonical(from));
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
}

bool DeleteAtRestart(const std::wstring& path) {
    // Only in the program's own folder, when only administrators write it: at the next start the
    // name is taken again, by the system, and nobody else may have put anything under it there.
    wchar_t module[MAX_PATH * 4] = {};
    const DWORD n = GetModuleFileNameW(nullptr, module, static_cast<DWORD>(std::size(module)));
    if (n == 0 || n >= std::size(module)) return false;
    std::wstring programFolder, programName;
    if (!SplitPath(std::wstring(module, n), programFolder, programName)) return false;
    if (!InstalledProgram::IsInstalledFolder(programFolder)) return false;
    PathAtUse::THeld held;
    if (PathAtUse::OpenAsWritten(path, FILE_READ_ATTRIBUTES | SYNCHRONIZE, kShareAll, held) != PathAtUse::TRefusal::None)
        return false;
    if (!PathAtUse::IsInside(held.FinalPath(), PathAtUse::Canonical(programFolder))) return false;
    // Scheduled by the name just judged, while the object stays open under it.
    return MoveFileExW(FileSystemSeam::LongPathForm(path).c_str(), nullptr,
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_DELAY_UNTIL_REBOOT) != FALSE;
}

bool RemoveEmptyFolder(const std::wstring& path) {
    PathAtUse::THeld folder;
    SetLastError(0);
    const PathAtUse::TRefusal r = PathAtUse::OpenAsWritten(path, kNameAccess, kShareAll, folder);
    if (r == PathAtUse::TRefusal::OpenFailed && FileSystemSeam::IsGoneError(GetLastError())) return true;
    if (r != PathAtUse::TRefusal::None) return false;
    FileSystemSeam::TObjectFacts facts;
    if (!FileSystemSeam::QueryObject(folder.Handle(), path, facts) || !facts.IsDirectory()) return false;
    // Read-only, hidden and system are cleared for the delete and put back when it fails (a folder
    // that still holds anything stays as it was).
    return FileSystemSeam::RemoveOpenedName(folder.Handle(), facts);
}

}  // namespace ChangeDoor
