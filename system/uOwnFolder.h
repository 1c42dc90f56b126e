// The program's own folders in the data folder (the startup backups, the context-menu exports, the
// journal of changes under way) are writable by any process of the user. A path into them is
// therefore resolved at the moment it is used: the folder is opened (never through a link) and held
// open, and a file in it is opened on itself and accepted only when its final path lies directly in
// the folder's final path, compared by whole components. The judging and holding are PathAtUse's;
// this is the shape the startup, context-menu and change-record callers use.
#pragma once
#include <windows.h>

#include <string>

#include "public/PathAtUse.h"

namespace uOwnFolder {

// Reads the whole file through the handle (from its start); false when it is larger than cap bytes
// or cannot be read whole.
bool ReadAll(HANDLE file, std::string& bytes, unsigned long long cap);
// Writes the bytes through the handle and flushes them; false unless all were written.
bool WriteAll(HANDLE file, const std::string& bytes);

class TOwnFolder {
public:
    TOwnFolder() = default;
    TOwnFolder(const TOwnFolder&) = delete;
    TOwnFolder& operator=(const TOwnFolder&) = delete;
    // Opens the folder (made when missing, with create) and holds it open so that it cannot be
    // renamed or removed meanwhile. False when it cannot be opened or is a reparse point.
    bool Open(const std::wstring& folder, bool create);
    bool IsOpen() const { return held_.Open(); }
    // The folder's final path (no trailing "\").
    const std::wstring& FinalPath() const { return held_.FinalPath(); }
    // The folder's handle and final path as held (for moves into it through the door).
    const PathAtUse::THeld& Held() const { return held_; }
    // Opens (or, with CREATE_NEW, makes) a file by a path that must lead directly into this folder:
    // the object opened is never a link or a folder, and its final path must be the folder's final
    // path plus one component. INVALID_HANDLE_VALUE otherwise (a file made here is removed again).
    HANDLE OpenFile(const std::wstring& path, DWORD access, DWORD share, DWORD disposition = OPEN_EXISTING) const;
    // The same check for a path given as text only: true when the path, as Windows resolves it
    // ("/" and "..", links on the way), names a file directly in this folder that is no link.
    bool Holds(const std::wstring& path) const;
    // Deletes a file that lies directly in this folder through a handle on the file itself (never a
    // link's target, never a file elsewhere). True when it is gone, also when it was not there.
    bool Remove(const std::wstring& path) const;
private:
    PathAtUse::THeld held_;
};

}  // namespace uOwnFolder
