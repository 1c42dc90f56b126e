#include "public/ChangeDoor.h"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <utility>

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

bool ReadIdentity(const std::wstring& path, FileSystemSeam::TFileIdentity& out) {
    out = FileSystemSeam::TFileIdentity{};
    PathAtUse::THeld object;
    const HANDLE h = FileSystemSeam::OpenObject(path, FILE_READ_ATTRIBUTES | SYNCHRONIZE, kShareAll);
    if (h == INVALID_HANDLE_VALUE) return false;
    object.Reset(h, {});
    FileSystemSeam::TObjectFacts facts;
    if (!FileSystemSeam::QueryObject(h, path, facts) || facts.IsLink() || facts.IsDirectory()) return false;
    out.Size = facts.Size;
    out.LastWrite = facts.LastWrite;
    out.FileId = facts.FileId;
    DWORD volume = 0;
    uint64_t index = 0;
    if (VolumeAndIndex(h, volume, index)) out.VolumeSerial = volume;
    return true;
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

// Deletes the file name in the held folder when it is still the file the listing saw.
// folderVolume is the held folder's volume serial when it was read (0: not read): a file whose name
// lies directly in the folder lies on the folder's volume, so that is compared with the listed one
// instead of reading each file's volume.
TResult DeleteInHeldFolder(const PathAtUse::THeld& folder, DWORD folderVolume, const std::wstring& name,
                           const std::wstring& path, const FileSystemSeam::TFileIdentity& seen) {
    // Judged through every handle that changes the object: directly in the held folder, no folder,
    // and the file the listing saw (its volume too, when the listing read it).
    const std::wstring expected = folder.FinalPath() + L"\\" + name;
    std::wstring why;
    const TFactsJudge judgeFacts = [&](HANDLE object, const FileSystemSeam::TObjectFacts& facts) {
        // The final path as the held folder's final path plus the name is the plain case; any other
        // spelling is compared in full (canonical forms, a short name in its long form).
        const std::wstring final = PathAtUse::FinalPathOf(object);
        if (final.empty() || (!SameTextIgnoringCase(final, expected) && !PathAtUse::IsSamePlace(final, expected))) {
            why = L"the file does not lie in its listed folder";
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
    // The fallback's handles are judged with facts read through each of them.
    const TJudge judge = [&](HANDLE object) {
        FileSystemSeam::TObjectFacts facts;
        if (!FileSystemSeam::QueryObject(object, path, facts)) {
            why = L"the file's facts could not be read";
            return false;
        }
        return judgeFacts(object, facts);
    };
    switch (PlainDeleteJudged(expected, judgeFacts)) {
    case TOutcome::Done: return Say(TOutcome::Done, {});
    case TOutcome::Gone: return Say(TOutcome::Gone, L"the file is gone");
    case TOutcome::Refused: return Say(TOutcome::Refused, why);
    case TOutcome::Failed: break;
    }
    why.clear();
    if (ForceDeleteJudged(expected, judge)) return Say(TOutcome::Done, {});
    if (!why.empty()) return Say(TOutcome::Refused, why);
    if (FileSystemSeam::PathGone(expected)) return Say(TOutcome::Gone, L"the file is gone");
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
    // object is judged first, its attributes and access list are changed through that same handle,
    // and the handle that deletes must be open on that very object. A name swapped for a link or
    // another file in between changes nothing elsewhere. The original access list and attributes
    // are kept so that a delete that still fails loses nothing. Without a copy of the original the
    // access list is left alone, and so it is while the file is held open (that delete is merely
    // delayed), for a link (its own access list is not what refuses) and for a file whose data
    // other hard links keep (they share its access list and attributes).
    bool deleted = false;
    HANDLE checked = FileSystemSeam::OpenObject(path, READ_CONTROL | WRITE_DAC | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                                                kShareAll);
    if (checked == INVALID_HANDLE_VALUE) checked = FileSystemSeam::OpenObject(path, FILE_READ_ATTRIBUTES, kShareAll);
    FileSystemSeam::TObjectFacts facts;
    if (checked != INVALID_HANDLE_VALUE && FileSystemSeam::QueryObject(checked, path, facts) && !facts.IsDirectory() &&
        judge(checked)) {
        FileSystemSeam::SetObjectAttributes(checked, FILE_ATTRIBUTE_NORMAL);
        std::vector<BYTE> original;
        const bool haveOriginal = !facts.IsLink() && !facts.SharesData() && !IsHeldOpenAgainstDelete(path) &&
                                  dacl.Read(checked, original) && !original.empty();
        bool daclChanged = false;
        if (haveOriginal) {
            SECURITY_DESCRIPTOR sd{};
            if (InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION) &&
                SetSecurityDescriptorDacl(&sd, TRUE, nullptr, FALSE)) {
                daclChanged = dacl.Write(checked, &sd);
            }
        }
        HANDLE object = FileSystemSeam::OpenObject(path, DELETE | FILE_READ_ATTRIBUTES | SYNCHRONIZE, kShareAll);
        if (object != INVALID_HANDLE_VALUE) {
            deleted = SameFileObject(object, checked) && judge(object) && FileSystemSeam::DeleteObject(object);
            CloseHandle(object);
        }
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
    PathAtUse::THeld held;
    if (PathAtUse::OpenAsWritten(path, FILE_READ_ATTRIBUTES | SYNCHRONIZE, kShareAll, held) != PathAtUse::TRefusal::None)
        return false;
    // Scheduled by the name just judged, while the object stays open under it.
    return MoveFileExW(FileSystemSeam::LongPathForm(path).c_str(), nullptr,
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_DELAY_UNTIL_REBOOT) != FALSE;
}

bool RemoveEmptyFolder(const std::wstring& path) {
    PathAtUse::THeld folder;
    SetLastError(0);
    const PathAtUse::TRefusal r = PathAtUse::OpenAsWritten(path, DELETE | SYNCHRONIZE, kShareAll, folder);
    if (r == PathAtUse::TRefusal::OpenFailed && FileSystemSeam::IsGoneError(GetLastError())) return true;
    if (r != PathAtUse::TRefusal::None) return false;
    FileSystemSeam::TObjectFacts facts;
    if (!FileSystemSeam::QueryObject(folder.Handle(), path, facts) || !facts.IsDirectory()) return false;
    return FileSystemSeam::DeleteObject(folder.Handle());
}

}  // namespace ChangeDoor
