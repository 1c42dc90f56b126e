// The one door through which the elevated programs delete, move and rename files. What any process
// of the user can reach (its folders, the data folder, %TEMP%, folders any user may create) may have
// changed between the listing and the change: a folder swapped for a link, a name given to another
// file. So the door acts only on the object that was listed or recorded, judged through the handle
// that changes it: the parent folder opened on itself (no link on the way) and held, the object
// opened on itself, its final path compared by whole components with the folder and with the place
// the rule or record names, its volume and file index with what the listing saw. Otherwise it
// refuses and says why. Names are taken as written: a listed name is opened in its "\\?\" form and
// its final path compared exactly, so a name ending in a dot or a blank never lands on its neighbour;
// a name holding ':' (a stream of another file) is refused. The privileged fallback (the backup and
// restore privileges, an access list for the administrators alone, never a null one) exists only
// here, and only after that check, asked again through the deleting handle. Wipes go through here
// too, and nothing is scheduled for deletion at the next start outside the program's own folder.
#pragma once
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "public/FileSystemSeam.h"
#include "public/PathAtUse.h"

namespace ChangeDoor {

enum class TOutcome {
    Done,      // the change was made
    Gone,      // nothing was there any more (only "not found" errors)
    Refused,   // the object is not the one listed or recorded, or not where it must be
    Failed,    // it is the object, but the system refused the change (in use, denied)
};

struct TResult {
    TOutcome Outcome = TOutcome::Failed;
    std::wstring Reason;   // why it was refused or failed; empty when done
    // A listed delete: the names (hard links) the file had, read through the handle that deleted
    // it; above 1, its data stays with the other names and no space was freed. 0: not read.
    DWORD Names = 0;
    bool Done() const { return Outcome == TOutcome::Done; }
    // Done, and the file's data went with it (its last name, or a count that was not read).
    bool Freed() const { return Done() && Names <= 1; }
};

// Judges an object through a handle open on it: true lets the change go ahead.
using TJudge = std::function<bool(HANDLE object)>;
// Switches a privilege of the process (name, enable) -> success.
using TPrivilegeSwitch = std::function<bool(const std::wstring&, bool)>;

// --- Folders held from the check to the change ---------------------------------------------------

// Opens folder on itself as written (not a link, no link on the way: its final path is the path as
// written) and holds it without delete sharing, so it is neither renamed nor replaced while held.
// When within is not empty the folder's final path must be within or lie below it.
TResult OpenFolder(const std::wstring& folder, const std::wstring& within, PathAtUse::THeld& out);

// Opens the file named name directly in the held folder, on itself: refused when it is a link or a
// folder, and unless its final path is the folder's final path plus that one name.
TResult OpenFileInFolder(const PathAtUse::THeld& folder, const std::wstring& name, DWORD access, DWORD share,
                     PathAtUse::THeld& out);

// What a listing sees of a file, to know it again at the change: opened on itself by its name as
// written (a link is not a file to list: false), its size, write time, file index and, with
// readVolume, its volume (a listing that reads its folder's volume once passes false and fills
// VolumeSerial itself). False when it cannot be read.
bool ReadIdentity(const std::wstring& path, FileSystemSeam::TFileIdentity& out, bool readVolume = true);
// The volume serial number of the object at path (a folder: the volume its files lie on); 0 when it
// cannot be read.
DWORD ReadVolumeSerial(const std::wstring& path);

// --- Deleting ------------------------------------------------------------------------------------

// Deletes the file a listing saw at path: its folder opened as written, held, and lying in place
// (the folder the rule or record names; a delete that names no place is refused), the file opened
// on itself directly in it by its name as written and still the file the listing saw (seen: file
// index and volume, else size and write time). A link loses only its own name. When the plain
// delete is refused, once more through the privileged fallback, judged again through the handle
// that deletes.
TResult DeleteListed(const std::wstring& path, const FileSystemSeam::TFileIdentity& seen, const std::wstring& place);

// Deletes listed files one after another as DeleteListed does, keeping the folder of the last one
// held: consecutive files of one folder (for one place) share the folder's open and its checks, done
// once, and the folder stays held without delete sharing between them, so it is neither renamed nor
// swapped meanwhile. Each file is still opened, judged and deleted on its own. Release (or the end of
// the batch) lets the folder go, before the folder itself is removed.
class TListedDeletes {
public:
    TResult Delete(const std::wstring& path, const FileSystemSeam::TFileIdentity& seen, const std::wstring& place);
    void Release();
private:
    PathAtUse::THeld folder_;
    std::wstring folderPath_;
    std::wstring place_;
    DWORD folderVolume_ = 0;   // the held folder's volume serial; 0 when it could not be read
    bool volumeRead_ = false;  // whether folderVolume_ was read for the held folder
};

// Deletes the object at path as it is written: refused when it is a folder, or when its final path is
// not the path as written (a link on the way). A link loses only its own name. Then the fallback as
// DeleteListed. True when the name is gone, also when nothing was there.
bool DeleteAsWritten(const std::wstring& path, const TPrivilegeSwitch& privilege = nullptr);

// Removes the name at path through one handle opened on the object itself, as written (refused when
// a link on the way leads elsewhere): a link as the link, a hard-linked file as this name only, an
// empty folder as the folder; no privileged fallback. True when the name is gone, also when nothing
// was there.
bool RemoveNameAsWritten(const std::wstring& path);

// Deletes the file at path when judge accepts the object through the handle that deletes it: the
// plain delete first, then the privileged fallback (judged once more). judge is required.
bool DeleteJudged(const std::wstring& path, const TJudge& judge, const TPrivilegeSwitch& privilege = nullptr);

// The privileged step alone: with redirection off and the backup and restore privileges enabled,
// gives the file the normal attribute and deletes it through a handle opened with backup semantics
// (the restore privilege lets it delete whatever the file's access list says, and nobody else is let
// in). Only when that open is refused is the file's access list made one for the administrators and
// the system alone (never a null list: nobody else may open the file meanwhile) and the open tried
// again. All through handles on the object that judge accepted before anything was changed and
// accepts again on the deleting handle (which must be open on that same object); a deleting handle
// judge refuses ends the step, nothing more is changed. When the delete still fails, the original
// access list and attributes are put back. Folders, links and hard-linked data never have their
// access list changed. False, changing nothing, without a judge.
bool ForceDeleteJudged(const std::wstring& path, const TJudge& judge, const TPrivilegeSwitch& privilege = nullptr);

// How the privileged step reads a file's access list (as a self-relative security descriptor) and
// writes one, through a handle open on the file. The system calls unless a test replaces them; an
// empty member keeps the system call.
struct TDaclAccess {
    std::function<bool(HANDLE object, std::vector<BYTE>& descriptor)> Read;
    std::function<bool(HANDLE object, PSECURITY_DESCRIPTOR descriptor)> Write;
};
void SetDaclAccess(TDaclAccess access);

// --- Wiping -------------------------------------------------------------------------------------

// Wipes the file a listing saw at path (FileSystemSeam::WipeOpened): its folder opened as written,
// held and lying in place (required), the file opened directly in it by its name as written and
// judged through the handle that overwrites it as DeleteListed judges it, renamed and removed
// relative to the held folder. A delete that fails at the end goes through the privileged fallback
// for that same object, under the name it has by then. Changed: not the listed file, or not where it
// must be (reason says why); nothing was written.
FileSystemSeam::TWipeResult WipeListed(const std::wstring& path, const FileSystemSeam::TFileIdentity& seen,
                                       const std::wstring& place, const FileSystemSeam::TWipeSteps& steps,
                                       std::wstring* reason = nullptr);

// Wipes the file at path that the caller judges through the wipe's own handle (steps.Approve or
// steps.Expected, one of them required, else Failed): opened on itself, its folder (the folder its
// final path names) opened as written and held, the file lying directly in it, then wiped as
// WipeListed does.
FileSystemSeam::TWipeResult WipeJudged(const std::wstring& path, const FileSystemSeam::TWipeSteps& steps);

// --- Moving --------------------------------------------------------------------------------------

// Moves the open file (opened with DELETE, judged by the caller) into the held folder under the plain
// name, never over an existing file, and checks where it arrived: its final path must be the folder's
// final path plus the name, else it is moved back and the move refused. Where a rename cannot be
// (another volume), bytes (the file's content, read through the same handle) are written to a new
// file made in the held folder and the file goes through its handle.
TResult MoveInto(HANDLE file, const std::string& bytes, const PathAtUse::THeld& folder, const std::wstring& name);

// Moves or renames the file at from (a file the program made or was given by name) to the path to:
// from opened on itself as written (no link, no link on the way, no folder), the target's folder
// opened as written and held, the file renamed into it relative to that handle; an existing target
// is replaced only with replace, never a folder or a link's target. False, changing nothing, when
// anything is refused; a move between volumes is refused too (the caller copies).
// With acrossVolumes, a move to another volume copies the file's bytes into a new file made in the
// held folder (never over an existing one) and then deletes the original through its handle.
bool MoveAsWritten(const std::wstring& from, const std::wstring& to, bool replace, bool acrossVolumes = false);

// Removes an empty folder at path as written (not a link, no link on the way). True when it is gone,
// also when nothing was there.
bool RemoveEmptyFolder(const std::wstring& path);

// Schedules the file at path for deletion at the next start, while it is held open as written (not a
// link, no link on the way), only when it lies in the program's own folder and that folder is one
// only administrators write (at the next start the system deletes by name, as the system: nothing is
// scheduled where a user could put something else under the name). False when refused or when the
// system refused to schedule it. A listed file that cannot be deleted now is reported as in use.
bool DeleteAtRestart(const std::wstring& path);

}  // namespace ChangeDoor
