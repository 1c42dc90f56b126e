// Paths judged at the time they are used. A path that was checked earlier may lead elsewhere by now
// (a parent renamed, a folder swapped for a junction), so every decision that lets the elevated
// program change something is taken on a handle opened on the object itself: its final path says
// where it really is, compared with a folder by whole components; a reparse point in one of our own
// folders is refused; and a folder that holds files written now and used later is owned by the
// administrators, with an access list that lets only the administrators and the system write, checked
// at every open. The final path and the security of an open object come through a seam (the system
// calls unless a test sets others); opening and the object's own facts go through FileSystemSeam.
#pragma once
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

namespace PathAtUse {

class ISystem {
public:
    virtual ~ISystem() = default;
    // The final path of the open object ("C:\..." or "\\server\...", without "\\?\"); empty when
    // it cannot be read.
    virtual std::wstring FinalPath(HANDLE object) = 0;
    // The owner and access list of the open object as a self-relative security descriptor; empty
    // when they cannot be read (the handle needs READ_CONTROL).
    virtual std::vector<BYTE> Security(HANDLE object) = 0;
};
// The seam in use: the system calls unless a test set another.
std::shared_ptr<ISystem> System();
// Replaces the seam; nullptr restores the system calls. Tests only.
void SetSystem(std::shared_ptr<ISystem> system);

// --- Paths --------------------------------------------------------------------------------------

// Full path with "\" separators, long form where it exists, without "\\?\" and without a trailing
// "\" (a drive root keeps its "\"). Empty for an empty path. The long form is looked up only for a
// path that holds a "~" (the short names the system makes all do).
std::wstring Canonical(const std::wstring& path);
// True when path is folder or lies below it: canonical forms compared by whole components,
// ignoring case ("C:\Temp" never contains "C:\Templates").
bool IsSameOrInside(const std::wstring& path, const std::wstring& folder);
// True when path lies strictly below folder (the folder itself is not inside itself).
bool IsInside(const std::wstring& path, const std::wstring& folder);
// True when both name the same place: canonical forms equal, ignoring case (a short and a long form
// of one folder are the same place). False when either is empty.
bool IsSamePlace(const std::wstring& a, const std::wstring& b);
// The final path of the open object through the seam.
std::wstring FinalPathOf(HANDLE object);
// The final path of the object at path, opened on itself (a link is the link, its parents are
// followed); empty when it cannot be opened or its final path read.
std::wstring ResolvedPath(const std::wstring& path);
// True when the open object's final path is the path as written (no link on the way to it).
bool IsAsWritten(HANDLE object, const std::wstring& path);

// --- Security -----------------------------------------------------------------------------------

// The access list of the folders only administrators write: owner Administrators, protected from
// inheritance, full access for the system and the administrators (folder and everything below).
inline constexpr const wchar_t* kAdminOnlySddl = L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";
// The system's installer account counts as the administrators and the system do (it owns the system's
// own folders and holds full access below them).
// True when the descriptor's owner is Administrators or the system, it has an access list, and no
// entry of that list lets anyone else write, delete, change the list or take ownership (an entry
// for the creator-owner that only passes to children is allowed: only administrators create them).
bool IsAdminOnly(const std::vector<BYTE>& selfRelativeDescriptor);
// The same with the rights that no entry for anyone else may grant (any of them): ~0 for what only
// administrators may even read.
bool IsAdminOnlyFor(const std::vector<BYTE>& selfRelativeDescriptor, ACCESS_MASK rights);
// For a folder on the way to one that must stay where it is: owned by the administrators or the
// system, and no entry that applies to the folder itself lets anyone else delete or rename it or what
// lies in it, or change its access list or owner (others may still make new things in it, as every
// user may in a drive's root).
bool KeepsPlaceAdminOnly(const std::vector<BYTE>& selfRelativeDescriptor);

// --- Opening at the time of use -----------------------------------------------------------------

enum class TRefusal {
    None,
    OpenFailed,      // the object could not be opened (the last error tells why)
    ReparsePoint,    // the object is a link
    Moved,           // its final path is not the path it was opened by: a link on the way
    Outside,         // its final path does not lie in the folder it must lie in
    NotAdminOnly,    // owner or access list lets others than the administrators write
    NoFinalPath,     // the final path could not be read
};
const wchar_t* RefusalText(TRefusal refusal);

// An object held open from the check to its use; closed when it goes.
class THeld {
public:
    THeld() = default;
    ~THeld();
    THeld(THeld&& other) noexcept;
    THeld& operator=(THeld&& other) noexcept;
    THeld(const THeld&) = delete;
    THeld& operator=(const THeld&) = delete;
    bool Open() const { return handle_ != INVALID_HANDLE_VALUE; }
    HANDLE Handle() const { return handle_; }
    // The object's final path read when it was opened.
    const std::wstring& FinalPath() const { return final_; }
    void Close();
    void Reset(HANDLE handle, std::wstring finalPath);
private:
    HANDLE handle_ = INVALID_HANDLE_VALUE;
    std::wstring final_;
};

// Judges an object the caller opened itself by path (on itself: FILE_FLAG_OPEN_REPARSE_POINT, with
// FILE_READ_ATTRIBUTES), for opens that need a disposition of their own: refuses it when its facts
// cannot be read (OpenFailed), when it is a reparse point, or when its final path cannot be read;
// otherwise gives that final path. The handle stays the caller's, open or refused.
TRefusal CheckOpened(HANDLE object, const std::wstring& path, std::wstring& finalPath);
// Opens the object at path itself (a link is opened as the link, never followed) with the access and
// sharing given and refuses it as CheckOpened does, wherever its final path leads.
TRefusal OpenItself(const std::wstring& path, DWORD access, DWORD share, THeld& out);
// Opens the object at path itself (a link is opened as the link, never followed) with the access and
// sharing given, and refuses it when it is a reparse point or when its final path is not the path as
// written (a parent on the way is a link).
TRefusal OpenAsWritten(const std::wstring& path, DWORD access, DWORD share, THeld& out);
// Opens the object at path itself and refuses it when it is a reparse point or when its final path
// does not lie strictly inside folder (which is compared as given: pass a folder's final path).
TRefusal OpenInside(const std::wstring& path, const std::wstring& folder, DWORD access, DWORD share, THeld& out);

// Makes the folder when it is missing (with the administrators-only access list; its parent must
// exist), then opens it as written, held without delete sharing so it cannot be renamed or replaced
// while held, and refuses it unless it is owned by the administrators and only they and the system
// may write (NotAdminOnly), checked on every call, including for a folder that was there already.
TRefusal OpenAdminFolder(const std::wstring& path, THeld& out);

}  // namespace PathAtUse
