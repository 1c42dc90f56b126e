// The disk-wiping library's own folders in the root of a drive: the folder a run writes its fillers
// into, and what a run cut short (a power loss, a killed process) leaves there: its filler folders
// ("~VuskEraserFill" and eight hexadecimal digits) with its free-space fillers ("fill" and five
// digits, ".tmp") and trace files ("~VE" and five digits, ".TMP") in them. Any process of the user may
// make folders in the root of a drive, give them those names and swap them for links, so the names
// alone say nothing about where a folder leads: each removal is judged on the handle that removes.
#pragma once
#include <windows.h>

#include <string>

#include "public/PathAtUse.h"

namespace EraserLeftovers {

bool IsOwnFolderName(const std::wstring& name);
bool IsOwnFillerName(const std::wstring& name);
bool IsOwnTraceName(const std::wstring& name);

// The folder of one run in the root of a drive: made new under the library's name, for the
// administrators alone where the volume keeps access lists (a folder made in a drive's root otherwise
// takes the root's list, which lets every user change what is in it), opened on itself and held
// without delete sharing from its making to its removal, so it is neither renamed nor swapped for a
// link while the run writes its files into it.
class TFillerFolder {
public:
    TFillerFolder() = default;
    TFillerFolder(const TFillerFolder&) = delete;
    TFillerFolder& operator=(const TFillerFolder&) = delete;
    // Makes and holds a new folder of the library's name in root; false when none could be made.
    bool Make(const std::wstring& root);
    // The folder as made (no trailing backslash); empty when none is held.
    const std::wstring& Path() const { return path_; }
    // A new file of the name in the held folder, made relative to its handle (made new, hidden, removed
    // when its handle closes, opened for reading, writing and deleting without sharing): its final path
    // must be the folder's plus the name, else it is closed again (so removed). INVALID_HANDLE_VALUE
    // with the last error set when it cannot be made there.
    HANDLE NewFile(const std::wstring& name) const;
    // Removes the held folder through its handle (it must be empty by then); true when it is gone.
    bool Remove();
private:
    PathAtUse::THeld held_;
    std::wstring path_;
};

// A folder of a drive whose deleted entries a run overwrites with small files of its own. The raw
// scanner names it by its path, and on a volume without access lists any process may rename, remove or
// make folders there: it is opened on itself and held while the files are made, each made relative to
// the held handle, never again by the path, which may lead elsewhere by then.
class TTraceFolder {
public:
    TTraceFolder() = default;
    TTraceFolder(const TTraceFolder&) = delete;
    TTraceFolder& operator=(const TTraceFolder&) = delete;
    // Opens and holds the folder at path; false when it is no folder, is a link, or its final path is
    // not the path as written (a link on the way to it).
    bool Open(const std::wstring& path);
    // A new file of the name in the held folder, made as TFillerFolder::NewFile makes it.
    HANDLE NewFile(const std::wstring& name) const;
private:
    PathAtUse::THeld held_;
};

// Removes, in the folder root (a drive's root), the folders of the library's own names that are real
// folders, and in them the files of its own names; anything else stays, and so does the folder that
// still holds it. Every file and folder is removed through a handle opened on itself whose final path
// is the path as written: a folder swapped for a link (or a file reached through one) since it was
// listed leads elsewhere and is left, with everything it shows.
void RemoveIn(const std::wstring& root);

}  // namespace EraserLeftovers
