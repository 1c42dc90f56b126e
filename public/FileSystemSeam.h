// How the walkers and the deleting routines see the file system: folder listings with attributes and
// reparse tags, attribute reads, and the facts of an object read through a handle opened on the
// object itself (never through a link to it). The system calls unless a test sets other ones; the
// routines below the interface build on it, so that every decision about links, hard links and
// "gone" is taken in one place.
#pragma once
#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace FileSystemSeam {

// What an object says about itself through a handle opened on it.
struct TObjectFacts {
    DWORD Attributes = INVALID_FILE_ATTRIBUTES;
    DWORD ReparseTag = 0;   // 0 unless the object is a reparse point
    DWORD LinkCount = 0;    // names (hard links) of the object
    int64_t Size = -1;      // bytes of data; -1 when not read
    FILETIME LastWrite{};   // UTC
    uint64_t FileId = 0;    // the volume's index of the object; 0 when it gives none
    bool IsDirectory() const { return Attributes != INVALID_FILE_ATTRIBUTES && (Attributes & FILE_ATTRIBUTE_DIRECTORY); }
    bool IsLink() const { return Attributes != INVALID_FILE_ATTRIBUTES && (Attributes & FILE_ATTRIBUTE_REPARSE_POINT); }
    // A file whose data other names share: only this name may go, the data stays.
    bool SharesData() const { return !IsDirectory() && LinkCount > 1; }
    bool NameOnly() const { return IsLink() || SharesData(); }
};

class IFileSystem {
public:
    virtual ~IFileSystem() = default;
    // FindFirstFileExW (basic information) of the pattern; INVALID_HANDLE_VALUE with the last error
    // set when nothing can be listed. Entries of reparse points carry their tag in dwReserved0.
    virtual HANDLE FindFirst(const std::wstring& pattern, WIN32_FIND_DATAW& fd) = 0;
    virtual bool FindNext(HANDLE find, WIN32_FIND_DATAW& fd) = 0;
    virtual void FindClose(HANDLE find) = 0;
    // The whole listing of a folder (its path, no trailing backslash), each entry with its index on
    // the volume read in the same pass as its name, attributes, size and times (0 where the listing
    // gives none); take is called once per entry. The folder is opened on itself (Open with
    // FILE_FLAG_OPEN_REPARSE_POINT, never through a link in its place), asked what it is (QueryTag)
    // and listed through that one handle (ListOpened): a folder that is a reparse point lists
    // nothing (kFolderIsLink), whatever its parent's listing said of it. False with the last error
    // set when the folder cannot be listed (ERROR_FILE_NOT_FOUND when it lists nothing, as FindFirst
    // answers).
    using TTakeEntry = std::function<void(const WIN32_FIND_DATAW& fd, uint64_t fileId)>;
    virtual bool ListFolder(const std::wstring& folder, const TTakeEntry& take);
    // The entries of the folder held open by folder (opened with FILE_LIST_DIRECTORY; path is the
    // name it was opened by), read through the handle by the directory class that carries each
    // entry's index, else (a file system without that class) by the one that carries none. False
    // with the last error set as ListFolder says.
    virtual bool ListOpened(HANDLE folder, const std::wstring& path, const TTakeEntry& take);
    // Attributes and reparse tag (0 unless a reparse point) of an object opened by Open (path is the
    // name it was opened by); this one reads them through QueryObject. False with the last error set
    // when they cannot be read.
    virtual bool QueryTag(HANDLE object, const std::wstring& path, DWORD& attributes, DWORD& tag);
    // GetFileAttributesW; INVALID_FILE_ATTRIBUTES with the last error set on failure.
    virtual DWORD Attributes(const std::wstring& path) = 0;
    // CreateFileW of an existing object with the given access, sharing and flags;
    // INVALID_HANDLE_VALUE with the last error set on failure.
    virtual HANDLE Open(const std::wstring& path, DWORD access, DWORD share, DWORD flags) = 0;
    // Reads attributes, reparse tag and link count of an object opened by OpenObject (path is the
    // name it was opened by). False with the last error set when they cannot be read.
    virtual bool QueryObject(HANDLE object, const std::wstring& path, TObjectFacts& facts) = 0;
};

// The error of a listing refused because the folder is a reparse point (a link to elsewhere).
constexpr DWORD kFolderIsLink = ERROR_CANT_ACCESS_FILE;

// What a scan saw of a file, to know it again when it comes to deleting it: its ID where the volume
// gives one (another file under the name), its size and its last write time (the same file written
// to since), each compared when it is known. Unknown members are not compared; an identity with
// nothing known matches nothing.
struct TFileIdentity {
    int64_t Size = -1;           // -1: not known
    FILETIME LastWrite{};        // zero: not known
    uint64_t FileId = 0;         // 0: not known
    int FileIdBits = 64;         // how many low bits of the object's ID FileId holds (48: a record number)
    uint64_t WriteTimeSlack = 0; // 100 ns units a write time may differ by (FAT keeps two seconds)
    DWORD VolumeSerial = 0;      // the volume's serial number; 0: not known (not compared)
    bool Known() const { return FileId != 0 || Size >= 0 || LastWrite.dwLowDateTime || LastWrite.dwHighDateTime; }
};
// True when the object's facts are those of the identity; else false with the reason in Reason.
bool SameObject(const TObjectFacts& now, const TFileIdentity& seen, std::wstring* reason = nullptr);

// The file system in use: the system calls unless a test set another.
std::shared_ptr<IFileSystem> Current();
// Replaces the file system; nullptr restores the system calls. Tests only.
void SetCurrent(std::shared_ptr<IFileSystem> fs);

// --- Paths and errors ---------------------------------------------------------------------------

// The path in its "\\?\" form when it is a full drive or UNC path of 248 characters or more, so that
// long paths reach the system whole, or when one of its names ends in a dot or a blank (taken as
// written then, so it never lands on its neighbour; such a path holding "." or ".." stays as it is);
// other paths unchanged.
std::wstring LongPathForm(const std::wstring& path);
// Only "file not found" and "path not found" mean that an object is gone.
bool IsGoneError(DWORD error);
// True only when the path's attributes cannot be read because nothing is there; an access denial
// or any other failure answers false.
bool PathGone(const std::wstring& path);
// Attributes through the file system in use (long paths in their "\\?\" form).
DWORD PathAttributes(const std::wstring& path);

// --- Listing ------------------------------------------------------------------------------------

// One listing through the file system in use, closed when the object goes.
class TFind {
public:
    explicit TFind(const std::wstring& pattern);
    ~TFind();
    TFind(const TFind&) = delete;
    TFind& operator=(const TFind&) = delete;
    bool Found() const { return handle_ != INVALID_HANDLE_VALUE; }
    // The error of a listing that found nothing (ERROR_FILE_NOT_FOUND for an empty match).
    DWORD Error() const { return error_; }
    bool Next();
    WIN32_FIND_DATAW Data{};
private:
    std::shared_ptr<IFileSystem> fs_;
    HANDLE handle_ = INVALID_HANDLE_VALUE;
    DWORD error_ = 0;
};

bool IsDots(const wchar_t* name);
bool IsLinkEntry(const WIN32_FIND_DATAW& fd);

// --- Objects ------------------------------------------------------------------------------------

// Opens the object at path itself (a link is opened as the link): OPEN_EXISTING with
// FILE_FLAG_OPEN_REPARSE_POINT and FILE_FLAG_BACKUP_SEMANTICS.
HANDLE OpenObject(const std::wstring& path, DWORD access, DWORD share);
// Facts of an opened object through the file system in use.
bool QueryObject(HANDLE object, const std::wstring& path, TObjectFacts& facts);
// Sets the attributes of an opened object (needs FILE_WRITE_ATTRIBUTES).
bool SetObjectAttributes(HANDLE object, DWORD attributes);
// Marks an opened object for deletion (needs DELETE): its name goes when the last handle closes.
bool DeleteObject(HANDLE object);
// Renames an opened object (needs DELETE); never replaces an existing name.
bool RenameObject(HANDLE object, const std::wstring& newPath);
// Renames an opened object (needs DELETE) to a plain name in the folder held open by folder (the
// name is taken relative to that handle, never to a path); an existing name is replaced only with
// replace (and never a folder).
bool RenameObjectInto(HANDLE object, HANDLE folder, const std::wstring& name, bool replace = false);
// Removes the name of an object opened with DELETE and FILE_WRITE_ATTRIBUTES whose facts were read
// (RemoveName's rules for attributes); the name goes when the last handle closes.
bool RemoveOpenedName(HANDLE object, const TObjectFacts& facts);

enum class TRemoveResult { Removed, Gone, Failed };
// Removes the name at path through one handle opened on the object itself: a link as the link, a
// file with other hard links as this name only, an empty folder as the folder. Read-only, hidden and
// system attributes are cleared for the delete and put back when it fails. When requireNameOnly is
// set, an object that is neither a link nor shares its data is left alone (Failed). By path, so the
// door's alone (scripts/check-door.sh finds any other caller), as RenameObject is.
TRemoveResult RemoveName(const std::wstring& path, bool requireNameOnly = false);

// The steps of a wipe that differ between callers.
struct TWipeSteps {
    // Writes over the data of the opened file (size bytes at the start); false when that failed.
    std::function<bool(HANDLE file, int64_t size)> Overwrite;
    // Polled between the steps; a cancelled wipe stops where it is and answers Cancelled.
    std::function<bool()> Cancelled;
    // Called with the file's name right after the overwrite.
    std::function<void(const std::wstring&)> AfterOverwrite;
    // A name for the next of the ten renames, in the given folder (with its trailing "\"): only its
    // last component is used, taken relative to the held folder.
    std::function<std::wstring(const std::wstring& folder)> NextName;
    // Who else may open the file while its data is written (deleting always: the wipe's own handle).
    DWORD DataShare = FILE_SHARE_DELETE;
    // When set, the object must still be this file (checked through the wipe's own handle before
    // anything is written); otherwise the wipe answers Changed and leaves it alone.
    const TFileIdentity* Expected = nullptr;
    std::wstring* ChangeReason = nullptr;   // receives why a file was taken as changed
    // When set, asked with the wipe's own handle on the object before anything is changed (where it
    // really is, judged at the time of use); false leaves it alone and the wipe answers Changed.
    std::function<bool(HANDLE object)> Approve;
};
enum class TWipeResult { Wiped, NameRemoved, Gone, Failed, Cancelled, Changed };
// Where a wipe left the file when its last step, the delete, failed.
struct TWipeState {
    bool Overwritten = false;   // its data was overwritten and truncated
    std::wstring Name;          // its name in the folder by then
};
// Destroys a file the caller opened on itself (with DELETE, FILE_WRITE_ATTRIBUTES and
// FILE_READ_ATTRIBUTES, sharing everything) directly in the folder it holds open (folderPath is that
// folder's final path) and judged through that handle: a link or a file with more than one hard link
// only loses its own name (NameRemoved) and nothing is written; a plain file is opened exclusively
// from that handle, overwritten, renamed ten times relative to the held folder (never to a path),
// truncated and deleted through it. A delete that fails answers Failed with state telling where the
// file is. The one door calls this; nothing else does.
TWipeResult WipeOpened(HANDLE object, const TObjectFacts& facts, HANDLE folder, const std::wstring& folderPath,
                       const std::wstring& name, const TWipeSteps& steps, TWipeState& state);

}  // namespace FileSystemSeam
