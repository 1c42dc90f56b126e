// A folder of our own in the data folder (which any process of the user can write), opened at the
// time of use: the folder is held open without delete sharing, so it cannot be renamed or replaced
// while it is used; it is refused when it is a reparse point (a junction or link placed there) or
// when the final path of the opened folder is not the path it was asked for, compared by whole
// components. A file in it is opened the same way: its final path must lie inside the folder.
// The judging is PathAtUse's (its seam gives final paths, FileSystemSeam the objects' facts); this
// is the shape the callers of the backup folder use.
#pragma once
#include <windows.h>

#include <string>

#include "public/PathAtUse.h"

namespace OwnFolderAtUse {

// Paths compared by whole components, ignoring case and a trailing backslash.
bool SamePath(const std::wstring& a, const std::wstring& b);
// True when path lies below folder (whole components; the folder itself is not inside).
bool InsidePath(const std::wstring& path, const std::wstring& folder);

// The folder held open for use. Invalid when it could not be made, opened, or failed the check.
class TOwnFolder {
public:
    // Opens folder (made first when create and it is missing).
    TOwnFolder(const std::wstring& folder, bool create);
    TOwnFolder(const TOwnFolder&) = delete;
    TOwnFolder& operator=(const TOwnFolder&) = delete;
    bool Valid() const { return held_.Open(); }
    // The folder with a trailing backslash, as checked.
    const std::wstring& Path() const { return path_; }
    // The held folder's handle (valid while this object lives).
    HANDLE Handle() const { return held_.Handle(); }
    // Opens a plain file name of the folder (never through a link) with CreateFileW's access, sharing
    // and disposition; INVALID_HANDLE_VALUE when it cannot be opened, is a reparse point or does not
    // lie in this folder. The last error tells why.
    HANDLE OpenFile(const std::wstring& name, DWORD access, DWORD share, DWORD disposition) const;

private:
    PathAtUse::THeld held_;
    std::wstring path_;
};

}  // namespace OwnFolderAtUse
